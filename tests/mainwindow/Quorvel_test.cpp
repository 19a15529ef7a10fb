/*
 * Drives a real main window through its menu actions, event callbacks and handlers, then reads the
 * outcome from its widgets, hints and recorded dialogs. The fixture supplies the working
 * directory, and each test calls build() itself, after writing the files that start-up should
 * find. Pictures load in the background, so a test that needs one waits until pictureLoading() is
 * false. Modal boxes block their caller, so whatever must happen while one is open is queued on a
 * timer beforehand. Geometry is checked after the layout has been activated by hand, without
 * waiting for the event loop.
 */
#include "components/Nstatln.h"
#include "components/NumCtrl.h"
#include "mainwindow/About.h"
#include "mainwindow/Quorvel.h"
#include "mainwindow/Setmask.h"
#include "platform/core/NotifyEvent.h"
#include "platform/editor/TLEdit.h"
#include "platform/os/Regional.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/Image.h"
#include "platform/ui/Panel.h"
#include "support/MouseClicks.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "support/Waiting.h"
#include "utilities/Utils.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A main window built in a temporary working directory, optionally with a start-up picture.
class MainWindowTest : public ::testing::Test {
protected:
    // Leaves the window unbuilt, so that a test can first put files into the working directory.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { window.reset(); }
    // Activating the layout places the children at once; otherwise their geometry would be settled
    // later, when the event loop handles the layout request.
    void build()
    {
        window = std::make_unique<TQuorvel>();
        window->show();
        window->centralWidget()->layout()->activate();
    }
    // Asks whether the control itself was hidden, not whether it can be seen: a button inside a
    // hidden panel still counts as shown.
    static bool shown(const QWidget* w) { return !w->isHidden(); }

    TempWorkDir dir;
    ScriptedDialogs dialogs;
    // Declared last, so the window is destroyed before the dialogs and the directory it uses, even
    // if TearDown did not reset it.
    std::unique_ptr<TQuorvel> window;
};

} // namespace

TEST_F(MainWindowTest, StartUpState)
{
    // The picture has to be in the working directory before build(), as the window looks for it
    // while starting. Its 40x30 pixels are the size expected of Image1 below.
    ASSERT_TRUE(fixtures::runTool(QStringLiteral("gm"), {QStringLiteral("convert"), QStringLiteral("-size"), QStringLiteral("40x30"),
                                                         QStringLiteral("xc:red"), dir.filePath(QStringLiteral("logo.gif"))}));
    build();
    TQuorvel& w = *window;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvel"));
    EXPECT_EQ(w.size(), QSize(562, 395));
    EXPECT_EQ(w.LaunchExe, 0);
    EXPECT_EQ(w.WeekNo->text(), QStringLiteral("Week Number: %1").arg(WeekOfYear(Now())));
    // Start-up returns before the picture is decoded, so its size can be checked only after this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return !w.pictureLoading(); }, 20000));
    EXPECT_EQ(w.Image1->Picture().size(), QSize(40, 30));
    EXPECT_TRUE(shown(w.Image1));
    EXPECT_FALSE(shown(w.EditPanel));
    for (auto* p : {w.Panel4, w.Panel5, w.Panel6})
        EXPECT_FALSE(shown(p));
    EXPECT_TRUE(shown(w.toppanel));
    EXPECT_EQ(w.toppanel->Caption(), QStringLiteral("Quorvel for Windows - Version 1.0 "));
    EXPECT_FALSE(w.Save1->isEnabled());
    EXPECT_FALSE(w.SaveAs1->isEnabled());
    EXPECT_FALSE(w.SaveBtn->isEnabled());
    EXPECT_TRUE(w.NewBtn->isEnabled());
    EXPECT_EQ(w.Sl1->Caption(), QStringLiteral("  Clear editor and begin a new file"));
    EXPECT_TRUE(w.Sl1->ShowDate());
    EXPECT_TRUE(w.Sl1->ShowTime());
    EXPECT_EQ(w.SaveDialog1.Title, QStringLiteral("Quorvel - Save File As"));
    EXPECT_EQ(w.edit1->text(), QStringLiteral("*.*"));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();

    const QStringList extensions = {".bmp", ".dib", ".gif", ".ico", ".jpg", ".jif", ".pcx", ".rle", ".tga", ".wmf"};
    // An ASSERT, because the loop indexes the expected list by row and a surplus row would read
    // past its end.
    ASSERT_EQ(w.lb1->count(), extensions.size());
    for (int i = 0; i < w.lb1->count(); ++i)
        EXPECT_EQ(w.lb1->item(i)->text(), extensions[i]);
    EXPECT_TRUE(w.lb1->isHidden());
}

TEST_F(MainWindowTest, WithoutStartUpPictureThePaneIsEmpty)
{
    // No logo.gif is written here; a missing start-up picture leaves the pane empty and raises no
    // dialog.
    build();
    EXPECT_TRUE(window->Image1->Picture().isNull());
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(MainWindowTest, LayoutPlacesBandsAndColumns)
{
    build();
    TQuorvel& w = *window;
    const int clientWidth = w.centralWidget()->width();
    const int clientHeight = w.centralWidget()->height();
    // The bands take 25 at the top, 31 for botpanel and 25 for the status line, 81 in all, which
    // is why the middle row is clientHeight - 81 high. botpanel starts 31 + 25 = 56 above the
    // bottom. The file column is 113 wide and the picture gets the rest: 449 of a client width of
    // 562.
    EXPECT_EQ(w.toppanel->geometry(), QRect(0, 0, clientWidth, 25));
    EXPECT_EQ(w.Sl1->geometry(), QRect(0, clientHeight - 25, clientWidth, 25));
    EXPECT_EQ(w.botpanel->geometry(), QRect(0, clientHeight - 56, clientWidth, 31));
    EXPECT_EQ(w.filepanel->geometry(), QRect(0, 25, 113, clientHeight - 81));
    EXPECT_EQ(w.Image1->geometry(), QRect(113, 25, clientWidth - 113, clientHeight - 81));
    EXPECT_EQ(w.edit1->geometry(), QRect(73, 9, 86, 18));
    EXPECT_EQ(w.WeekNo->pos(), QPoint(454, 9));
    const QToolButton* buttons[] = {w.NewBtn, w.SaveBtn, w.SaveAsBtn, w.CutBtn, w.CopyBtn,
                                    w.PasteBtn, w.FindBtn, w.ReplaceBtn, w.GotoBtn};
    // A step of 32 leaves 3 pixels between buttons 29 high; the ninth starts at 6 + 32 * 8 = 262.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(buttons[i]->geometry(), QRect(3, 6 + 32 * i, 29, 29)) << i;
}

TEST_F(MainWindowTest, FullScreenAndNormalInTheImageView)
{
    build();
    TQuorvel& w = *window;
    // In the image view full screen hides every band except the status line, the editor's button
    // panel included.
    w.FullScreen1Click();
    EXPECT_FALSE(shown(w.toppanel));
    EXPECT_FALSE(shown(w.botpanel));
    EXPECT_FALSE(shown(w.filepanel));
    EXPECT_FALSE(shown(w.EditPanel));
    EXPECT_TRUE(shown(w.Sl1));
    EXPECT_TRUE(w.FullScreen1->isChecked());
    EXPECT_FALSE(w.Normal1->isChecked());
    EXPECT_EQ(platform::hint(w.Image1), QStringLiteral("Press Escape to return to normal view"));
    // Hiding the bands only marks the layout as outdated; activating it gives the freed space to
    // the picture before its geometry is read.
    w.centralWidget()->layout()->activate();
    EXPECT_EQ(w.Image1->geometry(), QRect(0, 0, w.centralWidget()->width(), w.centralWidget()->height() - 25));

    w.FullScreen1Click();  // again: nothing changes
    EXPECT_TRUE(w.FullScreen1->isChecked());

    w.Normal1Click();
    EXPECT_TRUE(shown(w.toppanel));
    EXPECT_TRUE(shown(w.botpanel));
    EXPECT_TRUE(shown(w.filepanel));
    // Normal view brings back what belongs to the current view, so the editor's button panel stays
    // hidden beside a picture.
    EXPECT_FALSE(shown(w.EditPanel));
    EXPECT_FALSE(w.FullScreen1->isChecked());
    EXPECT_TRUE(w.Normal1->isChecked());
    EXPECT_EQ(platform::hint(w.Image1), QStringLiteral("Double click for full screen mode"));
}

TEST_F(MainWindowTest, DoubleClickOnThePictureAndItsPopUp)
{
    build();
    TQuorvel& w = *window;
    ASSERT_TRUE(w.Image1->OnDblClick);
    // Calls the handler directly with the control as sender, so no mouse event is involved.
    w.Image1->OnDblClick(w.Image1);
    EXPECT_TRUE(w.FullScreen1->isChecked());
    EXPECT_EQ(w.Image1->PopupMenu(), w.PopupImage);
    // The pop-up has its own action, yet choosing it must move the check mark in the main menu, so
    // both have to end in the same switch.
    w.Normal2->trigger();
    EXPECT_TRUE(w.Normal1->isChecked());
    EXPECT_TRUE(shown(w.filepanel));
}

TEST_F(MainWindowTest, DateAndTimeSwitches)
{
    build();
    TQuorvel& w = *window;
    struct Case { QAction* item; bool date; bool time; };
    // Each row builds on the state the one before it left, starting with both shown: Off2 drops
    // the date, Off3 the time as well, On2 restores the date alone and On3 completes the pair. A
    // switch that disturbed the other setting would show in the next column.
    const Case cases[] = {{w.Off2, false, true}, {w.Off3, false, false}, {w.On2, true, false}, {w.On3, true, true}};
    for (const Case& c : cases) {
        c.item->trigger();
        EXPECT_EQ(w.Sl1->ShowDate(), c.date) << c.item->text().toStdString();
        EXPECT_EQ(w.Sl1->ShowTime(), c.time);
        // Each pair of items has to mirror the status line, with one of the two marked at a time.
        EXPECT_EQ(w.On2->isChecked(), c.date);
        EXPECT_EQ(w.Off2->isChecked(), !c.date);
        EXPECT_EQ(w.On3->isChecked(), c.time);
        EXPECT_EQ(w.Off3->isChecked(), !c.time);
    }
}

TEST_F(MainWindowTest, MenusCaptionsStatesAndHints)
{
    build();
    TQuorvel& w = *window;
    QStringList top;
    // The enabled state is folded into the text, so that one list comparison covers order, caption
    // and state.
    for (QAction* a : w.menuBar()->actions())
        top << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    EXPECT_EQ(top, QStringList({"&Files", "&Options", "H&tml (disabled)", "&Images (disabled)", "&Help"}));
    EXPECT_TRUE(w.Html1->actions().isEmpty());
    EXPECT_TRUE(w.Images1->actions().isEmpty());

    // The keys stand beside the captions, which stay as they are.
    struct Item { QAction* action; const char* caption; const char* hint; bool checkedOrEnabled; const char* key; };
    // The bool column is compared with isEnabled(); check marks are tested separately below. Save1
    // and SaveAs1 are off because the window starts in the image view. Submenus are given by
    // menuAction(), the QAction that carries a QMenu's caption, shortcut and enabled state. An
    // empty key means that the item has no shortcut.
    const Item items[] = {
        {w.New1, "&New", "Clear editor and begin a new file", true, "Ctrl+N"},
        {w.Save1, "&Save", "Save the contents of the editor to file", false, "Ctrl+S"},
        {w.SaveAs1, "Sa&ve As", "Save the contents of editor to a new file", false, "Ctrl+Shift+S"},
        {w.Exit1, "E&xit", "Exit the program", true, "Ctrl+Q"},
        {w.SetFileMask1, "Set File &Mask", "Select the type of files you wish to view", true, ""},
        {w.View1->menuAction(), "&View", "Change size of viewing area", true, ""},
        {w.Launch1->menuAction(), "&Launch Exe", "Run an exe program by double clicking on a file name", true, ""},
        {w.ShowDate1->menuAction(), "Show Date", "Show date - On / Off", true, ""},
        {w.ShowTime1->menuAction(), "Show Time", "Show time - On / Off", true, ""},
        {w.About1, "&About", "Display the about box", true, ""},
    };
    for (const Item& i : items) {
        EXPECT_EQ(i.action->text(), QString::fromLatin1(i.caption));
        EXPECT_EQ(platform::hint(i.action), QString::fromLatin1(i.hint));
        EXPECT_EQ(i.action->isEnabled(), i.checkedOrEnabled) << i.caption;
        EXPECT_EQ(i.action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(i.key)) << i.caption;
    }
    // The items come in pairs with one mark each: normal view, launching off, date and time on.
    const struct { QAction* action; bool checked; } marks[] = {
        {w.FullScreen1, false}, {w.Normal1, true}, {w.On1, false}, {w.Off1, true},
        {w.On2, true}, {w.Off2, false}, {w.On3, true}, {w.Off3, false}};
    for (const auto& m : marks)
        EXPECT_EQ(m.action->isChecked(), m.checked) << m.action->text().toStdString();

    QStringList popup;
    for (QAction* a : w.PopupFiles->actions())
        popup << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    EXPECT_EQ(popup, QStringList({"Copy", "Delete", "Move (disabled)", "Rename (disabled)"}));
    EXPECT_EQ(w.PopupImage->actions().size(), 1);
    EXPECT_EQ(w.Normal2->text(), QStringLiteral("Normal"));

    // A highlighted menu item's hint reaches the status line.
    emit w.Files1->hovered(w.Exit1);
    // The signal was emitted by hand without opening a menu, so this checks just the connection
    // from the Files menu to the status line.
    EXPECT_EQ(w.Sl1->Caption(), QStringLiteral("Exit the program"));
}

TEST_F(MainWindowTest, TooltipsOnlyOnTheEditorButtons)
{
    build();
    TQuorvel& w = *window;
    EXPECT_EQ(w.NewBtn->toolTip(), QStringLiteral("New"));
    EXPECT_EQ(w.SaveAsBtn->toolTip(), QStringLiteral("Save As"));
    EXPECT_EQ(w.GotoBtn->toolTip(), QStringLiteral("Goto"));
    // A hint can hold two texts divided by a bar. The tooltip is the part before it, here "Goto",
    // and the part after it is the long description.
    EXPECT_EQ(platform::hint(w.GotoBtn), QStringLiteral("Goto|Go to a specific line number"));
    // The element type is spelled out because the pointers are of different classes and none could
    // be deduced.
    for (QWidget* other : std::initializer_list<QWidget*>{w.edit1, w.Label1, w.WeekNo, w.Image1, w.EditPanel})
        EXPECT_TRUE(other->toolTip().isEmpty());
    EXPECT_EQ(platform::longHint(platform::hint(w.Label1)), QStringLiteral("Total number of files in directory"));
}

TEST_F(MainWindowTest, AboutBoxIsModalAndClosesOnItsOkPanel)
{
    build();
    // Constructing the box also sets the global AboutQuorvel, which is how About1Click finds it.
    TAboutQuorvel about(window.get());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.size(), QSize(343, 234));
    bool wasModal = false;
    // Queued before About1Click, which blocks in the box's own event loop; the lambda then runs
    // inside that loop while the box is open.
    QTimer::singleShot(0, &about, [&] {
        wasModal = about.isModal() && about.isVisible();
        // The controls do not exist until the box is shown. If they are still missing, the box has
        // to be rejected here, or About1Click would not return and the test would hang.
        if (about.Panel3 == nullptr) {
            ADD_FAILURE() << "showing makes the box's controls";
            about.reject();
            return;
        }
        EXPECT_EQ(about.Panel3->geometry(), QRect(19, 8, 305, 49));
        EXPECT_EQ(about.Panel3->Caption(), QStringLiteral("Quorvel"));
        EXPECT_EQ(about.Label2->text(), QStringLiteral("Quorvel for Windows - Ver 1.0"));
        EXPECT_EQ(about.Label2->pos(), QPoint(37, 64));
        EXPECT_EQ(about.Panel2->Caption(), QStringLiteral("OK"));
        // The OK panel fills the bottom 41 pixels of the box, from y = 193 across its full width.
        EXPECT_EQ(about.Panel2->geometry(), QRect(0, 234 - 41, 343, 41));
        EXPECT_FALSE(about.Panel2->isHidden());
        // Clicking OK ends the modal loop and lets About1Click return.
        emit about.Panel2->clicked();
    });
    window->About1Click();  // returns when the box is closed
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(about.isVisible());
}

// Start-up makes the file-mask dialog, the zip window and the About box beside the main
// window. Without one, the command that shows it says which is missing, and the main window
// stays on the screen.
TEST_F(MainWindowTest, AWindowThatIsMissingIsAnErrorNamingIt)
{
    const QString archive = dir.filePath(QStringLiteral("empty.zip"));
    // The 4-byte signature and 18 zero bytes make a 22-byte end record, which alone is a valid zip
    // with no entries. The file itself therefore gives no cause for an error.
    fixtures::writeBytes(archive, "PK\x05\x06" + QByteArray(18, '\0'));
    build();
    {
        // This scope ends before the cases run: the box sets AboutQuorvel when made and clears it
        // when destroyed, so the third case finds a null pointer.
        TAboutQuorvel about(window.get());
        ASSERT_EQ(AboutQuorvel, &about);
    }
    ASSERT_EQ(AboutQuorvel, nullptr) << "a box that is gone is not left set";
    ASSERT_EQ(sfmask, nullptr);
    // Each command is paired with the words its message must use for the window; the zip window
    // has no menu item here and is reached by double clicking an archive.
    const struct {
        const char* window;
        std::function<void()> open;
    } cases[] = {
        {"file-mask dialog", [&] { window->SetFileMask1->trigger(); }},
        {"zip window", [&] {
             window->flb1->setFileName(archive);
             fire(window->flb1->OnDblClick, window->flb1);
         }},
        {"About box", [&] { window->About1->trigger(); }},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        // A window that opens after all is closed again: the case fails instead of waiting.
        QTimer::singleShot(0, window.get(), [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        c.open();
        EXPECT_EQ(dialogs.shown().size(), 1u) << c.window << ": " << dialogs.texts();
        EXPECT_TRUE(window->isVisible()) << c.window;
        // Without a dialog there is no last one to look at, and the remaining cases should still
        // run.
        if (dialogs.shown().empty())
            continue;
        EXPECT_EQ(dialogs.last().kind, "errorBox");
        EXPECT_EQ(dialogs.last().text, QStringLiteral("Cannot show the %1: it was not created.").arg(c.window));
    }
}

TEST_F(MainWindowTest, ExitClosesTheWindow)
{
    build();
    window->Exit1->trigger();
    // Closing only hides the window. The fixture still owns it, so it can be asked here and is
    // destroyed in TearDown.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, FiguresShowByteCountsWithSeparators)
{
    build();
    TQuorvel& w = *window;
    // Neighbouring fields share one pixel column: Fs spans 158 to 245 and Ds begins at 245, Ds
    // ends at 348 and Df begins there. Df's right edge is 348 + 104 - 1 = 451, left of WeekNo at
    // 454.
    EXPECT_EQ(w.Fs->widget()->geometry(), QRect(158, 5, 88, 22));
    EXPECT_EQ(w.Ds->widget()->geometry(), QRect(245, 5, 104, 22));
    EXPECT_EQ(w.Df->widget()->geometry(), QRect(348, 5, 104, 22));
    EXPECT_LT(w.Df->widget()->geometry().right(), w.WeekNo->x());
    EXPECT_EQ(w.RunProg->widget()->geometry(), QRect(1, 2, 223, 19));
    EXPECT_TRUE(w.Fs->ReadOnly());
    // With the C locale's separators, whatever the user's locale.
    platform::setRegionalSettings(platform::RegionalSettings{});
    // The settings are global, so the guard puts them back however the test is left.
    const auto localeSettings = qScopeGuard([] { platform::setRegionalSettings(std::nullopt); });
    struct Case { TNumEdit* field; long double value; const char* shown; };
    // The fields treat fractions differently. Fs cuts them off, so 1234.9 gives 1,234. Ds rounds
    // halves to the even number, so 1234.5 gives 1,234 while 1235.5 gives 1,236.
    const Case cases[] = {
        {w.Fs, 1234567, "1,234,567"}, {w.Fs, 0, "0"}, {w.Fs, 1234.9L, "1,234"},
        {w.Ds, 1234.5L, "1,234"}, {w.Ds, 1235.5L, "1,236"},
        {w.Df, 5000000000000.0L, "5,000,000,000,000"}, {w.Df, -1, "-1"},
    };
    for (const Case& c : cases) {
        c.field->setValue(c.value);
        EXPECT_EQ(c.field->text(), QString::fromLatin1(c.shown)) << static_cast<double>(c.value);
    }
    // A 10 GB file and a 9 TB disk fit their fields whole.
    const QFontMetrics metrics(w.Fs->widget()->font());
    // Four pixels are kept free beside the text: it may be 84 wide in Fs and 100 in Ds. Df is as
    // wide as Ds and needs no check of its own.
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("10,737,418,240")) + 4, w.Fs->widget()->width());
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("9,999,999,999,999")) + 4, w.Ds->widget()->width());
}

TEST_F(MainWindowTest, FullScreenAndNormalInTheEditorView)
{
    build();
    TQuorvel& w = *window;
    // Switches the view without loading a file; SaveAs1 becomes available with the editor and is
    // disabled again by ImageOn below.
    w.EditorOn();
    EXPECT_FALSE(shown(w.Image1));
    EXPECT_TRUE(shown(w.LEdit1));
    EXPECT_TRUE(shown(w.EditPanel));
    EXPECT_TRUE(w.SaveAs1->isEnabled());
    for (auto* p : {w.Panel4, w.Panel5, w.Panel6})
        EXPECT_TRUE(shown(p));

    ASSERT_TRUE(w.LEdit1->OnDblClick);
    w.LEdit1->OnDblClick(w.LEdit1);  // a double click on the text selects full screen
    // Unlike the image view, full screen in the editor gives up only the bottom and file panels.
    EXPECT_TRUE(shown(w.toppanel)) << "the run box and indicators stay";
    EXPECT_TRUE(shown(w.EditPanel)) << "the editor buttons stay";
    EXPECT_FALSE(shown(w.botpanel));
    EXPECT_FALSE(shown(w.filepanel));
    EXPECT_TRUE(w.FullScreen1->isChecked());
    EXPECT_EQ(platform::hint(w.LEdit1),
              QStringLiteral("Press Escape to return to normal view - Ctrl+Tab or F6 to leave the editor"));

    // Returning to normal must respect the current view: the editor's button panel stays, and the
    // hint is the editor's, not the picture's.
    w.Normal1Click();
    EXPECT_TRUE(shown(w.botpanel));
    EXPECT_TRUE(shown(w.filepanel));
    EXPECT_TRUE(shown(w.EditPanel));
    EXPECT_EQ(platform::hint(w.LEdit1),
              QStringLiteral("Double click for full screen mode - Ctrl+Tab or F6 to leave the editor"));

    w.ImageOn();
    EXPECT_TRUE(shown(w.Image1));
    EXPECT_FALSE(shown(w.LEdit1));
    EXPECT_FALSE(shown(w.EditPanel));
    EXPECT_FALSE(w.SaveAs1->isEnabled());
    EXPECT_FALSE(w.Save1->isEnabled());
}

// Needs no main window: the box is made without a parent and opened with show(), so the test goes
// on while it is visible.
TEST(AboutBox, ItsOneButtonTakesTheFocusAndEnterSpaceOrEscapeCloseIt)
{
    const struct { const char* key; int code; QDialog::DialogCode result; } cases[] = {
        {"Enter", Qt::Key_Return, QDialog::Accepted},
        {"Space", Qt::Key_Space, QDialog::Accepted},
        {"Escape", Qt::Key_Escape, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        TAboutQuorvel about;
        about.show();
        // The key is sent to whichever widget holds the focus, so the panel has to have it as soon
        // as the box is shown.
        ASSERT_EQ(about.focusWidget(), about.Panel2) << c.key;
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(about.Panel2);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("OK"));
        QKeyEvent press(QEvent::KeyPress, c.code, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the box is already closed when the next
        // line looks.
        QApplication::sendEvent(about.focusWidget(), &press);
        EXPECT_FALSE(about.isVisible()) << c.key;
        // Enter and Space accept while Escape rejects; all three close the box, so only the result
        // tells them apart.
        EXPECT_EQ(about.result(), c.result) << c.key;
    }
}

TEST_F(MainWindowTest, TabTakesTheBrowserTheEditorAndItsButtonsInOrderAndClicksKeepTheFocus)
{
    build();
    TQuorvel& w = *window;
    std::vector<QWidget*> tabbing;
    QWidget* first = w.RunProg->widget();
    // The focus chain is a ring through all widgets of the window, so the walk stops when it is
    // back at the start. The limit of 15 matches the expected list: six controls and nine editor
    // buttons. Widgets that Tab does not reach are stepped over.
    for (QWidget* at = first; tabbing.size() < 15; at = at->nextInFocusChain()) {
        if (at->focusPolicy() & Qt::TabFocus)
            tabbing.push_back(at);
        if (at->nextInFocusChain() == first)
            break;
    }
    EXPECT_EQ(tabbing, (std::vector<QWidget*>{w.RunProg->widget(), w.dlb1, w.dcb1, w.flb1, w.Image1, w.LEdit1->editorWidget(),
                                              w.NewBtn, w.SaveBtn, w.SaveAsBtn, w.CutBtn, w.CopyBtn, w.PasteBtn,
                                              w.FindBtn, w.ReplaceBtn, w.GotoBtn}));
    // Where the mouse took no focus before, it takes none now.
    for (QWidget* control : {static_cast<QWidget*>(w.dlb1), static_cast<QWidget*>(w.dcb1), static_cast<QWidget*>(w.Image1),
                             static_cast<QWidget*>(w.NewBtn), static_cast<QWidget*>(w.GotoBtn)})
        EXPECT_FALSE(control->focusPolicy() & Qt::ClickFocus) << control->accessibleName().toStdString();
    for (const auto& [field, name] : {std::pair{w.Fs, "Selected file size"}, {w.Ds, "Disk size"}, {w.Df, "Free space"}})
        EXPECT_EQ(field->widget()->accessibleName(), QString::fromLatin1(name));
}

namespace {

// Where a control stands, in the main window's coordinates.
QRect inWindow(const QWidget* control, const QWidget* window)
{
    // Widgets in different panels have geometries in different coordinates; mapping both into the
    // window makes them comparable.
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// The control lies whole inside each of the widgets that hold it.
bool whole(const QWidget* control)
{
    // A widget's geometry is in its parent's coordinates, so each step up compares one widget with
    // the rectangle of its holder, until the window is reached. This finds controls that are cut
    // off, not ones covered by a sibling.
    for (const QWidget* w = control; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        if (!w->parentWidget()->rect().contains(w->geometry()))
            return false;
    }
    return true;
}

} // namespace

TEST_F(MainWindowTest, TheWindowDoesNotShrinkBelowTheSizeThatShowsEveryControl)
{
    build();
    TQuorvel& w = *window;
    // The minimum size is checked in both views, since the editor adds its panels and button
    // column.
    for (const bool editor : {false, true}) {
        editor ? w.EditorOn() : w.ImageOn();
        // Qt does not let a resize go below the minimum size, so asking for 300x220 brings the
        // window to exactly that minimum, which is compared below.
        w.resize(300, 220);
        w.centralWidget()->layout()->activate();
        const std::string view = editor ? "editor view" : "image view";
        EXPECT_LE(w.minimumSize().width(), 562) << "the start-up size shows everything";
        EXPECT_LE(w.minimumSize().height(), 395);
        EXPECT_EQ(w.size(), w.minimumSize()) << view;

        std::vector<const QWidget*> controls = {w.RunProg->widget(), w.Label1, w.edit1, w.Fs->widget(),
                                                w.Ds->widget(), w.Df->widget(), w.WeekNo, w.dlb1,
                                                w.dcb1, w.flb1, w.Sl1->HintPanel, w.Sl1->ClockPanel};
        // The first and last buttons stand for the whole column: if both ends fit, so do those
        // between.
        if (editor) {
            for (const QWidget* c : {static_cast<const QWidget*>(w.Panel4), static_cast<const QWidget*>(w.Panel5),
                                     static_cast<const QWidget*>(w.Panel6), static_cast<const QWidget*>(w.NewBtn),
                                     static_cast<const QWidget*>(w.GotoBtn)})
                controls.push_back(c);
        }
        for (const QWidget* c : controls) {
            EXPECT_TRUE(shown(c) && whole(c)) << view << ": " << c->metaObject()->className() << " at "
                                              << c->geometry().x() << "," << c->geometry().y();
        }
        EXPECT_GE(w.flb1->viewport()->height(), 3 * w.flb1->ItemHeight()) << view << ": three names show";
        if (editor) {
            // whole() does not notice overlapping, so the panels are also compared with the run
            // box in window coordinates.
            for (const QWidget* panel : {w.Panel4, w.Panel5, w.Panel6})
                EXPECT_FALSE(inWindow(panel, &w).intersects(inWindow(w.RunProg->widget(), &w)))
                    << "the run box is not covered";
        }
    }
}

TEST_F(MainWindowTest, EscapeLeavesFullScreenAndAWordDoubleClickedStaysInTheView)
{
    build();
    TQuorvel& w = *window;
    // Keyboard focus goes to the active window, so this comes before the editor is given the
    // focus.
    QApplication::setActiveWindow(&w);
    w.EditorOn();
    w.LEdit1->SetFocus();
    w.FullScreen1Click();
    QTest::keyClick(w.LEdit1->editorWidget(), Qt::Key_Escape);
    EXPECT_TRUE(w.Normal1->isChecked()) << "Escape in the editor";
    EXPECT_TRUE(shown(w.filepanel));
    w.ImageOn();
    w.FullScreen1Click();
    // This time the key goes to the window itself, so Escape has to work there as well as in the
    // editor.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.Normal1->isChecked()) << "Escape in the image view";
    EXPECT_TRUE(shown(w.toppanel));

    // A double click on a word selects it; one on an empty line selects no text (only line
    // ends) and goes to full screen, as it does on the picture.
    w.EditorOn();
    QTemporaryDir texts;
    const QString file = texts.filePath(QStringLiteral("words.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The 42-letter word makes a click at x = 40 land on text, and the 40 line ends leave empty
    // lines further down.
    out.write(QByteArray("averyveryverylongwordthatfillsthefirstline") + QByteArray(40, '\n'));
    out.close();
    w.OpenInEditor(file);
    QWidget* text = w.LEdit1->editorWidget();
    // A scroll area receives its mouse events in its viewport, which Qt gives this object name;
    // events sent to the editor widget would miss it.
    QWidget* area = text->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    ASSERT_NE(area, nullptr);
    // The order in which Qt reports a double click: the second press arrives as the double click
    // event, followed by its own release.
    const auto doubleClick = [area](QPoint at) {
        sendMouse(area, QEvent::MouseButtonPress, at);
        sendMouse(area, QEvent::MouseButtonRelease, at);
        sendMouse(area, QEvent::MouseButtonDblClick, at);
        sendMouse(area, QEvent::MouseButtonRelease, at);
    };
    // Near the top edge, on the long word of the first line.
    doubleClick(QPoint(40, 4));
    EXPECT_TRUE(w.LEdit1->hasSelectedText());
    EXPECT_TRUE(w.Normal1->isChecked()) << "the word was selected, the view stays";
    // Six pixels above the bottom edge, among the empty lines.
    doubleClick(QPoint(40, area->height() - 6));
    EXPECT_FALSE(w.LEdit1->hasSelectedText());
    EXPECT_TRUE(w.FullScreen1->isChecked()) << "nothing selected: full screen";
}
