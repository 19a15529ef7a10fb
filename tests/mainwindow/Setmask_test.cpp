/*
 * Drives the mask dialog through real modal openings and checks its look, what a click on a mask
 * does and what closing without a choice leaves behind. The outcome is read from ChosenMask, which
 * lives outside the dialog, so the fixture empties it before and after a test. One dialog object
 * is opened several times within a test, because the selection it keeps between openings decides
 * whether a click counts.
 */
#include "mainwindow/Setmask.h"
#include "platform/ui/RadioGroup.h"
#include "support/QtPrint.h"

#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the dialog modally; action runs inside its loop. Whatever action leaves open is
// closed as through the system menu, and reported.
struct Opening {
    bool closedByAction = false;
};

Opening openWith(Tsfmask& dialog, const std::function<void()>& action)
{
    Opening result;
    // Queued before exec(), the zero timer fires once the modal loop runs, so action sees a dialog
    // that is already shown. Capturing result by reference works because exec() returns before
    // result goes out of scope.
    QTimer::singleShot(0, &dialog, [&] {
        action();
        result.closedByAction = !dialog.isVisible();
        if (dialog.isVisible())
            dialog.close();
    });
    QTimer::singleShot(5000, &dialog, &QDialog::reject);  // never hang the test
    dialog.exec();
    return result;
}

class SetmaskTest : public ::testing::Test {
protected:
    void SetUp() override { ChosenMask.clear(); }
    void TearDown() override { ChosenMask.clear(); }
};

} // namespace

TEST_F(SetmaskTest, ShowsSixteenMasksNoneSelected)
{
    Tsfmask dialog;
    EXPECT_EQ(dialog.windowTitle(), "Quorvel");
    EXPECT_EQ(dialog.size(), QSize(112, 410));
    EXPECT_EQ(dialog.rg1->Caption(), "Set Mask");
    EXPECT_EQ(dialog.rg1->Items(), (QStringList{"*.*", "*.ini", "*.txt", "*.dpr", "*.pas", "*.bmp", "*.dib", "*.gif",
                                                "*.ico", "*.jpg", "*.jif", "*.pcx", "*.rle", "*.tga", "*.wmf", "*.zip"}));
    EXPECT_EQ(dialog.rg1->ItemIndex(), -1);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(dialog.rg1->Button(i)->isChecked()) << i;
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
}

TEST_F(SetmaskTest, PickingAnotherMaskChoosesItAndCloses)
{
    Tsfmask dialog;
    QPoint centre;
    const Opening first = openWith(dialog, [&] {
        // Taken inside the loop, since the dialog gets its place on the screen only when it is
        // shown.
        centre = dialog.frameGeometry().center();
        dialog.rg1->Button(2)->click();
    });
    EXPECT_TRUE(first.closedByAction);
    EXPECT_EQ(ChosenMask, "*.txt");
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2) << "centred on the screen";

    // The group keeps its selection between openings; only a click on another item counts.
    const struct { const char* action; int click; bool closes; const char* chosen; } steps[] = {
        {"the selected mask again: nothing happens", 2, false, "before"},
        {"another mask", 15, true, "*.zip"},
        {"the first mask", 0, true, "*.*"},
    };
    int selected = 2;
    for (const auto& s : steps) {
        ChosenMask = QStringLiteral("before");
        // Neither an index nor the -1 of an empty selection, so the check below fails if the
        // action never ran.
        int selectedOnOpening = -2;
        const Opening opening = openWith(dialog, [&] {
            selectedOnOpening = dialog.rg1->ItemIndex();
            dialog.rg1->Button(s.click)->click();
        });
        EXPECT_EQ(selectedOnOpening, selected) << s.action;
        EXPECT_EQ(opening.closedByAction, s.closes) << s.action;
        EXPECT_EQ(ChosenMask, s.chosen) << s.action;
        // The three openings start with 2, 2 and 15 selected: the first click changes nothing, the
        // second moves on to 15.
        selected = s.click;
    }
}

TEST_F(SetmaskTest, ClosingThroughTheSystemMenuKeepsTheChosenMask)
{
    Tsfmask dialog;
    openWith(dialog, [&] { dialog.rg1->Button(4)->click(); });
    ASSERT_EQ(ChosenMask, "*.pas");
    // The action only looks, so openWith closes the dialog itself; *.pas from the first opening
    // must survive that.
    const Opening opening = openWith(dialog, [&] { EXPECT_EQ(dialog.rg1->ItemIndex(), 4) << "kept between openings"; });
    EXPECT_FALSE(opening.closedByAction);
    EXPECT_EQ(ChosenMask, "*.pas");
}
