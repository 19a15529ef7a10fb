/*
 * Covers a list of the files in one directory, filtered by a mask and tied to a name field that
 * shows the selected name, or the mask when nothing is selected. Reading a directory also makes it
 * the process's current one and clears the selection. The fixture counts OnChange calls, and the
 * tests compare that count before and after each action, since one action should report at most
 * once. Failed reads must leave directory, items and selection as they were.
 */
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/ui/FileListBox.h"
#include "support/MouseClicks.h"
#include "support/QtPrint.h"
#include "support/ScratchTree.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names mix upper and lower case, a hidden file, one with no extension and one with
        // brackets, which are special in wildcard patterns.
        const struct { const char* name; int size; } files[] = {
            {"Beta.TXT", 10}, {"alpha.txt", 5}, {"Gamma.ini", 7}, {"noext", 3}, {".hidden.txt", 1}, {"a[1].txt", 2}};
        for (const auto& f : files)
            tree.makeFile(QString::fromLatin1(f.name), f.size);
        // One link leads to a file and is listed; the other leads nowhere and is not. The
        // directory "sub.txt" fits the mask "*.txt" by name but must be left out as well.
        tree.makeLink("link.txt", "alpha.txt");
        tree.makeLink("broken.txt", "nowhere");
        tree.makeDir("sub.txt/deeper");
        tree.makeFile("sub.txt/inner.txt", 4);
        list.setFileEdit(&edit);
        // The counter is attached after the list and its field are joined, so the tests start from
        // zero.
        list.OnChange = [this](QObject* sender) {
            EXPECT_EQ(sender, &list);
            ++changes;
        };
    }
    QStringList items() const
    {
        QStringList result;
        for (int i = 0; i < list.Count(); ++i)
            result << list.Item(i);
        return result;
    }

    ScratchTree tree;
    const QString dir = tree.base();
    TFileListBox list;
    QLineEdit edit;
    int changes = 0;
};

} // namespace

TEST_F(FileListTest, ListsVisibleRegularFilesMatchingTheMask)
{
    // Before a directory is given the list has none, yet the field already shows the default mask.
    EXPECT_EQ(list.Directory(), "");
    EXPECT_EQ(edit.text(), "*.*");
    // A path that is itself a directory opens it and selects nothing.
    list.setFileName(dir);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.Directory(), dir);
    EXPECT_EQ(platform::currentDirectory(), dir) << "a read makes the directory current";

    // Sorted without regard to case. The full set is also expected for "*.*", so "noext" matches
    // although it has no dot.
    const QStringList all = {"a[1].txt", "alpha.txt", "Beta.TXT", "Gamma.ini", "link.txt", "noext"};
    const struct { const char* mask; const char* kept; QStringList expected; } cases[] = {
        {"*.txt", "*.txt", {"a[1].txt", "alpha.txt", "Beta.TXT", "link.txt"}},
        {"*.TXT", "*.TXT", {"a[1].txt", "alpha.txt", "Beta.TXT", "link.txt"}},
        {"*.ini", "*.ini", {"Gamma.ini"}},
        {"*.zip", "*.zip", {}},
        {"b*", "b*", {"Beta.TXT"}},
        {"*", "*", all},
        {"*.*", "*.*", all},
        {"", "*.*", all},  // taken as "*.*": no change, no read
    };
    for (const auto& c : cases) {
        const int before = changes;
        // Taken before the mask is set, since it compares with the mask of the case before.
        // "*.txt" to "*.TXT" lists the same files but counts as a change; the last case turns ""
        // into "*.*", which is already set, so no change is expected.
        const bool differs = list.Mask() != QLatin1String(c.kept);
        list.setMask(QString::fromLatin1(c.mask));
        EXPECT_EQ(list.Mask(), QString::fromLatin1(c.kept));
        EXPECT_EQ(items(), c.expected) << c.mask;
        EXPECT_EQ(list.Count(), c.expected.size()) << c.mask;
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.kept)) << "nothing selected: the field shows the mask";
        EXPECT_EQ(changes - before, differs ? 1 : 0) << c.mask;
    }
}

TEST_F(FileListTest, SelectionGivesTheFullPathAndMovesTheNameField)
{
    list.setFileName(dir);
    changes = 0;
    // Each step starts from the selection the last one left. Row 99 is past the end and clears the
    // selection, which is one change; -1 then finds it cleared already and reports nothing.
    const struct { int row; QString fileName; QString field; int changes; } steps[] = {
        {2, dir + "/Beta.TXT", "Beta.TXT", 1},
        {2, dir + "/Beta.TXT", "Beta.TXT", 0},
        {99, "", "*.*", 1},
        {-1, "", "*.*", 0},
        {0, dir + "/a[1].txt", "a[1].txt", 1},
    };
    for (const auto& s : steps) {
        const int before = changes;
        list.setItemIndex(s.row);
        EXPECT_EQ(list.FileName(), s.fileName) << s.row;
        EXPECT_EQ(edit.text(), s.field) << s.row;
        EXPECT_EQ(changes - before, s.changes) << s.row;
    }

    list.Update();
    EXPECT_EQ(list.ItemIndex(), -1) << "a read leaves nothing selected";
    EXPECT_EQ(edit.text(), "*.*");

    // A file path selects that file in its directory.
    list.setFileName(dir + "/sub.txt/inner.txt");
    EXPECT_EQ(list.Directory(), dir + "/sub.txt");
    EXPECT_EQ(list.FileName(), dir + "/sub.txt/inner.txt");
    EXPECT_EQ(platform::currentDirectory(), dir + "/sub.txt");
    // The directory stays the same here, but the file selected before must not remain selected.
    list.setFileName(dir + "/sub.txt/missing.txt");
    EXPECT_EQ(list.FileName(), "") << "a name not listed selects nothing";
}

TEST_F(FileListTest, MouseAndKeyboardMoveTheSelection)
{
    list.resize(150, 300);
    list.show();
    list.setFileName(dir);
    int doubleClicks = 0;
    list.OnDblClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &list);
        // The name is already selected when the double click is reported, so a handler can use
        // FileName() directly.
        EXPECT_EQ(list.FileName(), dir + "/Gamma.ini") << "the click before selected the name";
        ++doubleClicks;
    };
    changes = 0;
    clickRow(list, 1);
    EXPECT_EQ(list.FileName(), dir + "/alpha.txt");
    EXPECT_EQ(changes, 1);
    clickRow(list, 1);
    EXPECT_EQ(changes, 1) << "clicking the selected name again is no move";

    // The key moves from row 1, which the clicks left current, to row 2.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&list, &down);
    EXPECT_EQ(list.FileName(), dir + "/Beta.TXT");
    EXPECT_EQ(changes, 2);

    doubleClickRow(list, 3);
    EXPECT_EQ(doubleClicks, 1);
    // The double click adds one change, for the move from row 2 to row 3, and none for its second
    // press.
    EXPECT_EQ(changes, 3);
}

TEST_F(FileListTest, ReadsAgainOnlyWhenAskedOrTheDirectoryChanges)
{
    list.setDirectory(dir);
    // Goes into "sub.txt" and out again, so it names the directory already shown and causes no
    // read.
    list.setDirectory(dir + "/./sub.txt/..");
    EXPECT_EQ(changes, 1) << "the same directory spelt otherwise";
    tree.makeFile("zeta.txt", 1);
    // Still the old count, although the file exists: the list does not watch the directory.
    EXPECT_EQ(list.Count(), 6);
    list.Update();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list.Count(), 7);
}

TEST_F(FileListTest, UnreadableDirectoryChangesNothing)
{
    list.setFileName(dir);
    list.setItemIndex(1);
    changes = 0;
    // The three ways to fail: a missing directory, a file in a missing directory, and a path that
    // uses the file "noext" as a directory.
    for (const QString& bad : {dir + "/missing/", dir + "/missing/file.txt", dir + "/noext/file.txt"})
        EXPECT_THROW(list.setFileName(bad), platform::IOError) << bad;
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list.Directory(), dir);
    EXPECT_EQ(list.FileName(), dir + "/alpha.txt");
    EXPECT_EQ(platform::currentDirectory(), dir);

    // The directory vanishes: a read fails and the list keeps what it showed.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    EXPECT_THROW(list.Update(), platform::IOError);
    // The six names read earlier remain, although none of the files exists any more.
    EXPECT_EQ(list.Count(), 6);
}

TEST_F(FileListTest, PathsLongerThan255CharactersStayWhole)
{
    // Ten names of 30 characters with nine slashes between them make 309, so the path passes 300
    // even before the base is added. Each single name stays well below the usual limit of 255
    // bytes.
    QString relative = QStringLiteral("a-rather-long-directory-name-0");
    for (int i = 1; i < 10; ++i)
        relative += QStringLiteral("/a-rather-long-directory-name-%1").arg(i);
    tree.makeFile(relative + "/file.txt", 1);
    const QString deep = tree.path(relative);
    ASSERT_GT(deep.size(), 300);
    list.setFileName(deep + "/file.txt");
    EXPECT_EQ(list.FileName(), deep + "/file.txt");
    EXPECT_EQ(platform::currentDirectory(), deep);
}

TEST_F(FileListTest, ANameCutShortShowsWholeInATooltip)
{
    const QString longName = QStringLiteral("a rather long file name that the narrow list cuts short.txt");
    tree.makeFile(longName, 1);
    // Narrow enough to cut the long name, while "noext" still fits and so needs no tooltip.
    list.resize(113, 200);
    list.show();
    list.setFileName(dir);
    const struct {
        QString name;
        QString tip;   // empty: none
    } cases[] = {{QStringLiteral("noext"), QString()}, {longName, longName}};   // no tip yet for the first
    for (const auto& c : cases) {
        // The row is looked up by name, so the test does not depend on where sorting puts it; -1
        // for a name not found ends the test.
        const int row = static_cast<int>(items().indexOf(c.name));
        ASSERT_GE(row, 0) << c.name;
        // The position is in viewport coordinates and the event goes to the viewport, which is
        // where an item view receives tooltip requests.
        const QPoint at = list.visualRect(list.model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << c.name;
        QToolTip::hideText();
    }
}
