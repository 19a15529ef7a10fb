/*
 * Exercises moving files to the trash on real directories: how paths are encoded, which trash is
 * chosen, and what is left behind after a failure. Most tests go in two steps: trashFor or
 * topdirTrash picks a trash directory or reports that there is none, then moveToTrash moves the
 * file there and returns where the file and its info file ended up. HOME and XDG_DATA_HOME point
 * into a scratch directory, so the home trash lies beside the files that are trashed.
 */
#include "platform/os/Trash.h"
#include "platform/core/Error.h"
#include "support/EnvSetting.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p)
{
    return ScratchDir::readPath(p);
}

// Uses lstat, so a link is described itself and not its target. A failure is recorded, but the
// calling test goes on.
struct stat linkStat(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// A home of its own for each test, whose trash is on the scratch directory's file system.
class TrashTest : public ::testing::Test {
protected:
    // By bytes: the scratch directory's own removal goes by text, and misses names that are none.
    void TearDown() override { fs::remove_all(dir.path("home")); }

    fs::path homeTrash() const { return dir.path("home/.local/share/Trash"); }

    // Must stay ahead of the two settings below: members are initialised in order of declaration,
    // and both values are made from its path. Destruction runs the other way, so the settings go
    // before the directory does.
    ScratchDir dir;
    EnvSetting home{"HOME", QByteArray::fromStdString(dir.path("home").string())};
    EnvSetting dataHome{"XDG_DATA_HOME", QByteArray::fromStdString(dir.path("home/.local/share").string())};
};

// Runs a trash-cli command with the test's home; its output.
QString trashCli(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives a command that reads answers an end of input; otherwise it could
    // wait until the ten seconds below are over.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10000)) << program;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(TrashInfoPath, PercentEncodesAllButWhatAUrlKeeps)
{
    struct Case { std::string path; std::string encoded; };
    // The percent sign is encoded too: a%41 becomes a%2541, which decodes back to a%41 and not to
    // aA. Encoding goes byte by byte, so the two UTF-8 bytes of an accented e give %C3%A9, and
    // bytes that are no text at all still have a form. Slashes stay, and a relative path stays
    // relative.
    const Case cases[] = {
        {"/home/u/a%41 b.txt", "/home/u/a%2541%20b.txt"},
        {"/x/-_.!~*'()az09AZ", "/x/-_.!~*'()az09AZ"},
        {"/x/\xff\xfe.bin", "/x/%FF%FE.bin"},
        {"/x/caf\xc3\xa9#?&=+,;:@$[]", "/x/caf%C3%A9%23%3F%26%3D%2B%2C%3B%3A%40%24%5B%5D"},
        {"rel/dir/f\nx", "rel/dir/f%0Ax"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::trashInfoPath(c.path), c.encoded) << c.path;
}

TEST_F(TrashTest, HomeTrashTakesAnyNameByRenameWithAnInfoFileEach)
{
    // plain.txt stands here twice: the first is already moved away when the second is written, so
    // the names collide only inside the trash.
    const std::string names[] = {"a%41 b.txt", "plain.txt", "plain.txt", "no text \xff.bin", ".hidden"};
    std::vector<std::string> inTrash;
    for (const std::string& name : names) {
        const fs::path file = dir.write("docs/" + name, "content of " + name);
        // A rename within one file system keeps the inode number, while a copy would get another,
        // so the number is taken before the move and compared after it.
        const ino_t inode = linkStat(file).st_ino;
        const auto trash = platform::trashFor(file, platform::MakeTrash::Yes);
        // The answer holds either a trash directory or a text saying why there is none; std::get
        // throws on the wrong one, so the kind is asserted first.
        ASSERT_TRUE(std::holds_alternative<platform::TrashDir>(trash)) << name;
        const platform::TrashDir& where = std::get<platform::TrashDir>(trash);
        EXPECT_EQ(where.root, homeTrash());
        EXPECT_TRUE(where.topdir.empty());

        const platform::Trashed trashed = platform::moveToTrash(file, where);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << name;
        EXPECT_EQ(linkStat(trashed.file).st_ino, inode) << name << ": renamed, not copied";
        EXPECT_EQ(readAll(trashed.file), "content of " + name);
        // The info file is named after the name taken in the trash, not the original one: the
        // second plain.txt gets plain.2.txt.trashinfo, while its Path line still ends in
        // plain.txt.
        EXPECT_EQ(trashed.infoFile, homeTrash() / "info" / (trashed.file.filename().string() + ".trashinfo"));
        // The mask drops the file type and keeps the permission bits along with setuid, setgid and
        // sticky.
        EXPECT_EQ(linkStat(trashed.infoFile).st_mode & 07777, 0600u);
        const std::string info = readAll(trashed.infoFile);
        const std::string expectedStart = "[Trash Info]\nPath=" + platform::trashInfoPath(dir.path("docs/" + name).string()) + "\nDeletionDate=";
        EXPECT_EQ(info.substr(0, expectedStart.size()), expectedStart) << info;
        // The time of deletion varies from run to run, so only its form is checked, and that
        // nothing follows its line.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\n$"))
                        .match(QString::fromStdString(info.substr(expectedStart.size()))).hasMatch()) << info;
        inTrash.push_back(trashed.file.filename().string());
    }
    // The number that makes a name unique goes before the extension and starts at 2.
    EXPECT_EQ(inTrash, (std::vector<std::string>{"a%41 b.txt", "plain.txt", "plain.2.txt", "no text \xff.bin", ".hidden"}));
    for (const char* sub : {"", "/files", "/info"})
        EXPECT_EQ(linkStat(homeTrash().string() + sub).st_mode & 07777, 0700u) << sub;

    // A file left in files/ without its info file is never replaced.
    dir.write("home/.local/share/Trash/files/stray.txt", "stray");
    const fs::path file = dir.write("docs/stray.txt", "new");
    // A home trash is given by an empty topdir, as trashFor returned it above, so the directory
    // can be put together by hand here.
    const platform::Trashed trashed = platform::moveToTrash(file, platform::TrashDir{homeTrash(), {}});
    EXPECT_EQ(trashed.file.filename(), "stray.2.txt");
    EXPECT_EQ(readAll(homeTrash() / "files/stray.txt"), "stray");
    EXPECT_FALSE(fs::exists(homeTrash() / "info/stray.txt.trashinfo")) << "the claimed name's info file went again";
}

TEST_F(TrashTest, TrashCliListsAndRestoresWhatWasTrashed)
{
    const std::string content = patternBytes(5000);
    const fs::path file = dir.write("docs/a%41 b.txt", content);
    const auto trash = platform::trashFor(file, platform::MakeTrash::Yes);
    ASSERT_TRUE(std::holds_alternative<platform::TrashDir>(trash));
    platform::moveToTrash(file, std::get<platform::TrashDir>(trash));

    // "<date> <time> <original path>": the name as it was, not decoded twice.
    // Other trashes of the machine may list files too: only the lines of this test count.
    QStringList ours;
    for (const QString& line : trashCli(QStringLiteral("trash-list"), {}).split(QLatin1Char('\n')))
        if (line.contains(QString::fromStdString(dir.root().string())))
            ours << line;
    ASSERT_EQ(ours.size(), 1) << ours.join(QLatin1Char('\n'));
    EXPECT_TRUE(ours[0].endsWith(QStringLiteral(" ") + QString::fromStdString(file.string()))) << ours[0];

    // trash-restore lists what was trashed from the given directory and asks for a number. Just
    // one file was, so the answer 0 picks it.
    trashCli(QStringLiteral("trash-restore"), {QString::fromStdString(dir.path("docs").string())}, "0\n");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(readAll(file) == content);
    // Restoring must take away both halves, the file and its info file; a leftover of either would
    // show here.
    EXPECT_TRUE(fs::is_empty(homeTrash() / "files"));
    EXPECT_TRUE(fs::is_empty(homeTrash() / "info"));
}

TEST_F(TrashTest, TopdirTrashChecksTheSharedTrashBeforeUsingIt)
{
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::optional<std::string> root;  // relative to the top directory; nothing: no trash
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, ".Trash-" + uid},
        {"shared trash with the sticky bit",
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             // The leading 1 is the sticky bit. The mode is set in a call of its own because the
             // umask cuts the mode a new directory gets.
             fs::permissions(top / ".Trash", fs::perms(01777));
         },
         ".Trash/" + uid},
        {"shared trash without the sticky bit",
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             fs::permissions(top / ".Trash", fs::perms(0777));
         },
         ".Trash-" + uid},
        {"shared trash is a link to a sticky directory",
         [](const fs::path& top) {
             fs::create_directory(top / "elsewhere");
             fs::permissions(top / "elsewhere", fs::perms(01777));
             // The link's text is resolved from the directory that holds it, so it leads to
             // top/elsewhere. That target has the sticky bit, so a check that followed the link
             // would wrongly accept the shared trash.
             fs::create_directory_symlink("elsewhere", top / ".Trash");
         },
         ".Trash-" + uid},
        {"own trash is a link", [&](const fs::path& top) {
             fs::create_directory(top / "elsewhere");
             // With no shared trash there is nothing else to fall back on, so a link in the place
             // of the user's own trash leaves no trash at all.
             fs::create_directory_symlink("elsewhere", top / (".Trash-" + uid));
         },
         std::nullopt},
        {"own trash is a file", [&](const fs::path& top) { std::ofstream(top / (".Trash-" + uid)) << "x"; }, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a top directory of its own, so what one case makes cannot sway the next.
        const fs::path top = dir.path("top" + std::to_string(n++));
        fs::create_directories(top);
        c.prepare(top);
        const auto before = dir.names(top.filename().string());
        // Asked with MakeTrash::No first, while the directory is still as prepared. The answer
        // must already agree with what MakeTrash::Yes gives below, although nothing may be created
        // for it.
        EXPECT_EQ(platform::topdirTrash(top, platform::MakeTrash::No).has_value(), c.root.has_value()) << c.what;
        EXPECT_EQ(dir.names(top.filename().string()), before) << c.what << ": asking makes nothing";

        const std::optional<platform::TrashDir> trash = platform::topdirTrash(top, platform::MakeTrash::Yes);
        ASSERT_EQ(trash.has_value(), c.root.has_value()) << c.what;
        if (!trash)
            continue;
        EXPECT_EQ(trash->root, top / *c.root) << c.what;
        EXPECT_EQ(trash->topdir, top) << c.what;
        EXPECT_EQ(linkStat(trash->root).st_mode & 07777, 0700u) << c.what;
        // Paths in a top directory's trash are relative to it.
        const fs::path file = dir.write(top.filename().string() + "/sub/f 1.txt", "f");
        const platform::Trashed trashed = platform::moveToTrash(file, *trash);
        EXPECT_EQ(trashed.file, trash->root / "files/f 1.txt") << c.what;
        // The file is top/sub/f 1.txt, so the path written is sub/f%201.txt, without the top
        // directory.
        const std::string expected = "[Trash Info]\nPath=sub/f%201.txt\nDeletionDate=";
        EXPECT_EQ(readAll(trashed.infoFile).substr(0, expected.size()), expected) << c.what;
    }
}

TEST_F(TrashTest, NoTrashIsSaidAndAFailedMoveLeavesNothing)
{
    // The home trash's place is taken by a file.
    dir.write("home/.local/share", "not a directory");
    const fs::path file = dir.write("docs/f.txt", "f");
    // Both ways of asking must find the obstacle: the file standing at .local/share keeps Trash
    // from being made below it.
    for (const auto make : {platform::MakeTrash::No, platform::MakeTrash::Yes}) {
        const auto trash = platform::trashFor(file, make);
        ASSERT_TRUE(std::holds_alternative<QString>(trash));
        EXPECT_TRUE(std::get<QString>(trash).startsWith(
            QStringLiteral("the trash in %1 cannot be made: ").arg(QString::fromStdString(homeTrash().string()))))
            << std::get<QString>(trash);
    }

    // A file that is gone: the info file claimed for it goes again.
    fs::remove(dir.path("home/.local/share"));
    // The choice of a trash succeeds for a file that does not exist, so the error has to come from
    // moveToTrash, after it has claimed a name.
    const auto trash = platform::trashFor(dir.path("docs/missing.txt"), platform::MakeTrash::Yes);
    ASSERT_TRUE(std::holds_alternative<platform::TrashDir>(trash));
    try {
        platform::moveToTrash(dir.path("docs/missing.txt"), std::get<platform::TrashDir>(trash));
        ADD_FAILURE() << "moved a file that is not there";
    } catch (const platform::IOError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot move %1 to the trash: No such file or directory")
                                   .arg(QString::fromStdString(dir.path("docs/missing.txt").string())));
    }
    EXPECT_TRUE(fs::is_empty(homeTrash() / "info"));
    EXPECT_TRUE(fs::is_empty(homeTrash() / "files"));
}
