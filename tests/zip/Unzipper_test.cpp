/*
 * Drives the zip window through its handlers, buttons, menu actions and keys and checks the lists,
 * labels, files and dialogs that result. The fixture places a start directory inside a test drive,
 * writes five.zip, names it in ZipFileName and builds a window with its controls ready. A typical
 * test opens the window, which lists the archive in Listbox1, moves lines to Listbox2, scripts the
 * answers, extracts into the directory held by DirName and reads the report from the dialogs.
 * ZipFileName, the current directory and the drive list outlive a window, so the order of setup
 * and teardown matters.
 */
#include "zip/Unzipper.h"

#include "platform/ui/DirectoryListBox.h"
#include "platform/os/Drives.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/Panel.h"
#include "platform/unzip/UnzipLib.h"
#include "support/ScriptedDialogs.h"
#include "support/ZipFixtures.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace zipfixtures;
using platform::MsgButtons;
using platform::MsgResult;
using platform::MsgType;

namespace {

// Each entry's name is also its content, so an extracted file can be checked against its own name.
// The order is not alphabetical, so a list that sorted its lines would show.
const QStringList five{"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"};

// Drops the 27 characters that stand before the name in a row. A shorter row gives an empty
// string, so such rows are compared through texts() instead.
QStringList names(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text().mid(27);
    return result;
}

QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// Goes from the top down, so the rows come out ascending whatever the order in which they were
// selected.
std::vector<int> selected(const QListWidget* list)
{
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

// Setup prepares the current directory, the drive list and ZipFileName before the window exists,
// since a window takes its starting directory when it is constructed.
class ZipWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath("drive");
        // One level below the drive's root, so a path built from the root differs from one built
        // from the current directory.
        start = root + "/start";
        ASSERT_TRUE(QDir().mkpath(start));
        // The test drive lies inside "/", which is listed too. A path under root belongs to both,
        // and the window is expected to pick the nearer one.
        platform::setDriveListForTests(std::vector<platform::DriveInfo>{{"vda", "/"}, {"test", root}});
        before = QDir::currentPath();
        platform::enterDirectory(start);
        std::vector<Entry> entries;
        for (const QString& name : five)
            entries.push_back({name.toStdString(), name.toUtf8()});
        ASSERT_TRUE(makeWithPython(dir.filePath("five.zip"), entries));
        // Read when the window lists the archive, so a test may name another archive before its
        // next opening.
        ZipFileName = dir.filePath("five.zip");
        view = std::make_unique<TZipView>();
        // Controls are otherwise made at the first showing. Tests that call handlers without
        // showing the window would meet null pointers.
        view->ensureControls();
    }
    void TearDown() override
    {
        // The window goes first, while the directory and the archive name it works with are still
        // in place.
        view.reset();
        QDir::setCurrent(before);
        platform::setDriveListForTests(std::nullopt);
        ZipFileName.clear();
    }

    // What an opening does before the user acts.
    void open()
    {
        // The two handlers are called directly, so no window has to appear: FormShow fills
        // Listbox1 and FormActivate brings Label3 up to date.
        view->FormShow();
        view->FormActivate();
    }
    void select(QListWidget* list, std::initializer_list<int> rows)
    {
        // Selecting a row adds to what is selected already, so an earlier selection has to be
        // dropped first.
        list->clearSelection();
        for (const int row : rows)
            list->item(row)->setSelected(true);
    }
    QString target(const QString& name) const { return QDir(view->DirName->text()).filePath(name); }

    QTemporaryDir dir;
    QString root, start, before;
    ScriptedDialogs dialogs;
    std::unique_ptr<TZipView> view;
};

// The button is a pointer to member, so a table row can name it without a window; the test applies
// it to its own view. `down` and `arrows` say what the picture must show.
struct GlyphCase {
    const char* name;
    QToolButton* TZipView::*button;
    bool down;
    int arrows;
};

} // namespace

TEST_F(ZipWindow, ControlsSitWhereTheLayoutPutsThem)
{
    // Positions are relative to the parent. The last four controls lie in Panel1, whose corner is
    // at 64, 40, so dlb2 at 24, 48 stands at 88, 88 in the client area.
    const struct {
        QWidget* control;
        QRect geometry;
    } placed[] = {
        {view->Listbox1, {7, 24, 361, 153}},
        {view->IncludeBtn, {18, 177, 23, 25}},    {view->IncAllBtn, {42, 177, 23, 25}},
        {view->Gauge1, {123, 190, 129, 20}},      {view->ExAllBtn, {310, 199, 23, 25}},
        {view->ExcludeBtn, {334, 199, 23, 25}},
        {view->Listbox2, {7, 224, 361, 153}},     {view->Panel1, {64, 40, 249, 289}},
        {view->newdir, {44, 16, 100, 25}},        {view->dlb2, {24, 48, 145, 135}},
        {view->drive, {24, 186, 145, 22}},        {view->Ok, {64, 248, 70, 25}},
    };
    for (const auto& p : placed)
        EXPECT_EQ(p.control->geometry(), p.geometry) << p.control->metaObject()->className();
    // Only position and text are compared for these labels; their sizes are not pinned.
    const struct {
        QLabel* label;
        QPoint at;
        QString text;
    } labels[] = {
        {view->Label1, {88, 8}, ""},
        {view->Label2, {8, 384}, "Files will be extracted to:"},
        {view->Label3, {139, 384}, ""},
        {view->DirName, {8, 216}, "DirName"},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->pos(), l.at) << l.text.toStdString();
        EXPECT_EQ(l.label->text(), l.text);
    }
    // Fixed-size captions, widened only where this system's font needs it.
    const struct {
        QLabel* label;
        QRect geometry;
        QString text;
    } fixed[] = {{view->SrcLabel, {10, 8, 73, 16}, "Source List:"}, {view->DstLabel, {10, 208, 97, 16}, "Destination List:"}};
    for (const auto& f : fixed) {
        EXPECT_EQ(f.label->text(), f.text);
        EXPECT_EQ(f.label->pos(), f.geometry.topLeft());
        EXPECT_EQ(f.label->height(), f.geometry.height());
        // The label keeps its layout width unless the text needs more: for the first caption a
        // hint of 60 gives 73 and a hint of 80 gives 80.
        EXPECT_EQ(f.label->width(), std::max(f.geometry.width(), f.label->sizeHint().width()));
    }
    EXPECT_EQ(view->newdir->text(), "New Directory");
    EXPECT_EQ(view->Ok->text(), "OK");
    EXPECT_EQ(view->Panel1->parentWidget(), view->ClientArea);
    for (QWidget* inPanel : {static_cast<QWidget*>(view->newdir), static_cast<QWidget*>(view->dlb2),
                             static_cast<QWidget*>(view->drive), static_cast<QWidget*>(view->DirName),
                             static_cast<QWidget*>(view->Ok)})
        EXPECT_EQ(inPanel->parentWidget(), view->Panel1);

    // The visibility checks below need the window on show: a child of a hidden window reports
    // isVisible() as false whatever its own state.
    view->show();
    EXPECT_EQ(view->windowTitle(), "Quorvel - Zip Utility");
    EXPECT_EQ(view->ClientArea->size(), QSize(375, 399));
    // QRect::bottom() is the last row inside, one less than top plus height, hence the -1: the
    // client area reaches the window's lower edge.
    EXPECT_EQ(view->ClientArea->geometry().bottom(), view->height() - 1);
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    EXPECT_FALSE(view->Panel1->isVisible());
    EXPECT_FALSE(view->Gauge1->isVisible());
    EXPECT_EQ(view->dlb2->ItemHeight(), 16);
    for (QListWidget* list : {view->Listbox1, view->Listbox2}) {
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_FALSE(list->isSortingEnabled());
    }
    // Tab order: the source list first, its two buttons, the destination list's two, the
    // destination list.
    std::vector<QWidget*> tabbing;
    // Follows the focus chain and keeps the widgets that Tab can reach. It stops after six or on
    // coming round to the window, so it ends even if fewer take the focus.
    for (QWidget* w = view->nextInFocusChain(); w != view.get() && tabbing.size() < 6; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            tabbing.push_back(w);
    EXPECT_EQ(tabbing, (std::vector<QWidget*>{view->Listbox1, view->IncludeBtn, view->IncAllBtn, view->ExAllBtn,
                                              view->ExcludeBtn, view->Listbox2}));
}

TEST_F(ZipWindow, MenuHasItsItemsInTheirStartingStates)
{
    EXPECT_EQ(view->Options1->title(), "&Options");
    const QList<QAction*> items = view->Options1->actions();
    // Fatal, since the table below takes items[3] from this list.
    ASSERT_EQ(items.size(), 5);
    const struct {
        QAction* action;
        const char* text;
        bool enabled;
    } expected[] = {
        {view->Open1, "&Open", false},
        {view->ExtractTo1, "&Change Directory", true},
        {view->Extract1, "&Extract Files", false},
        {items[3], "", true},
        {view->Exit1, "E&xit", true},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i], expected[i].action) << i;
        EXPECT_EQ(items[i]->text(), expected[i].text);
        EXPECT_EQ(items[i]->isEnabled(), expected[i].enabled) << expected[i].text;
    }
    // The separator has no member of its own in the window, so it is recognised by its place and
    // its kind.
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(view->Extract1->shortcut(), QKeySequence("Shift+F1"));
    EXPECT_TRUE(view->IncludeBtn->isEnabled());
    EXPECT_TRUE(view->IncAllBtn->isEnabled());
    // The destination list is empty at the start, so there is nothing to move back.
    EXPECT_FALSE(view->ExcludeBtn->isEnabled());
    EXPECT_FALSE(view->ExAllBtn->isEnabled());
}

TEST_F(ZipWindow, GlyphsAreBevelledGreyPicturesWithBlackArrows)
{
    const GlyphCase cases[] = {
        {"include", &TZipView::IncludeBtn, true, 1},
        {"include all", &TZipView::IncAllBtn, true, 2},
        {"exclude", &TZipView::ExcludeBtn, false, 1},
        {"exclude all", &TZipView::ExAllBtn, false, 2},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton* button = (*view).*c.button;
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_EQ(button->iconSize(), QSize(20, 20));
        const QImage glyph = button->icon().pixmap(20, 20).toImage();
        ASSERT_EQ(glyph.size(), QSize(20, 20));
        // White at the top left, dark grey at the bottom right and light grey inside make the
        // raised edge.
        EXPECT_EQ(glyph.pixelColor(0, 0), QColor(Qt::white));
        EXPECT_EQ(glyph.pixelColor(19, 19), QColor(128, 128, 128));
        EXPECT_EQ(glyph.pixelColor(2, 2), QColor(192, 192, 192));
        const auto black = [&](int x, int y) { return glyph.pixelColor(x, y) == QColor(Qt::black); };
        // Counts the black pixels of a whole row, which gives an arrow's breadth at that height.
        const auto width = [&](int y) {
            int n = 0;
            for (int x = 0; x < 20; ++x)
                n += black(x, y);
            return n;
        };
        // Runs of black down the middle column: one per arrow, each narrowing to its point.
        std::vector<std::pair<int, int>> runs;
        // Gathers the black rows of column 9 into runs. Rows 4 to 7 and 11 to 14, for example,
        // give {4, 7} and {11, 14}; a gap of one row is enough to start a new run.
        for (int y = 0; y < 20; ++y) {
            if (!black(9, y))
                continue;
            if (runs.empty() || runs.back().second != y - 1)
                runs.push_back({y, y});
            else
                runs.back().second = y;
        }
        ASSERT_EQ(static_cast<int>(runs.size()), c.arrows);
        for (const auto& [first, last] : runs) {
            // An arrow pointing down has its point in the last row of its run, one pointing up in
            // the first. The point is one pixel wide, the base more than five.
            EXPECT_EQ(width(c.down ? last : first), 1);
            EXPECT_GT(width(c.down ? first : last), 5);
        }
    }
}

TEST_F(ZipWindow, ShowingListsTheArchive)
{
    open();
    EXPECT_EQ(names(view->Listbox1), five);
    EXPECT_EQ(view->Label1->text(), "5");
    EXPECT_EQ(view->DirName->text(), start);
    EXPECT_EQ(view->Label3->text(), start);
    EXPECT_TRUE(dialogs.shown().empty());

    // No archive named lists nothing and says nothing; one that cannot be read says why.
    const QString notFound = "Unzip failed - Not a zip file/zip file not found! ";
    // The message for an unreadable archive gives the reason and then the path on a line of its
    // own. The third case names a directory, which exists but is not a regular file.
    const struct {
        QString archive;
        QString says;  // empty: no box
    } empties[] = {
        {"", ""},
        {dir.filePath("missing.zip"),
         notFound + "cannot open the archive: No such file or directory\n" + dir.filePath("missing.zip")},
        {dir.filePath("drive"), notFound + "not a regular file\n" + dir.filePath("drive")},
    };
    for (const auto& e : empties) {
        SCOPED_TRACE(e.archive.toStdString());
        // Closing empties the lists, so the lines of an earlier archive cannot be taken for those
        // of the next.
        view->FormClose();
        dialogs.clear();
        ZipFileName = e.archive;
        open();
        EXPECT_EQ(view->Listbox1->count(), 0);
        EXPECT_EQ(view->Label1->text(), "0");
        EXPECT_TRUE(view->IncludeBtn->isEnabled());
        if (e.says.isEmpty()) {
            EXPECT_TRUE(dialogs.shown().empty());
        } else {
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_EQ(dialogs.last().text, e.says);
            EXPECT_EQ(dialogs.last().type, MsgType::Error);
        }
    }
}

TEST_F(ZipWindow, IncludeMovesTheSelectedLinesLastFirstAndSelectsTheNextOne)
{
    open();
    select(view->Listbox1, {1, 3});
    view->IncludeBtnClick();
    // Rows 1 and 3 move from the bottom up, so row 1 keeps its number while row 3 goes, and
    // four.txt arrives before two.txt.
    EXPECT_EQ(names(view->Listbox2), QStringList({"four.txt", "two.txt"}));
    EXPECT_EQ(names(view->Listbox1), QStringList({"one.txt", "three.txt", "five.txt"}));
    // The selection lands where the topmost moved line stood: row 1, which now holds three.txt.
    EXPECT_EQ(selected(view->Listbox1), std::vector<int>{1});
    EXPECT_TRUE(view->Extract1->isEnabled());
    EXPECT_TRUE(view->ExcludeBtn->isEnabled());
    EXPECT_TRUE(view->ExAllBtn->isEnabled());
    EXPECT_EQ(view->Label1->text(), "5");  // moves leave the count alone

    // The selection after a move stays within the list.
    select(view->Listbox1, {2});
    // Row 2 is the last of three. Once it has gone only rows 0 and 1 are left, so the selection
    // falls back to 1.
    view->IncludeBtnClick();
    EXPECT_EQ(names(view->Listbox1), QStringList({"one.txt", "three.txt"}));
    EXPECT_EQ(selected(view->Listbox1), std::vector<int>{1});

    // Nothing selected: nothing moves and the first line becomes selected.
    view->Listbox1->clearSelection();
    view->IncludeBtnClick();
    EXPECT_EQ(names(view->Listbox1), QStringList({"one.txt", "three.txt"}));
    EXPECT_EQ(selected(view->Listbox1), std::vector<int>{0});
    EXPECT_EQ(names(view->Listbox2), QStringList({"four.txt", "two.txt", "five.txt"}));
}

TEST_F(ZipWindow, ExcludeAppendsToTheSourceAndTheLastLineOutDisablesExtraction)
{
    open();
    select(view->Listbox1, {0, 4});
    view->IncludeBtnClick();
    // Row 4 moved before row 0, so five.txt stands first and one.txt is row 1 for the next step.
    ASSERT_EQ(names(view->Listbox2), QStringList({"five.txt", "one.txt"}));
    select(view->Listbox2, {1});
    view->ExcludeBtnClick();
    // A line moved back goes to the end, not to its place in the archive, so one.txt comes after
    // four.txt.
    EXPECT_EQ(names(view->Listbox1), QStringList({"two.txt", "three.txt", "four.txt", "one.txt"}));
    EXPECT_EQ(selected(view->Listbox2), std::vector<int>{0});
    EXPECT_TRUE(view->Extract1->isEnabled());

    view->ExcludeBtnClick();  // the last line, selected by the move before
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_EQ(names(view->Listbox1).last(), "five.txt");
    // With the destination empty there is nothing to extract or move back, so these three controls
    // switch off together.
    EXPECT_FALSE(view->Extract1->isEnabled());
    EXPECT_FALSE(view->ExcludeBtn->isEnabled());
    EXPECT_FALSE(view->ExAllBtn->isEnabled());
    EXPECT_TRUE(view->IncludeBtn->isEnabled());
}

TEST_F(ZipWindow, AllMovesKeepTheOrder)
{
    open();
    select(view->Listbox1, {2});
    view->IncludeBtnClick();
    // Unlike a move of selected lines, this one keeps the order from the top down: three.txt is
    // there already, and one, two, four and five follow it.
    view->IncAllBtnClick();
    EXPECT_EQ(names(view->Listbox2), QStringList({"three.txt", "one.txt", "two.txt", "four.txt", "five.txt"}));
    EXPECT_EQ(view->Listbox1->count(), 0);
    EXPECT_FALSE(view->IncludeBtn->isEnabled());
    EXPECT_FALSE(view->IncAllBtn->isEnabled());
    EXPECT_TRUE(view->Extract1->isEnabled());

    view->ExcAllBtnClick();
    EXPECT_EQ(names(view->Listbox1), QStringList({"three.txt", "one.txt", "two.txt", "four.txt", "five.txt"}));
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_FALSE(view->Extract1->isEnabled());
    EXPECT_FALSE(view->ExAllBtn->isEnabled());
    EXPECT_TRUE(view->IncAllBtn->isEnabled());

    // Include All on an empty source moves nothing and leaves extraction off.
    view->FormClose();
    // With no archive named the next opening lists nothing, which gives the empty source this step
    // needs.
    ZipFileName.clear();
    open();
    view->IncAllBtnClick();
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_FALSE(view->Extract1->isEnabled());
}

TEST_F(ZipWindow, ManySelectedLinesMoveInOneGo)
{
    QStringList lines;
    // Right-aligned in 30 characters, a number up to 299 falls in the last three, where a row's
    // name begins. The rows are made by hand, so no archive is read.
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("%1").arg(i, 27 + 3, 10, QLatin1Char(' '));
    view->Listbox1->addItems(lines);
    // Selects the 150 even rows. Selected and unselected lines alternate, so a row number that
    // went wrong after a removal would show.
    for (int i = 0; i < 300; i += 2)
        view->Listbox1->item(i)->setSelected(true);
    view->IncludeBtnClick();
    ASSERT_EQ(view->Listbox2->count(), 150);
    ASSERT_EQ(view->Listbox1->count(), 150);
    for (int i = 0; i < 150; ++i) {
        // Last first gives 298, 296 and so on down to 0: item 0 is 298 - 0 and item 149 is 298 -
        // 298. The odd numbers stay behind in ascending order.
        EXPECT_EQ(view->Listbox2->item(i)->text().trimmed(), QString::number(298 - 2 * i));
        EXPECT_EQ(view->Listbox1->item(i)->text().trimmed(), QString::number(2 * i + 1));
    }
    // Row 0 was the topmost line moved, so row 0 is the one selected afterwards.
    EXPECT_EQ(selected(view->Listbox1), std::vector<int>{0});
}

TEST_F(ZipWindow, ExtractionAsksThenExtractsEachLineAndReports)
{
    open();
    view->IncAllBtnClick();
    // Answering No must leave both the destination list and the disk as they were.
    dialogs.answer(MsgResult::No);
    view->Extract1Click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().text, "Files will be extracted to " + start);
    EXPECT_EQ(dialogs.last().type, MsgType::Confirmation);
    EXPECT_EQ(dialogs.last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(view->Listbox2->count(), 5);
    EXPECT_TRUE(QDir(start).isEmpty());

    dialogs.clear();
    dialogs.answer(MsgResult::Yes);
    view->Extract1Click();
    for (const QString& name : five)
        EXPECT_EQ(readFile(QDir(start).filePath(name)), name.toUtf8());
    EXPECT_EQ(dialogs.texts(), QStringList({"Files will be extracted to " + start, "Unzip success"}));
    EXPECT_EQ(dialogs.last().type, MsgType::Information);
    EXPECT_EQ(dialogs.last().buttons, MsgButtons::Ok);
    EXPECT_FALSE(view->Gauge1->isVisible());
    // The gauge keeps its final values after it is hidden: one step for each of the five lines.
    EXPECT_EQ(view->Gauge1->MaxValue(), 5);
    EXPECT_EQ(view->Gauge1->Progress(), 5);
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_EQ(view->Label1->text(), "0");
    EXPECT_FALSE(view->Extract1->isEnabled());
    EXPECT_FALSE(view->ExcludeBtn->isEnabled());
    EXPECT_FALSE(view->ExAllBtn->isEnabled());
    EXPECT_FALSE(view->IncludeBtn->isEnabled());  // kept from the last move

    // A second extraction's gauge counts its own lines only.
    view->FormClose();
    open();
    select(view->Listbox1, {0});
    view->IncludeBtnClick();
    // The file from the first extraction would bring up a replace question, which the one scripted
    // answer does not cover.
    ASSERT_TRUE(QFile::remove(QDir(start).filePath("one.txt")));
    dialogs.clear();
    dialogs.answer(MsgResult::Yes);
    view->Extract1Click();
    EXPECT_EQ(view->Gauge1->MaxValue(), 1);
    EXPECT_EQ(view->Gauge1->Progress(), 1);
    // Falls by the one line extracted, from the 5 of the fresh listing.
    EXPECT_EQ(view->Label1->text(), "4");
    EXPECT_EQ(dialogs.last().text, "Unzip success");
}

TEST_F(ZipWindow, EveryLinesOutcomeCountsAndFailedLinesStay)
{
    // The 27 blanks put the name at the place where it is read from a row.
    const QString missing = QString(27, ' ') + "missing.txt";
    const QString good = QString(27, ' ') + "one.txt";
    const QString lost = "Unzip failed - No files found! missing.txt: no such entry in the archive\n";
    // The failing line comes first in one case and last in the next, and both must give the same
    // report: the outcome is gathered over all lines, not taken from the last. "short line" has
    // ten characters and so no name at column 27, hence a message without one.
    const struct {
        QStringList lines;
        QString outcome;
        QStringList left;
    } cases[] = {
        {{missing, good}, lost + "1 of 2 entries extracted.", {missing}},
        {{good, missing}, lost + "1 of 2 entries extracted.", {missing}},
        {{"short line"}, "Unzip failed - No files found! no such entry in the archive\n0 of 1 entries extracted.",
         {"short line"}},
        {{good}, "Unzip success", {}},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join('|').toStdString());
        // A copy left by the round before would bring up a replace question and spoil the check
        // whether this round extracted the file.
        QFile::remove(QDir(start).filePath("one.txt"));
        view->Listbox2->clear();
        view->Listbox2->addItems(c.lines);
        dialogs.clear();
        // Called directly, which skips the confirmation, so the report is the only box.
        view->UnZip();
        EXPECT_EQ(dialogs.texts(), QStringList{c.outcome});
        EXPECT_EQ(dialogs.last().type, c.left.isEmpty() ? MsgType::Information : MsgType::Error);
        EXPECT_EQ(QFile::exists(QDir(start).filePath("one.txt")), c.lines.contains(good));
        EXPECT_EQ(texts(view->Listbox2), c.left);
        // Failed lines stay in the list and can be tried again, so the controls are enabled just
        // when something is left.
        EXPECT_EQ(view->Extract1->isEnabled(), !c.left.isEmpty());
        EXPECT_EQ(view->ExcludeBtn->isEnabled(), !c.left.isEmpty());
    }
}

TEST_F(ZipWindow, AFirstEntryWithBadDataIsReportedThoughTheLastSucceeds)
{
    // The entries are stored without compression, so their content can be found and altered as
    // plain bytes.
    std::vector<Entry> entries;
    for (const QString& name : five)
        entries.push_back({name.toStdString(), name.toUtf8(), false});
    ASSERT_TRUE(makeWithPython(dir.filePath("bad.zip"), entries));
    QByteArray bytes = readFile(dir.filePath("bad.zip"));
    // The first match is the name in the entry's local header, 7 characters long. The next line
    // makes sure that the data follows with nothing in between.
    const qsizetype data = bytes.indexOf("one.txt") + 7;  // stored right after the local name
    ASSERT_EQ(bytes.mid(data, 7), "one.txt");
    // One changed byte keeps the length right and breaks only the checksum.
    bytes[data] = 'O';
    ASSERT_TRUE(writeFile(dir.filePath("bad.zip"), bytes));
    ZipFileName = dir.filePath("bad.zip");
    open();
    view->IncAllBtnClick();
    dialogs.answer(MsgResult::Yes);
    view->Extract1Click();
    EXPECT_EQ(dialogs.last().text, "Unzip failed - Error in zipfile! one.txt: CRC error\n4 of 5 entries extracted.");
    EXPECT_EQ(dialogs.last().type, MsgType::Error);
    EXPECT_EQ(names(view->Listbox2), QStringList{"one.txt"});
    // Hidden files are listed as well, so a leftover of the failed entry would show under whatever
    // name.
    EXPECT_EQ(QDir(start).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"five.txt", "four.txt", "three.txt", "two.txt"}));
}

QString fixture(const char* name)
{
    // UNZIP_FIXTURES must be a string literal set by the build, as it is joined to "/" at compile
    // time.
    return QStringLiteral(UNZIP_FIXTURES "/") + QLatin1String(name);
}

TEST_F(ZipWindow, WarningsShowAsWarningsAndEachFailureIsNamed)
{
    // A self-extractor: a program before the archive. Every entry comes out intact.
    ZipFileName = fixture("sfx-prefix.zip");
    open();
    EXPECT_TRUE(dialogs.shown().empty()) << "the listing's warning waits for the extraction";
    view->IncAllBtnClick();
    dialogs.answer(MsgResult::Yes);
    view->Extract1Click();
    // Both entries come out, yet each is named with its warning, and the box is a warning instead
    // of "Unzip success".
    EXPECT_EQ(dialogs.last().text,
              "Unzip done with warnings - Warning, zip may have error! secret.txt: data before the archive "
              "(attempting to process anyway)\n"
              "Warning, zip may have error! numbers.txt: data before the archive (attempting to process anyway)\n"
              "2 of 2 entries extracted.");
    EXPECT_EQ(dialogs.last().type, MsgType::Warning);
    EXPECT_EQ(readFile(QDir(start).filePath("secret.txt")), "Secret text, AES.\n");

    // Seven entries missing and one found: the failures first, five named, the rest counted.
    view->FormClose();
    ZipFileName = dir.filePath("five.zip");
    open();
    // Seven failures and one success give five named entries, "2 more" (7 - 5) and "1 of 8". The
    // good line stands last and must not hide the failures before it.
    QStringList lines;
    for (int i = 1; i <= 7; ++i)
        lines << QString(27, ' ') + QStringLiteral("gone%1.txt").arg(i);
    lines << QString(27, ' ') + "one.txt";
    view->Listbox2->addItems(lines);
    dialogs.clear();
    view->UnZip();
    QString expected = "Unzip failed - ";
    for (int i = 1; i <= 5; ++i)
        expected += QStringLiteral("No files found! gone%1.txt: no such entry in the archive\n").arg(i);
    expected += "... and 2 more entries with problems.\n1 of 8 entries extracted.";
    EXPECT_EQ(dialogs.texts(), QStringList{expected});
    EXPECT_EQ(dialogs.last().type, MsgType::Error);
}

TEST_F(ZipWindow, AnArchiveThatCannotBeReadOrIsDamagedSaysWhatIsWrong)
{
    const QString endNotFound = "End-of-central-directory signature not found: not a zip archive, or one part of a "
                                "split archive";
    const QString damaged = "Warning, zip may have error! the archive is damaged (its central directory cannot be "
                            "read, so its local headers were used); its entries were recovered";
    // The empty file gives an error and no lines, while the truncated one gives a warning together
    // with the one line that could be recovered.
    const struct {
        const char* archive;
        QString says;
        MsgType type;
        int lines;
    } cases[] = {
        {"empty.zip", "Unzip failed - Not a zip file/zip file not found! the file is empty. " + endNotFound,
         MsgType::Error, 0},
        {"truncated.zip", damaged, MsgType::Warning, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        view->FormClose();
        dialogs.clear();
        ZipFileName = fixture(c.archive);
        open();
        EXPECT_EQ(view->Listbox1->count(), c.lines);
        // One box appears per opening, with the archive's path on a line of its own after the
        // reason.
        EXPECT_EQ(dialogs.texts(), QStringList{c.says + "\n" + ZipFileName});
        EXPECT_EQ(dialogs.last().type, c.type);
    }
}

TEST_F(ZipWindow, ACancelledPasswordSaysTheEntryWasSkipped)
{
    ZipFileName = fixture("aes256.zip");
    open();
    view->IncAllBtnClick();
    dialogs.answer(MsgResult::Yes);
    // A missing value stands for a cancelled box. Only one is queued for the two entries, but a
    // question without a queued answer is cancelled as well, so the report does not depend on how
    // often the password is asked.
    dialogs.answerInput(std::nullopt);
    view->Extract1Click();
    EXPECT_EQ(dialogs.last().text, "Unzip failed - No password given! numbers.txt: skipped, because no password was given\n"
                                   "No password given! secret.txt: skipped, because no password was given\n"
                                   "0 of 2 entries extracted.");
    EXPECT_TRUE(QDir(start).isEmpty());
}

TEST_F(ZipWindow, ATargetThatCannotBeEnteredStopsWithOneMessage)
{
    ASSERT_TRUE(writeFile(root + "/plain", "a file, no directory"));
    for (const QString& where : {root + "/missing", root + "/plain"}) {
        SCOPED_TRACE(where.toStdString());
        view->FormClose();
        open();
        select(view->Listbox1, {0, 1});
        view->IncludeBtnClick();
        // Extraction takes its target from DirName, so setting this label is enough to aim it at a
        // place that cannot be entered.
        view->DirName->setText(where);
        dialogs.clear();
        dialogs.answer(MsgResult::Yes);
        view->Extract1Click();
        // Confirmation, beep and one message. Two lines are waiting, but the same target would
        // fail for both, so the second must not add a box of its own.
        ASSERT_EQ(dialogs.shown().size(), 3u);
        EXPECT_EQ(dialogs.texts().mid(0, 2), QStringList({"Files will be extracted to " + where, "beep"}));
        EXPECT_TRUE(dialogs.last().text.startsWith("Could not set \"unzip-to\" directory!\n")) << dialogs.last().text;
        EXPECT_TRUE(dialogs.last().text.contains(where)) << dialogs.last().text;
        // Nothing extracted anywhere, the lists as they were.
        EXPECT_TRUE(QDir(start).isEmpty());
        // two.txt was moved before one.txt, and that order must survive the stop.
        EXPECT_EQ(names(view->Listbox2), QStringList({"two.txt", "one.txt"}));
        EXPECT_EQ(names(view->Listbox1), QStringList({"three.txt", "four.txt", "five.txt"}));
        EXPECT_TRUE(view->Extract1->isEnabled());
        EXPECT_FALSE(view->Gauge1->isVisible());
    }
}

TEST_F(ZipWindow, AWrongPasswordIsAskedAgainAndUnextractedLinesStay)
{
    ASSERT_TRUE(writeFile(dir.filePath("plain/s1.txt"), "first secret"));
    ASSERT_TRUE(writeFile(dir.filePath("plain/s2.txt"), "second secret"));
    ASSERT_TRUE(makeWithZip(dir.filePath("locked.zip"), dir.filePath("plain"), {"s1.txt", "s2.txt"}, "secret"));
    ZipFileName = dir.filePath("locked.zip");
    const QString ask = "Password for s1.txt";
    const QString again = "Wrong password. Password for s1.txt";
    // In both cases only s1.txt is asked about. The right password serves s2.txt as well, and
    // after three wrong ones s2.txt is reported without a question of its own.
    const struct {
        const char* what;
        std::vector<QString> answers;
        QStringList asked;
        QStringList left;
        QString outcome;
    } cases[] = {
        {"wrong, then right", {"nope", "secret"}, {ask, again}, {}, "Unzip success"},
        {"wrong three times", {"a", "b", "c"}, {ask, again, again}, {"s1.txt", "s2.txt"},
         "Unzip failed - Wrong password! s1.txt: wrong password\nWrong password! s2.txt: wrong password\n"
         "0 of 2 entries extracted."},
    };
    const QString out = root + "/out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round needs an empty output directory, since the files of the first would lead to
        // replace questions in the second.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        view->FormClose();
        open();
        view->DirName->setText(out);
        view->IncAllBtnClick();
        dialogs.clear();
        dialogs.answer(MsgResult::Yes);
        for (const QString& answer : c.answers)
            dialogs.answerInput(answer);
        view->Extract1Click();
        QStringList shown = dialogs.texts();
        ASSERT_GE(shown.size(), 2);
        // The first text is the confirmation and the last the report, so those between are the
        // password questions: 4 texts leave 2, and 5 leave 3.
        EXPECT_EQ(shown.mid(1, shown.size() - 2), c.asked);
        EXPECT_EQ(dialogs.last().text, c.outcome);
        EXPECT_EQ(names(view->Listbox2), c.left);
        // Files on disk and lines left add up to 2. Hidden files count too, so a partial output
        // would break the sum.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2 - c.left.size());
    }
    // The lines left can be extracted again straight away.
    dialogs.clear();
    // Builds on the last round of the table, which left both lines in Listbox2 and the output
    // directory empty. One password is queued, as it serves both entries.
    dialogs.answer(MsgResult::Yes);
    dialogs.answerInput(QString("secret"));
    view->Extract1Click();
    EXPECT_EQ(dialogs.last().text, "Unzip success");
    EXPECT_EQ(readFile(QDir(out).filePath("s1.txt")), "first secret");
    EXPECT_EQ(readFile(QDir(out).filePath("s2.txt")), "second secret");
    EXPECT_EQ(view->Listbox2->count(), 0);
}

TEST_F(ZipWindow, AGoneCurrentDirectoryDoesNotEndTheExtraction)
{
    open();
    view->IncAllBtnClick();
    ASSERT_TRUE(QDir().mkpath(root + "/out"));
    view->DirName->setText(root + "/out");
    // The archive is already listed and the target lies elsewhere, so the process loses just its
    // own current directory.
    ASSERT_TRUE(QDir(start).removeRecursively());
    dialogs.answer(MsgResult::Yes);
    // Goes through the menu action, which does nothing while disabled, so this also shows that the
    // move enabled it.
    view->Extract1->trigger();
    EXPECT_EQ(dialogs.last().text, "Unzip success");
    // The window is not shown here, so isVisible() would be false in any case. isVisibleTo() asks
    // whether the gauge would appear if the window did.
    EXPECT_FALSE(view->Gauge1->isVisibleTo(view.get()));
    EXPECT_EQ(view->Listbox2->count(), 0);
    for (const QString& name : five)
        EXPECT_EQ(readFile(root + "/out/" + name), name.toUtf8());
}

TEST_F(ZipWindow, NewDirectoryLiesUnderTheDrivesRoot)
{
    ASSERT_TRUE(QDir().mkpath(root + "/exists"));
    open();
    // The current directory is start, one level lower; the names typed below are expected under
    // this root instead.
    ASSERT_EQ(view->drive->Drive(), root);
    const struct {
        std::optional<QString> typed;
        QString path;
        QStringList texts;
        bool made;
    } cases[] = {
        {QString("fresh"), root + "/fresh", {"Directory Name", "Created directory " + root + "/fresh"}, true},
        {QString("exists"), root + "/exists", {"Directory Name", "Directory already exists"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        view->ExtractTo1Click();
        dialogs.clear();
        dialogs.answerInput(c.typed);
        view->newdir->click();
        EXPECT_FALSE(view->Panel1->isVisible());
        EXPECT_EQ(dialogs.texts(), c.texts);
        EXPECT_EQ(dialogs.shown()[0].caption, "Quorvel - Zip Utility");
        EXPECT_TRUE(dialogs.shown()[0].input.initial.isEmpty());
        // A new directory is told with the confirmation icon, an existing one with the warning
        // icon. Either way the directory becomes the target, as the labels show.
        EXPECT_EQ(dialogs.last().type, c.made ? MsgType::Confirmation : MsgType::Warning);
        EXPECT_EQ(dialogs.last().buttons, MsgButtons::Ok);
        EXPECT_EQ(view->DirName->text(), c.path);
        EXPECT_EQ(view->Label3->text(), c.path);
        EXPECT_TRUE(QDir(c.path).exists());
    }
    // Cancel and an empty name change nothing and say nothing.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
        // A missing value is a cancelled box and an empty string an empty name. The expected
        // target is the one set by the last case above.
        dialogs.clear();
        dialogs.answerInput(answer);
        view->newdir->click();
        EXPECT_EQ(dialogs.texts(), QStringList{"Directory Name"});
        EXPECT_EQ(view->DirName->text(), root + "/exists");
        EXPECT_EQ(view->Label3->text(), root + "/exists");
    }
    // A directory that cannot be made: the error names the path and the reason, and the
    // target stays as it was.
    ASSERT_TRUE(writeFile(root + "/file", "not a directory"));
    // Missing parents are not made: "no/such" fails for want of "no", and "file/sub" because its
    // parent is a regular file.
    const struct {
        QString typed;
        QString reason;
    } failures[] = {{"no/such", "No such file or directory"}, {"file/sub", "Not a directory"}};
    for (const auto& f : failures) {
        dialogs.clear();
        dialogs.answerInput(f.typed);
        view->newdir->click();
        EXPECT_EQ(dialogs.last().kind, "errorBox");
        EXPECT_EQ(dialogs.last().text, "Cannot create directory " + root + "/" + f.typed + ": " + f.reason + ".");
        EXPECT_EQ(view->DirName->text(), root + "/exists");
        EXPECT_EQ(view->Label3->text(), root + "/exists");
    }
}

TEST_F(ZipWindow, TheDirectoryPanelSetsTheTargetOnOk)
{
    ASSERT_TRUE(QDir().mkpath(start + "/inner"));
    open();
    view->show();
    view->ExtractTo1->trigger();
    EXPECT_TRUE(view->Panel1->isVisible());
    // Browsing shows in DirName at once while Label3 waits for Ok, so the two labels differ until
    // then.
    view->dlb2->setDirectory(start + "/inner");
    EXPECT_EQ(view->DirName->text(), start + "/inner");
    EXPECT_EQ(view->Label3->text(), start);
    view->Ok->click();
    EXPECT_FALSE(view->Panel1->isVisible());
    EXPECT_EQ(view->Label3->text(), start + "/inner");

    // A change of drive passes from drive to dlb2 and on to DirName, again without touching
    // Label3. DirName is compared with dlb2's own directory, so no fixed path on "/" is assumed.
    view->drive->setDrive("/");
    EXPECT_EQ(view->dlb2->Drive(), "/");
    EXPECT_EQ(view->DirName->text(), view->dlb2->Directory());
    EXPECT_EQ(view->Label3->text(), start + "/inner");
}

TEST_F(ZipWindow, KeysMoveTheCurrentLineAndEscapeLeavesThePanelThenTheWindow)
{
    ASSERT_TRUE(QDir().mkpath(start + "/inner"));
    view->show();
    const auto key = [](QWidget* target, int code) {
        // The event is sent straight to the widget, so the test does not depend on which one has
        // the focus.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    };
    const auto current = [](QListWidget* list, int row) {
        list->clearSelection();
        // NoUpdate makes the row current without selecting it, so the keys have only the current
        // row to go by.
        list->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    };
    const QString second = view->Listbox1->item(1)->text();
    const QString fourth = view->Listbox1->item(3)->text();
    // The current line moves even though nothing is selected.
    current(view->Listbox1, 1);
    key(view->Listbox1, Qt::Key_Return);
    current(view->Listbox1, 2);  // the former fourth line
    key(view->Listbox1, Qt::Key_Insert);
    ASSERT_EQ(view->Listbox2->count(), 2);
    EXPECT_EQ(view->Listbox2->item(0)->text(), second);
    EXPECT_EQ(view->Listbox2->item(1)->text(), fourth);
    EXPECT_TRUE(view->Extract1->isEnabled());
    // Delete moves a destination line back; in the source list it does nothing.
    key(view->Listbox1, Qt::Key_Delete);
    EXPECT_EQ(view->Listbox1->count(), 3);
    current(view->Listbox2, 0);
    key(view->Listbox2, Qt::Key_Delete);
    ASSERT_EQ(view->Listbox2->count(), 1);
    // Three lines were left in the source, so the one moved back to its end becomes row 3.
    EXPECT_EQ(view->Listbox1->item(3)->text(), second);
    key(view->Listbox2, Qt::Key_Return);  // not a key of the destination list
    EXPECT_EQ(view->Listbox2->count(), 1);

    // Escape leaves the directory panel without taking its directory, then closes the window.
    const QString targetBefore = view->Label3->text();
    view->ExtractTo1->trigger();
    // Takes the panel's list away from the target, so a directory wrongly taken on Escape would
    // change Label3.
    view->dlb2->setDirectory(start + "/inner");
    key(view->dlb2, Qt::Key_Escape);
    EXPECT_FALSE(view->Panel1->isVisible());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->Label3->text(), targetBefore);
    key(view->Listbox1, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->Listbox1->count(), 0);
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ZipWindow, ClosingEmptiesBothListsAndReopeningListsAfresh)
{
    view->show();  // shows: lists the archive
    EXPECT_EQ(view->Listbox1->count(), 5);
    select(view->Listbox1, {0, 1});
    view->IncludeBtnClick();
    ASSERT_TRUE(view->Extract1->isEnabled());
    view->Button3Click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->Listbox1->count(), 0);
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_FALSE(view->Extract1->isEnabled());
    EXPECT_TRUE(view->ExcludeBtn->isEnabled());  // the glyph buttons wait for the next move

    ASSERT_TRUE(QDir().mkpath(start + "/kept"));
    // Done while the window is closed: the next opening must keep this directory as its target
    // instead of going back to the start.
    view->dlb2->setDirectory(start + "/kept");
    view->show();
    EXPECT_EQ(names(view->Listbox1), five);
    EXPECT_EQ(view->Listbox2->count(), 0);
    EXPECT_FALSE(view->Extract1->isEnabled());
    EXPECT_EQ(view->Label1->text(), "5");
    // Called by hand, so the label does not depend on when the window system activates the window.
    view->FormActivate();
    EXPECT_EQ(view->Label3->text(), start + "/kept");
    view->close();
}

TEST_F(ZipWindow, ShowModalListsActivatesAndReturnsWhenClosed)
{
    ASSERT_TRUE(QDir().mkpath(start + "/there"));
    view->dlb2->setDirectory(start + "/there");
    // The -1 tells a callback that did not run from one that found an empty list.
    int listed = -1;
    QString target;
    // ShowModal blocks until the window closes, so the looks inside are queued beforehand. The
    // inner timer waits one more turn of the event loop, to let the activation that updates Label3
    // come first.
    QTimer::singleShot(0, view.get(), [&] {
        listed = view->Listbox1->count();
        QTimer::singleShot(0, view.get(), [&] {
            target = view->Label3->text();
            // Ends the modal loop; without it ShowModal would not return and the test would hang.
            view->Exit1->trigger();
        });
    });
    view->ShowModal();
    // The count was taken while the window was open, since closing has emptied the list by now.
    EXPECT_EQ(listed, 5);
    EXPECT_EQ(target, start + "/there");
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->Listbox1->count(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ZipWindow, ControlsMadeAtFirstShowingStartWhereTheWindowWasCreated)
{
    ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));
    TZipView later;  // made in start, shown after the browser moved on
    // ensureControls() is not called here, unlike in the fixture, so the controls do not exist
    // until ShowModal makes them.
    EXPECT_EQ(later.Listbox1, nullptr);
    platform::enterDirectory(root + "/elsewhere");
    QString target;
    QTimer::singleShot(0, &later, [&] {
        QTimer::singleShot(0, &later, [&] {
            target = later.Label3->text();
            later.Exit1->trigger();
        });
    });
    later.ShowModal();
    ASSERT_NE(later.dlb2, nullptr);
    // The window keeps the directory of its construction. Asking for the current one when the
    // controls are made would give `elsewhere`.
    EXPECT_EQ(later.dlb2->Directory(), start);
    EXPECT_EQ(later.drive->Drive(), root);
    EXPECT_EQ(target, start);
    EXPECT_EQ(later.Listbox1->count(), 0) << "closing empties the lists";
}

TEST_F(ZipWindow, EachOpeningIsCentredOnTheMainWindowsScreen)
{
    QWidget main;
    main.setGeometry(40, 30, 300, 200);
    main.show();
    // Declared after `main`, so it is destroyed first. A parent deletes the children it still has,
    // which must not happen to an object on the stack.
    TZipView owned(&main);
    const QRect screen = main.screen()->availableGeometry();
    for (const QPoint elsewhere : {QPoint(0, 0), QPoint(screen.right() - 10, screen.bottom() - 10)}) {
        SCOPED_TRACE(elsewhere.x());
        QRect shown;
        // The position has to be read while the window is open, so it is taken inside the modal
        // loop, just before the closing that lets ShowModal return.
        QTimer::singleShot(0, &owned, [&] {
            shown = owned.frameGeometry();
            owned.Exit1->trigger();
        });
        owned.ShowModal();
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Halving odd sizes rounds, so the centres may differ by a pixel in each direction, 2 in
        // sum.
        EXPECT_LE((shown.center() - screen.center()).manhattanLength(), 2) << shown.x() << "," << shown.y();
        // The client area alone is 399 high, so the window with its menu must exceed that.
        EXPECT_GT(shown.height(), 399) << "measured with its controls";
        owned.move(elsewhere);  // wherever the user left it, the next opening is centred again
    }
}

TEST_F(ZipWindow, TheWindowAnswersAndTheGaugeFollowsDuringALongExtraction)
{
    constexpr int count = 4000;
    ASSERT_TRUE(makeManyWithPython(dir.filePath("many.zip"), count));
    ZipFileName = dir.filePath("many.zip");
    // The window has to be on show, as a hidden gauge gets no paint events to count.
    view->show();
    view->IncAllBtnClick();
    ASSERT_TRUE(QDir().mkpath(root + "/many"));
    view->DirName->setText(root + "/many");

    // What the user would see: each painting of the gauge and the value it showed, and
    // a timer's ticks.
    struct Watcher : QObject {
        platform::TGauge* gauge = nullptr;
        std::vector<qint64> painted;
        // Notes the gauge's value at each painting and returns false, so the event still reaches
        // the gauge and it is drawn as usual.
        bool eventFilter(QObject* target, QEvent* event) override
        {
            if (target == gauge && event->type() == QEvent::Paint && gauge->isVisible())
                painted.push_back(gauge->Progress());
            return false;
        }
    } watcher;
    watcher.gauge = view->Gauge1;
    view->Gauge1->installEventFilter(&watcher);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    // UnZip runs on this same thread, so the timer can tick only when the extraction lets events
    // be handled. The ticks thus show whether the window answers.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    view->UnZip();
    const qint64 took = clock.elapsed();
    // Paintings after the extraction must not be counted.
    view->Gauge1->removeEventFilter(&watcher);

    EXPECT_EQ(dialogs.last().text, "Unzip success");
    EXPECT_EQ(QDir(root + "/many").entryList(QDir::Files).size(), count);
    // A run of 2350 ms gives 23, and with the 1 added below at least 22 paintings and 22 ticks are
    // needed. A run under 200 ms asks for none.
    const auto atLeast = static_cast<std::size_t>(took / 100);  // once every 100 ms at least
    EXPECT_GE(watcher.painted.size() + 1, atLeast) << took << " ms";
    EXPECT_GE(static_cast<std::size_t>(ticks) + 1, atLeast) << "the window answered throughout";
    // 4000 / 20 allows fewer than 200 paintings for the 4000 entries.
    EXPECT_LT(watcher.painted.size(), static_cast<std::size_t>(count / 20)) << "not painted for every entry";
    // Starts at 1, as each value is compared with the one before; with one painting or none there
    // is nothing to compare. Equal neighbours would mean a painting that showed no progress.
    for (std::size_t i = 1; i < watcher.painted.size(); ++i)
        EXPECT_GT(watcher.painted[i], watcher.painted[i - 1]) << "each painting shows a new value";
}
