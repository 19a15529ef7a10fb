/*
 * Exercises a directory list that shows the path from the drive root down to the current
 * directory, then that directory's children. The fixture builds a scratch tree and declares a part
 * of it to be a second drive, so that drive changes work without real mounts. Tests move the list
 * by program, mouse or keyboard and watch OnChange, which should fire once for each real change of
 * directory. The drive list and the process's current directory are process-wide, so SetUp sets
 * both before a list is built.
 */
#include "platform/ui/DirectoryListBox.h"
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/FileNames.h"
#include "support/MouseClicks.h"
#include "support/QtPrint.h"
#include "support/ScratchTree.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::DriveInfo;

namespace {

class DirectoryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names are picked for sorting and filtering: "Zed" against "alpha" shows that case is
        // ignored, and ".hidden" must not appear. The plain file and the link added below test
        // that files are left out and links to directories are kept.
        for (const char* d : {"drive/a/b/Zed", "drive/a/b/alpha/deeper", "drive/a/b/.hidden", "drive/other"})
            tree.makeDir(QString::fromLatin1(d));
        tree.makeFile("drive/a/b/file.txt", 0);
        tree.makeLink("drive/a/b/link", "alpha");
        // Drive "d" lies inside "/", so a path under it belongs to both roots and the longer one
        // has to win.
        platform::setDriveListForTests(std::vector<DriveInfo>{{"vda", "/"}, {"d", drive}});
        platform::enterDirectory(base);
    }
    static QStringList items(const TDirectoryListBox& list)
    {
        QStringList result;
        // Puts one space before the name for each level, as stored in the item's first user role.
        // "b" at level 2 becomes "  b", so one string checks both name and depth.
        for (int i = 0; i < list.Count(); ++i)
            result << QStringLiteral("%1%2").arg(QString(list.model()->index(i, 0).data(Qt::UserRole + 1).toInt(), ' '),
                                                 list.Item(i));
        return result;
    }

    ScratchTree tree;
    // Members are initialised in the order declared: the tree must exist before base, and base
    // before drive.
    const QString base = tree.base();
    const QString drive = base + "/drive";
};

} // namespace

TEST_F(DirectoryListTest, ShowsTheChainFromTheDriveRootThenTheSubDirectories)
{
    TDirectoryListBox list;
    EXPECT_EQ(list.Directory(), base) << "starts on the current directory";
    int fired = 0;
    // Assigned after construction, so the list's first read is not counted.
    list.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &list);
        ++fired;
    };
    list.setDirectory(drive + "/a/b");
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(list.Drive(), drive);
    EXPECT_EQ(items(list), (QStringList{drive, " a", "  b", "   alpha", "   link", "   Zed"}));
    EXPECT_EQ(list.ItemPath(1), drive + "/a");
    EXPECT_EQ(list.ItemPath(4), drive + "/a/b/link");
    EXPECT_EQ(list.currentIndex().row(), 2) << "the directory itself is the current item";
    // Icons are compared as rendered images, since two QIcon objects cannot be compared for equal
    // pictures.
    const auto picture = [&](int row) {
        return list.model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    EXPECT_FALSE(picture(0).isNull());
    EXPECT_EQ(picture(0), picture(2)) << "every folder of the chain shows as open";
    EXPECT_EQ(picture(3), picture(5)) << "every sub-directory shows as closed";
    EXPECT_NE(picture(2), picture(3)) << "open and closed folders look different";

    // A trailing slash, a "." step and a way back through ".." all lead to drive/a/b, where the
    // list already is.
    for (const QString& same : {drive + "/a/b/", drive + "/a/./b", drive + "/a/b/alpha/.."})
        list.setDirectory(same);
    EXPECT_EQ(fired, 1) << "the same directory spelt otherwise is no change";

    list.setDirectory(QStringLiteral("/"));
    // What lies under the real root differs between machines, so the test asks just for the root
    // and at least one child.
    ASSERT_GT(list.Count(), 1);
    EXPECT_EQ(list.Item(0), "/");
    EXPECT_EQ(list.Drive(), "/");
    EXPECT_EQ(fired, 2);
}

TEST_F(DirectoryListTest, UnreadableDirectoryChangesNothing)
{
    TDirectoryListBox list;
    list.setDirectory(drive + "/a");
    int fired = 0;
    list.OnChange = [&](QObject*) { ++fired; };
    // One path does not exist and the other is a file. Both must throw before the list alters its
    // directory, its items or its drive.
    for (const QString& bad : {drive + "/missing", drive + "/a/b/file.txt"})
        EXPECT_THROW(list.setDirectory(bad), platform::IOError) << bad;
    EXPECT_EQ(list.Directory(), drive + "/a");
    // The drive, "a" and its one child "b".
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(fired, 0);
}

TEST_F(DirectoryListTest, DoubleClickAndEnterOpenAnItem)
{
    TDirectoryListBox list;
    list.resize(200, 400);
    list.show();
    list.setDirectory(drive + "/a/b");
    QStringList seen;
    list.OnChange = [&](QObject*) { seen << list.Directory(); };

    doubleClickRow(list, 3);  // alpha
    EXPECT_EQ(list.Directory(), drive + "/a/b/alpha");
    EXPECT_EQ(items(list), (QStringList{drive, " a", "  b", "   alpha", "    deeper"}));

    // Row 1 is "a", two levels above the open directory. The key press that follows acts on this
    // selection.
    clickRow(list, 1);  // a single click only selects
    EXPECT_EQ(list.Directory(), drive + "/a/b/alpha");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    EXPECT_EQ(list.Directory(), drive + "/a");

    doubleClickRow(list, 0);
    // Three entries for three openings: the single click added none.
    EXPECT_EQ(seen, (QStringList{drive + "/a/b/alpha", drive + "/a", drive}));
}

TEST_F(DirectoryListTest, AnotherDriveShowsThatDrivesCurrentDirectory)
{
    TDirectoryListBox list;
    QStringList seen;
    list.OnChange = [&](QObject*) { seen << list.Directory(); };

    // The list starts on base, which lies on "/", so this is a real change of drive.
    list.setDrive(drive);
    EXPECT_EQ(list.Directory(), drive) << "never entered: its root";
    list.setDrive(drive + "/other");  // a path on the same drive is the same drive
    EXPECT_EQ(seen.size(), 1);

    // Entering drive/a/b and then base leaves a remembered directory on the scratch drive, while
    // the process itself stands on "/". Each drive can then be checked for its own directory.
    platform::enterDirectory(drive + "/a/b");
    platform::enterDirectory(base);
    list.setDrive(QStringLiteral("/"));
    EXPECT_EQ(list.Directory(), base) << "the process's current directory lies on that drive";
    list.setDrive(drive);
    EXPECT_EQ(list.Directory(), drive + "/a/b") << "the directory last entered on it";
    EXPECT_EQ(seen, (QStringList{drive, base, drive + "/a/b"}));
}

TEST_F(DirectoryListTest, UpdateReadsTheSubDirectoriesAgain)
{
    TDirectoryListBox list;
    list.setDirectory(drive);
    EXPECT_EQ(list.Count(), 3);
    ASSERT_TRUE(QDir(drive).mkdir("new"));
    // The new directory is not expected to show by itself; this call reads the children again.
    list.Update();
    EXPECT_EQ(items(list), (QStringList{drive, " a", " new", " other"}));
}

TEST_F(DirectoryListTest, ADirectoryWhoseNameDoesNotDecodeIsShownAndOpenedByItsBytes)
{
    // The bytes E9 and E0 placed like this are not valid UTF-8, so the path is built as bytes and
    // never goes through an ordinary string conversion.
    const QByteArray bytes = platform::encodeFileName(drive) + "/d\xE9j\xE0";
    ASSERT_EQ(::mkdir(bytes.constData(), 0755), 0);
    TDirectoryListBox list;
    list.setDirectory(drive);
    ASSERT_EQ(items(list), (QStringList{drive, " a", " " + platform::decodeFileName("d\xE9j\xE0"), " other"}));
    // The display text differs from Item(): the view gets readable escapes, while Item() keeps the
    // decoded name that can be turned back into the same bytes.
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), "d\\xE9j\\xE0") << "its bytes shown visibly";
    list.OpenItem(2);
    EXPECT_EQ(platform::encodeFileName(list.Directory()), bytes) << "read by its very bytes";
    EXPECT_EQ(list.Count(), 2) << "the drive and it, nothing under it";
    ::rmdir(bytes.constData());
}
