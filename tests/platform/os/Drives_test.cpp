/*
 * Checks how the list of drives is built from a mount table, how a path is matched to its drive,
 * and how the current directory is changed and remembered for each drive. Parsing is tested on
 * tables written here, the live list in a forked child that mounts and unmounts a tmpfs, and the
 * matching on lists set through setDriveListForTests. Current directory and drive list belong to
 * the whole process, so one test's changes would reach the next if they were not undone.
 */
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "support/QtPrint.h"
#include "support/ScratchTree.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::DriveInfo;

inline void PrintTo(const DriveInfo& d, std::ostream* os) { *os << '{' << d.name << ", " << d.root << '}'; }

namespace {

// Restores the current directory and the system's drive list after each test.
class DrivesTest : public ::testing::Test {
protected:
    // Must stay ahead of base: members are initialised in the order of declaration, and base is
    // read from the tree.
    ScratchTree tree;
    const QString base = tree.base();
};

} // namespace

TEST_F(DrivesTest, MountTableGivesRealDevicesOnDirectoriesRootFirst)
{
    for (const char* d : {"usb", "my disk", "snap", "iso", "ram"})
        tree.makeDir(QString::fromLatin1(d));
    tree.makeFile(QStringLiteral("hosts"), 3);
    const std::string b = base.toStdString();
    // The rows left out are those whose source is no device path (proc, tmpfs), the squashfs
    // image, the mount on a plain file (hosts), the mount point that does not exist (gone) and the
    // line without fields. The table holds \040, the octal escape for a space, which has to come
    // back as "my disk".
    const std::string table =
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 " + b + "/usb vfat rw 0 0\n"
        "/dev/vda / ext4 rw 0 0\n"
        "/dev/sdc1 " + b + "/my\\040disk ext4 rw 0 0\n"
        "/dev/loop3 " + b + "/snap squashfs ro 0 0\n"
        "/dev/loop4 " + b + "/iso iso9660 ro 0 0\n"
        "tmpfs " + b + "/ram tmpfs rw 0 0\n"
        "/dev/vda " + b + "/hosts ext4 rw 0 0\n"
        "/dev/sdd1 " + b + "/usb ext4 rw 0 0\n"
        "/dev/sde1 " + b + "/gone ext4 rw 0 0\n"
        "garbage\n";
    // The order of the table is not kept: vda stands in the third row and comes first here.
    const std::vector<DriveInfo> expected = {
        {"vda", "/"},
        {"loop4", base + "/iso"},
        {"sdc1", base + "/my disk"},
        {"sdd1", base + "/usb"},  // the later mount on the same point hides sdb1
    };
    EXPECT_EQ(platform::drivesFromMountTable(table), expected);

    // The root file system is always there and first, whatever its device.
    EXPECT_EQ(platform::drivesFromMountTable("overlay / overlay rw 0 0\n/dev/sdb1 " + b + "/usb vfat rw 0 0\n"),
              (std::vector<DriveInfo>{{"overlay", "/"}, {"sdb1", base + "/usb"}}));
    // With no row for the root, an entry named "root" is supplied, so the list is not empty even
    // then.
    EXPECT_EQ(platform::drivesFromMountTable(""), (std::vector<DriveInfo>{{"root", "/"}}));
}

TEST_F(DrivesTest, SystemListStartsWithTheRootFileSystem)
{
    const std::vector<DriveInfo> all = platform::drives();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().root, "/");
    EXPECT_FALSE(all.front().name.isEmpty());
}

// The system's list follows mounts made after it was first read. In a child of its own with a
// mount namespace of its own, where an ordinary user may mount.
TEST_F(DrivesTest, SystemListFollowsMountsAndUnmounts)
{
    tree.makeDir(QStringLiteral("mounted"));
    const QString point = base + QStringLiteral("/mounted");
    const QByteArray pointName = QFile::encodeName(point);
    const auto listed = [&point] {
        const std::vector<DriveInfo> all = platform::drives();
        return std::any_of(all.begin(), all.end(), [&point](const DriveInfo& d) { return d.root == point; });
    };
    // The child leaves through _exit at every point, so it neither flushes output buffered by the
    // parent a second time nor runs the destructor of the tree, which the parent still uses.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new user namespace gives the child the right to mount inside its own mount
        // namespace. Making all mounts private then keeps what it mounts from spreading back to
        // the system.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        const bool before = listed();
        // A tmpfs shows the source it is given: here a device name, as a real drive has.
        if (mount("/dev/quorvel-test", pointName.constData(), "tmpfs", 0, nullptr) != 0)
            _exit(78);
        const bool whileMounted = listed();
        if (umount(pointName.constData()) != 0)
            _exit(78);
        const bool after = listed();
        // Each bit stands for one wrong finding, so 0 is success and 6 would mean missing while
        // mounted and still listed afterwards. The sum stays below 8, clear of 77 and 78.
        _exit((before ? 1 : 0) | (whileMounted ? 0 : 2) | (after ? 4 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace of its own for an ordinary user here";
    // Has to come before the bits are read: 78 has the bits 2 and 4 set and would pass for two
    // wrong findings.
    ASSERT_NE(WEXITSTATUS(status), 78) << "the mount failed";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "listed before the mount";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "not listed while mounted";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "still listed after the unmount";
}

TEST_F(DrivesTest, DriveOfAPathIsTheLongestRootHoldingIt)
{
    // The roots overlap on purpose: "/media/usb" is also the beginning of the text "/media/usb2",
    // so a match must end at a separator, and "/media/usbx" falls back to "/".
    platform::setDriveListForTests(std::vector<DriveInfo>{
        {"r", "/"}, {"u", "/media/usb"}, {"u2", "/media/usb2"}, {"n", "/media/usb/inner"}});
    // Dots are resolved before the match: "/media/usb/inner/../x" is "/media/usb/x" and so belongs
    // to usb, not to inner.
    const struct { const char* path; const char* root; } cases[] = {
        {"/media/usb", "/media/usb"},
        {"/media/usb/a/b", "/media/usb"},
        {"/media/usb2", "/media/usb2"},
        {"/media/usbx", "/"},
        {"/media/usb/inner/x", "/media/usb/inner"},
        {"/media/usb/inner/../x", "/media/usb"},
        {"/media/usb/../usb2/a/", "/media/usb2"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::driveOf(QString::fromLatin1(c.path)).root, QString::fromLatin1(c.root)) << c.path;

    platform::setDriveListForTests(std::vector<DriveInfo>{{"u", "/media/usb"}});
    EXPECT_EQ(platform::driveOf(QStringLiteral("/etc")).root, "/media/usb") << "the first drive when none holds it";
}

TEST_F(DrivesTest, CapacityAndFreeSpace)
{
    const qint64 size = platform::diskSize(base);
    const qint64 free = platform::diskFree(base);
    EXPECT_GT(size, 0);
    EXPECT_GE(free, 0);
    EXPECT_LE(free, size);
    // Failure is -1, which leaves 0 as a true answer for a full disk.
    EXPECT_EQ(platform::diskSize(base + "/missing"), -1);
    EXPECT_EQ(platform::diskFree(base + "/missing"), -1);
}

TEST_F(DrivesTest, EnteringDirectories)
{
    tree.makeDir(QStringLiteral("sub"));
    tree.makeFile(QStringLiteral("file"), 1);
    platform::enterDirectory(base + "/sub");
    EXPECT_EQ(platform::currentDirectory(), base + "/sub");
    platform::enterDirectory(QStringLiteral(".."));
    EXPECT_EQ(platform::currentDirectory(), base) << "relative paths resolve against the current directory";

    const struct { const char* name; int code; } failures[] = {{"missing", ENOENT}, {"file", ENOTDIR}};
    for (const auto& f : failures) {
        const QString path = base + QLatin1Char('/') + QLatin1String(f.name);
        try {
            platform::enterDirectory(path);
            ADD_FAILURE() << f.name << " was entered";
        } catch (const platform::IOError& e) {
            EXPECT_EQ(e.code(), f.code) << f.name;
            EXPECT_TRUE(e.message().contains(path)) << e.message();
        }
        EXPECT_EQ(platform::currentDirectory(), base) << "a failure leaves the current directory";
    }
}

TEST_F(DrivesTest, PathsLongerThan255CharactersStayWhole)
{
    // Ten pieces of 29 characters and two of 30, less the leading slash, give 349 characters,
    // while each single name stays far below the usual limit of 255 bytes.
    QString relative;
    for (int i = 0; i < 12; ++i)
        relative += QStringLiteral("/directory-with-a-long-name-%1").arg(i);
    relative.remove(0, 1);
    tree.makeDir(relative);
    tree.makeFile(relative + "/data.bin", 4321);
    const QString deep = base + QLatin1Char('/') + relative;
    ASSERT_GT(deep.size(), 300);
    platform::enterDirectory(deep);
    EXPECT_EQ(platform::currentDirectory(), deep);
    EXPECT_EQ(platform::fileSize(deep + "/data.bin"), 4321);
    EXPECT_EQ(platform::fileSize(QStringLiteral("data.bin")), 4321);
    // A missing file gives 0, the same as an empty one, so the size alone does not tell whether a
    // file is there.
    EXPECT_EQ(platform::fileSize(QStringLiteral("missing.bin")), 0);
}

TEST_F(DrivesTest, EachDriveKeepsTheDirectoryLastEnteredOnIt)
{
    tree.makeDir(QStringLiteral("drive/sub"));
    const QString drive = base + "/drive";
    // The second drive lies inside the first, so entering its directory must be booked on the
    // longer root and not on "/".
    platform::setDriveListForTests(std::vector<DriveInfo>{{"r", "/"}, {"d", drive}});
    EXPECT_EQ(platform::driveDirectory(drive), drive) << "never entered: its root";
    platform::enterDirectory(drive + "/sub");
    EXPECT_EQ(platform::driveDirectory(drive), drive + "/sub");
    platform::enterDirectory(base);
    EXPECT_EQ(platform::driveDirectory(drive), drive + "/sub") << "remembered after leaving the drive";
    EXPECT_EQ(platform::driveDirectory(QStringLiteral("/")), base) << "the process's own on its drive";
}

TEST(PathParts, AbsoluteAndDirectoryParts)
{
    // absolutePath resolves dots and doubled slashes and stops at the root, so "/../../etc" is
    // "/etc". directoryPart only cuts behind the last slash and keeps what precedes it as written.
    const struct { const char* path; const char* absolute; const char* directory; } cases[] = {
        {"/a/b/c.txt", "/a/b/c.txt", "/a/b/"},
        {"/a//b/./c/../d/", "/a/b/d", "/a//b/./c/../d/"},
        {"/", "/", "/"},
        {"/x", "/x", "/"},
        {"/..", "/", "/"},
        {"/../../etc", "/etc", "/../../"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::absolutePath(QString::fromLatin1(c.path)), QString::fromLatin1(c.absolute)) << c.path;
        EXPECT_EQ(platform::directoryPart(QString::fromLatin1(c.path)), QString::fromLatin1(c.directory)) << c.path;
    }
    EXPECT_EQ(platform::directoryPart(QStringLiteral("name.txt")), "");
}
