#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Presses Enter in the message box once it is up, noting its default button; a box that never
// comes, or stays after the key, is closed after a few seconds.
class EnterPresser {
public:
    EnterPresser()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && !pressed_) {
                pressed_ = true;
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                QTest::keyClick(box, Qt::Key_Return);
            } else if (box && ++waited_ > 300) {
                box->reject();
            }
        });
        poll_.start(10);
    }

    QString defaultButton;

private:
    QTimer poll_;
    bool pressed_ = false;
    int waited_ = 0;
};

} // namespace

TEST(MessageDialog, EnterAnswersAQuestionWithItsDefaultButton)
{
    const struct {
        platform::MsgButtons buttons;
        QString defaultButton;
        platform::MsgResult answer;
    } cases[] = {
        {platform::MsgButtons::YesNo, QStringLiteral("&Yes"), platform::MsgResult::Yes},
        {platform::MsgButtons::YesNoDefaultNo, QStringLiteral("&No"), platform::MsgResult::No},
    };
    for (const auto& c : cases) {
        EnterPresser enter;
        const platform::MsgResult answer =
            platform::messageDlg(QStringLiteral("Are you sure?"), platform::MsgType::Warning, c.buttons);
        EXPECT_EQ(enter.defaultButton, c.defaultButton);
        EXPECT_EQ(answer, c.answer) << qPrintable(c.defaultButton);
    }
}
