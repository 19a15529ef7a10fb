/*
 * Drives the real dialogs as a user would, with keys and button clicks, and checks the answers
 * that come back. The message box test needs a helper that acts from inside the modal loop,
 * because messageDlg does not return until the box closes. The save dialog test shows its dialog
 * without a modal loop, types a name and presses Save, while ScriptedDialogs answers or records
 * the boxes this raises. One scratch directory serves all the save cases, which run in table
 * order.
 */
#include "platform/ui/Dialogs.h"
#include "platform/ui/SaveFileDialog.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Presses Enter in the message box once it is up, noting its default button; a box that never
// comes, or stays after the key, is closed after a few seconds.
class EnterPresser {
public:
    EnterPresser()
    {
        // The timer must run before messageDlg is called: the caller then blocks, and the box's
        // own event loop delivers these ticks.
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && !pressed_) {
                // Set before the key is sent, so one presser sends one key. Later ticks that still
                // find a box are counted instead: more than 300 of them, 10 ms apart, reject it
                // after about 3 seconds, and the test fails rather than hangs.
                pressed_ = true;
                // Read before the key press, since the box may close on it. A box with no default
                // button gives a null string, which matches neither case.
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
        // A new presser for each case, because pressed_ is never reset. It has to be alive before
        // the question is put.
        EnterPresser enter;
        const platform::MsgResult answer =
            platform::messageDlg(QStringLiteral("Are you sure?"), platform::MsgType::Warning, c.buttons);
        EXPECT_EQ(enter.defaultButton, c.defaultButton);
        EXPECT_EQ(answer, c.answer) << qPrintable(c.defaultButton);
    }
}

namespace {

// The dialog shown (not run modally), a name typed into its name field and its Save button
// pressed, as the user does it.
std::optional<QString> typeAndSave(platform::SaveFileDialog& dialog, const QString& typed)
{
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!edit || !buttons)
        return QStringLiteral("no name field or buttons");
    // Whatever name the dialog proposed is removed, so the field holds the typed text alone.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QPushButton* save = nullptr;
    for (QAbstractButton* b : buttons->buttons()) {
        // Found by its role, so the button's caption does not matter.
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            save = qobject_cast<QPushButton*>(b);
    }
    if (!save || !save->isEnabled())
        return QStringLiteral("no enabled Save button");
    // The click is handled before it returns, including a question or warning it raises, so the
    // path can be read on the next line. The failure texts returned above match no expected path,
    // so they show up in the failed comparison.
    save->click();
    return dialog.chosenPath();
}

} // namespace

TEST(SaveFileDialog, ATypedNameIsOneNameWhateverItsQuotes)
{
    ScratchDir dir;
    dir.write("out/exists\".txt", "old");
    dir.write("plain.txt", "old");
    // An empty relative name gives the scratch directory itself, against which the typed names are
    // resolved.
    const QString root = dir.qpath("");
    const struct {
        const char* typed;
        std::optional<platform::MsgResult> replace;   // the answer to the question, when one is asked
        std::optional<std::string> chosen;            // relative to the directory; nothing: not accepted
    } cases[] = {
        {"out/a\"b\".txt", std::nullopt, "out/a\"b\".txt"},
        {"\"one\" \"two\"", std::nullopt, "\"one\" \"two\""},
        {"out/exists\".txt", platform::MsgResult::No, std::nullopt},
        {"out/exists\".txt", platform::MsgResult::Yes, "out/exists\".txt"},
        {"nodir/x\".txt", std::nullopt, std::nullopt},
        {"new.txt", std::nullopt, "new.txt"},
    };
    for (const auto& c : cases) {
        // New for each case, so the count of boxes below starts from zero. An answer is queued
        // before Save is pressed, because the question comes up during the click.
        ScriptedDialogs dialogs;
        if (c.replace)
            dialogs.answer(*c.replace);
        platform::SaveDialogRequest request;
        request.title = QStringLiteral("Quorvel - Copy File");
        request.directory = root;
        platform::SaveFileDialog dialog(nullptr, request);
        const std::optional<QString> chosen = typeAndSave(dialog, QString::fromUtf8(c.typed));
        // The cast gives both branches one type; a plain QString and std::nullopt have none in
        // common.
        const std::optional<QString> expected =
            c.chosen ? std::optional<QString>(QDir(root).absoluteFilePath(QString::fromStdString(*c.chosen)))
                     : std::nullopt;
        EXPECT_EQ(chosen, expected) << c.typed;
        // A box is due when a file would be replaced or the name is refused. The name under
        // "nodir" has no answer and no chosen path, so it gives one warning; "new.txt" has a
        // chosen path and no question, so it gives none.
        EXPECT_EQ(dialogs.shown().size(), c.replace || !c.chosen ? 1u : 0u) << c.typed << ": one question or warning";
    }
    EXPECT_EQ(dir.read("out/exists\".txt"), "old") << "the dialog writes nothing";
}
