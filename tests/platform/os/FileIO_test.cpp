/*
 * Tests reading, replacing and deleting against real files. A BufferedReader hands out content in
 * blocks; a ReplacementFile takes writes for a target, makes them count on commit, and when
 * dropped without one leaves the target as it was. An ordinary target is replaced by rename and
 * gets a new inode, while one with a second name, an owner the user cannot give or an unwritable
 * directory is rewritten in place, with a copy of the earlier content kept meanwhile. Failures are
 * brought about by size limits, permissions and killed children.
 */
#include "platform/core/Error.h"
#include "platform/os/FileIO.h"
#include "support/QtPrint.h"
#include "support/FileSizeLimit.h"
#include "support/KilledChild.h"
#include "support/ScratchDir.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>
#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using platform::BufferedReader;
using platform::ReplacementFile;
using Sync = platform::ReplacementFile::Sync;

namespace {

mode_t permissions(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type and keeps set-user-ID, set-group-ID and sticky bits beside the
    // nine permission bits.
    return st.st_mode & 07777;
}

// Root may write anything: checks of what a user may not do run as nobody when the tests run
// as root, and as the user running them otherwise.
bool runAsRoot()
{
    return ::geteuid() == 0;
}

// Gives p to the user the checks run as: nobody under root; as a user, p is the user's already.
bool giveToTheUser(const fs::path& p)
{
    return !runAsRoot() || ::chown(p.c_str(), 65534, 65534) == 0;
}

// Runs fn in a child process as that user; its exit status.
template <typename Fn>
int asTheUser(Fn fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first and the user last, since after setuid the process may no longer change
        // its groups. Statuses 99 (identity not taken) and 98 (child did not exit by itself) are
        // reserved, so fn must return other values. A test failure recorded inside fn stays in the
        // child; only the status reaches the parent.
        if (runAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

} // namespace

TEST(FileIO, SameFileComparesDeviceAndInode)
{
    ScratchDir dir;
    dir.write("a.txt", "one");
    // Needs a file system that tells letter case apart; elsewhere this would write over a.txt.
    dir.write("A.txt", "two");
    dir.write("sub/b.txt", "three");
    fs::create_hard_link(dir.path("a.txt"), dir.path("hard"));
    fs::create_symlink(dir.path("a.txt"), dir.path("soft"));
    fs::create_symlink(dir.path("gone"), dir.path("dangling"));

    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"a.txt", "a.txt", true},
        {"a.txt", "hard", true},
        {"a.txt", "soft", true},
        {"a.txt", "sub/../a.txt", true},
        {"a.txt", "A.txt", false},       // letter case tells files apart
        {"a.txt", "sub/b.txt", false},
        {"a.txt", "missing", false},
        {"missing", "missing", false},   // nothing there is no file
        {"dangling", "dangling", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::sameFile(dir.path(c.a), dir.path(c.b)), c.same) << c.a << " vs " << c.b;
}

TEST(FileIO, DeleteFileReportsWhetherTheFileWent)
{
    ScratchDir dir;
    dir.write("x", "1");
    fs::create_directory(dir.path("d"));
    EXPECT_TRUE(platform::deleteFile(dir.path("x")));
    EXPECT_FALSE(fs::exists(dir.path("x")));
    EXPECT_FALSE(platform::deleteFile(dir.path("x")));
    EXPECT_FALSE(platform::deleteFile(dir.path("d")));
    EXPECT_TRUE(fs::is_directory(dir.path("d")));
}

TEST(FileIO, ReaderReturnsTheFileWhateverTheRequestSize)
{
    ScratchDir dir;
    // Sizes around the buffer's, so that requests straddle refills.
    const std::string content = patternBytes(3 * platform::fileBufferSize + 17);
    const fs::path p = dir.write("src", content);
    for (const std::size_t request : {std::size_t{1}, std::size_t{2048}, std::size_t{3000},
                                      platform::fileBufferSize - 1, platform::fileBufferSize,
                                      platform::fileBufferSize + 1, std::size_t{1} << 20}) {
        // A new reader for each request size, so every round starts at the first byte.
        BufferedReader reader(p);
        EXPECT_EQ(reader.size(), static_cast<std::int64_t>(content.size()));
        std::vector<char> block(request);
        std::string got;
        // Zero ends the loop, so a reader that returned 0 before the end would show up as a short
        // result below.
        while (const std::size_t n = reader.read(block))
            got.append(block.data(), n);
        EXPECT_EQ(got.size(), content.size()) << "request " << request;
        EXPECT_TRUE(got == content) << "request " << request;
        EXPECT_EQ(reader.read(block), 0u) << "stays at the end, request " << request;
    }
}

TEST(FileIO, ReaderRefusesWhatIsNotAReadableRegularFile)
{
    ScratchDir dir;
    fs::create_directory(dir.path("d"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);  // must not hang the open
    struct Case { const char* name; int error; };
    // The constructor itself has to throw, before anything is read, and its message must name the
    // file.
    for (const Case c : {Case{"missing", ENOENT}, Case{"d", EISDIR}, Case{"fifo", EINVAL}}) {
        try {
            BufferedReader reader(dir.path(c.name));
            ADD_FAILURE() << c.name << " opened";
        } catch (const platform::IOError& e) {
            EXPECT_EQ(e.code(), c.error) << c.name;
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.name))) << e.message().toStdString();
        }
    }
}

TEST(FileIO, ReplacementAppearsOnlyOnCommit)
{
    ScratchDir dir;
    dir.write("t", "earlier content, longer than the new one");
    const std::string content = patternBytes(2 * platform::fileBufferSize + 5);
    {
        ReplacementFile out(dir.path("t"), Sync::No);
        // Chunks below, at and above the buffer size.
        std::size_t at = 0;
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2048}, platform::fileBufferSize,
                                        platform::fileBufferSize + 3}) {
            out.write(std::span<const char>(content.data() + at, std::min(chunk, content.size() - at)));
            // The last chunk is cut to what is left. With a buffer of B bytes, larger than 2044, 1
            // + 2048 + B are written before it, so B - 2044 remain of the 2B + 5 and at ends
            // exactly at the content's size.
            at += std::min(chunk, content.size() - at);
        }
        ASSERT_EQ(at, content.size());
        EXPECT_EQ(dir.read("t"), "earlier content, longer than the new one");
        std::set<std::string> names{"t"};
        // An empty name means that the temporary file has no directory entry, and then only t may
        // be seen; otherwise its name is the one extra entry allowed.
        if (!out.temporaryName().empty())
            names.insert(out.temporaryName());
        EXPECT_EQ(dir.names(), names);
        out.commit();
    }
    EXPECT_TRUE(dir.read("t") == content);
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
}

TEST(FileIO, ReplacementWrittenInPiecesIsWhole)
{
    // Many times the write buffer, in pieces; the target keeps its old content until the commit.
    ScratchDir dir;
    dir.write("t", "earlier");
    const std::string content = patternBytes((40 << 20) + 3);
    {
        ReplacementFile out(dir.path("t"), Sync::BeforeRename);
        // Forty pieces of 1 MiB and a last one of 3 bytes.
        for (std::size_t at = 0; at < content.size(); at += 1 << 20)
            out.write(std::span<const char>(content.data() + at, std::min<std::size_t>(1 << 20, content.size() - at)));
        EXPECT_EQ(dir.read("t"), "earlier");
        out.commit();
    }
    EXPECT_TRUE(dir.read("t") == content);
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
}

TEST(FileIO, ReplacementCopiesFromAReaderWhereItsReadsStopped)
{
    // Reads and writes of a few bytes around the copies: nothing buffered on either side is
    // lost or put out of order. Within one file system, across to another (tmpfs), and from
    // a file whose size the kernel does not tell (/proc).
    ScratchDir dir;
    const std::string content = patternBytes((3 << 20) + 5);
    const fs::path source = dir.write("s", content);
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/quorvel-XXXXXX"));
    std::vector<fs::path> targets = {dir.path("t")};
    // Where no directory can be made on /dev/shm, the copy across file systems is left out instead
    // of failing the test.
    if (elsewhere.isValid())
        targets.push_back(fs::path(elsewhere.path().toStdString()) / "t");
    for (const fs::path& target : targets) {
        BufferedReader in(source);
        ReplacementFile out(target, Sync::No);
        std::vector<char> head(10);
        // A buffering reader may have fetched more than these ten bytes. The copy must begin at
        // byte 10, where the caller's reading stopped, and not where the descriptor stands.
        ASSERT_EQ(in.read(head), 10u);
        out.write(std::span<const char>(head.data(), head.size()));
        out.write(std::span<const char>("", 0));
        std::size_t copied = 10;
        std::size_t n = 0;
        // One call may move less than 1 MiB, and only 0 means the end, so progress is added up
        // from the returned counts, starting with the ten bytes of the head.
        while ((n = out.copyFrom(in, 1 << 20)) != 0) {
            EXPECT_LE(n, std::size_t{1} << 20) << target;
            copied += n;
        }
        EXPECT_EQ(copied, content.size()) << target;
        EXPECT_EQ(out.copyFrom(in, 1 << 20), 0u) << "stays at the end: " << target;
        out.commit();
        EXPECT_TRUE(ScratchDir::readPath(target) == content) << target;
    }

    std::string cmdline;
    {
        QFile self(QStringLiteral("/proc/self/cmdline"));
        ASSERT_TRUE(self.open(QIODevice::ReadOnly));
        cmdline = self.readAll().toStdString();
    }
    ASSERT_FALSE(cmdline.empty());
    BufferedReader in("/proc/self/cmdline");
    // The reported size is 0 although there is content, so the loop below must go by what the
    // reads deliver; a copy trusting the size would produce an empty file.
    EXPECT_EQ(in.size(), 0);
    ReplacementFile out(dir.path("cmdline"), Sync::No);
    while (out.copyFrom(in, 1 << 20) != 0) {
    }
    out.commit();
    EXPECT_EQ(dir.read("cmdline"), cmdline);
}

TEST(FileIO, ReplacementNotCommittedLeavesNoTrace)
{
    ScratchDir dir;
    dir.write("old", "kept");
    for (const char* name : {"old", "new"}) {
        {
            // The scope closes without a commit, so the destructor has done its work by the time
            // the directory is examined. "old" has a file to preserve, "new" must not come into
            // being.
            ReplacementFile out(dir.path(name), Sync::No);
            out.write(std::span<const char>("partial", 7));
        }
        EXPECT_EQ(dir.names(), std::set<std::string>{"old"}) << name;
        EXPECT_EQ(dir.read("old"), "kept") << name;
    }
}

TEST(FileIO, ReplacementPermissions)
{
    ScratchDir dir;
    // The mask can only be learned by setting another one, so it is put back at once. It belongs
    // to the whole process: a file created by another thread in between would get wider
    // permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    {
        ReplacementFile out(dir.path("new"), Sync::No);
        out.commit();
    }
    // With a mask of 022 this is 0644, what an ordinary newly created file gets.
    EXPECT_EQ(permissions(dir.path("new")), 0666 & ~mask);

    dir.write("existing", "x");
    fs::permissions(dir.path("existing"), fs::perms(0640));
    {
        ReplacementFile out(dir.path("existing"), Sync::No);
        out.write(std::span<const char>("y", 1));
        out.commit();
    }
    // The existing file's mode is carried over as it is, whatever the umask.
    EXPECT_EQ(permissions(dir.path("existing")), 0640u);
    EXPECT_EQ(dir.read("existing"), "y");
}

TEST(FileIO, ReplacementWritesThroughLinksAndKeepsThem)
{
    // "link" leads to "real/file" through the links; a target starting with '/' is made
    // absolute, any other is relative to the link's directory.
    struct Link { const char* name; const char* to; };
    struct Case { const char* what; std::vector<Link> links; bool fileExists; };
    const Case cases[] = {
        {"to a file", {{"link", "/real/file"}}, true},
        {"dangling", {{"link", "/real/file"}}, false},
        {"relative, through another link", {{"link", "hop"}, {"hop", "real/file"}}, true},
        {"relative, dangling, through another link", {{"link", "hop"}, {"hop", "real/../real/file"}}, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir.path("real"));
        // In the dangling cases only the directory exists, and the save has to create the file at
        // the far end of the links.
        if (c.fileExists)
            dir.write("real/file", "old, longer content");
        std::set<std::string> names{"real"};
        for (const Link& l : c.links) {
            fs::create_symlink(l.to[0] == '/' ? dir.path(l.to + 1) : fs::path(l.to), dir.path(l.name));
            names.insert(l.name);
        }
        {
            ReplacementFile out(dir.path("link"), Sync::No);
            out.write(std::span<const char>("new", 3));
            out.commit();
        }
        for (const Link& l : c.links)
            EXPECT_TRUE(fs::is_symlink(dir.path(l.name))) << l.name << ", " << c.what;
        EXPECT_EQ(dir.read("real/file"), "new") << c.what;
        EXPECT_EQ(dir.names(), names) << c.what;
        // Checked in the target's directory as well, because a temporary file could be left beside
        // the real file and not beside the link.
        EXPECT_EQ(dir.names("real"), std::set<std::string>{"file"}) << c.what;
    }
}

TEST(FileIO, ReplacementRefusesALinkLoop)
{
    ScratchDir dir;
    fs::create_symlink("b", dir.path("a"));
    fs::create_symlink("a", dir.path("b"));
    try {
        ReplacementFile out(dir.path("a"), Sync::No);
        ADD_FAILURE() << "accepted";
    } catch (const platform::IOError& e) {
        EXPECT_EQ(e.code(), ELOOP);
    }
    // Besides the refusal, neither link may have been replaced by a plain file.
    EXPECT_TRUE(fs::is_symlink(dir.path("a")));
    EXPECT_TRUE(fs::is_symlink(dir.path("b")));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a", "b"}));
}

TEST(FileIO, ReplacementRefusesTargetsItMustNotReplace)
{
    ScratchDir dir;
    fs::create_directory(dir.path("d"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.path("to-fifo"));
    struct Case { const char* name; int error; const char* reason; };
    const Case cases[] = {
        {"d", EISDIR, "Is a directory"},
        {"fifo", EINVAL, "Not a regular file"},
        {"to-fifo", EINVAL, "Not a regular file"},
        {"nodir/t", ENOENT, "No such file or directory"},
        {"d/", EISDIR, "Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            ReplacementFile out(dir.path(c.name), Sync::No);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const platform::IOError& e) {
            EXPECT_EQ(e.code(), c.error) << c.name;
            // The message shows the path as the caller gave it, for "to-fifo" the link and not
            // what it leads to. Both values go into one arg call, so a "%2" inside the path would
            // not be taken for a marker.
            const QString told = QStringLiteral("Cannot save %1: %2")
                                     .arg(QString::fromStdString(dir.path(c.name).string()), QString::fromLatin1(c.reason));
            EXPECT_EQ(e.message(), told) << c.name;
        }
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"d", "fifo", "to-fifo"}));
    EXPECT_TRUE(dir.names("d").empty());
}

TEST(FileIO, ReplacementFailingToRenameLeavesNoTrace)
{
    // The target becomes a directory between the open and the commit: the rename fails.
    ScratchDir dir;
    dir.write("t", "old");
    {
        ReplacementFile out(dir.path("t"), Sync::No);
        out.write(std::span<const char>("new", 3));
        fs::remove(dir.path("t"));
        fs::create_directory(dir.path("t"));
        dir.write("t/inside", "kept");
        try {
            out.commit();
            ADD_FAILURE() << "committed over a directory";
        } catch (const platform::IOError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot save "))) << e.message().toStdString();
        }
    }
    // Looked at only after the scope is closed, since the temporary file may be removed as late as
    // in the destructor.
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
    EXPECT_EQ(dir.read("t/inside"), "kept");
}

TEST(FileIO, ReadOnlyTargetIsRefused)
{
    ScratchDir dir;
    // Everyone may create files in the directory, so the refusal can come only from the mode of
    // the file itself.
    fs::permissions(dir.root(), fs::perms::all);
    dir.write("ro", "protected");
    fs::permissions(dir.path("ro"), fs::perms(0444));
    ASSERT_TRUE(giveToTheUser(dir.path("ro")));
    // A rename asks for write permission on the directory alone and would succeed over a 0444
    // file, so the target has to be checked separately. Status 1 means it was accepted, 2 that
    // another error came.
    const int status = asTheUser([&] {
        try {
            ReplacementFile out(dir.path("ro"), Sync::No);
            return 1;
        } catch (const platform::IOError& e) {
            return e.code() == EACCES ? 0 : 2;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.read("ro"), "protected");
    EXPECT_EQ(dir.names(), std::set<std::string>{"ro"});
}

TEST(FileIO, KilledReplacementLeavesTargetAndNothingElse)
{
    ScratchDir dir;
    dir.write("t", "earlier");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ReplacementFile out(dir.path("t"), Sync::No);
        const std::string block = patternBytes(1 << 20);
        // 8 MiB are written before SIGKILL, which cannot be caught: no destructor runs, and
        // whatever held the data has to vanish with the process.
        for (int i = 0; i < 8; ++i)
            out.write(std::span<const char>(block.data(), block.size()));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
    EXPECT_EQ(dir.read("t"), "earlier");
}

namespace {

// What shows whether a save kept the file or put another in its place: a replacement by rename has
// a new inode and a single link, a write in place changes none of these fields.
struct Identity {
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

Identity identity(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, st.st_mode & 07777};
}

// Replaces a file's content through ReplacementFile; 0, or 1 with the error's text in *told.
int save(const fs::path& target, const std::string& content, std::string* told = nullptr)
{
    // Opening, writing and committing share one try block because each may fail. Exceptions of
    // other types pass through to the caller.
    try {
        ReplacementFile out(target, Sync::BeforeRename);
        out.write(std::span<const char>(content.data(), content.size()));
        out.commit();
        return 0;
    } catch (const platform::IOError& e) {
        if (told)
            *told = e.message().toStdString();
        return 1;
    }
}

} // namespace

TEST(FileIO, AFileThatANewFileCouldNotBeIsWrittenInPlace)
{
    // Each as an ordinary user, who cannot give a new file another owner and cannot write
    // into a directory that is not the user's to write.
    struct Case {
        const char* name;
        std::function<void(ScratchDir&)> prepare;
        std::set<std::string> names;   // of the directory afterwards
        bool needsRoot;                // to make a file of another user's
    } const cases[] = {
        {"a second name", [](ScratchDir& dir) {
             fs::create_hard_link(dir.path("d/t"), dir.path("d/second"));
             // An ASSERT in here leaves only the lambda, so on failure the test still goes on with
             // the save.
             ASSERT_TRUE(giveToTheUser(dir.path("d/t")));
         }, {"t", "second"}, false},
        {"a directory the user cannot write", [](ScratchDir& dir) {
             ASSERT_TRUE(giveToTheUser(dir.path("d/t")));
             fs::permissions(dir.path("d"), fs::perms(0555));
         }, {"t"}, false},
        {"an owner the user cannot give", [](ScratchDir& dir) {
             // The file stays root's and is writable for everyone: the user may change its
             // content, but a new file in its place would belong to the user.
             fs::permissions(dir.path("d/t"), fs::perms(0666));
         }, {"t"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !runAsRoot())
            continue;
        ScratchDir dir;
        fs::permissions(dir.root(), fs::perms::all);
        dir.write("d/t", "the earlier content\n");
        // Written to make the cache directory, which is then given to the user so that a copy can
        // be kept there when d itself is not writable.
        dir.write("cache/.keep", "");
        fs::permissions(dir.path("d"), fs::perms::all);
        ASSERT_TRUE(giveToTheUser(dir.path("cache")));
        c.prepare(dir);
        const Identity before = identity(dir.path("d/t"));

        // The cache variable is set in the child, so the environment of the other tests is
        // untouched.
        const int status = asTheUser([&] {
            ::setenv("XDG_CACHE_HOME", dir.path("cache").c_str(), 1);
            return save(dir.path("d/t"), "new\n");
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(dir.read("d/t"), "new\n");
        const Identity after = identity(dir.path("d/t"));
        // The same inode with the same number of links proves that the content was written into
        // the existing file.
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.links, before.links);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.group, before.group);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(dir.names("d"), c.names);
        if (fs::exists(dir.path("cache/quorvel"))) {
            EXPECT_TRUE(dir.names("cache/quorvel").empty()) << "the kept copy goes";
        }
        if (c.names.contains("second")) {
            EXPECT_EQ(dir.read("d/second"), "new\n");
        }
        // Gives the owner write permission back after the 0555 case, without which an ordinary
        // user could not remove the entries of d.
        fs::permissions(dir.path("d"), fs::perms::owner_all, fs::perm_options::add);
    }
}

// The system's reason comes in the language of the user's messages, byte for byte: the test
// main makes it English, so here German, where that locale and its texts are installed (the
// reason for a file too large has a "ß", two bytes in UTF-8).
TEST(FileIO, TheSystemsReasonIsInTheLanguageOfTheUsersMessages)
{
    // Both texts are copied into strings at once, since later calls to strerror and setlocale may
    // overwrite what the returned pointers show.
    const std::string english = std::strerror(EFBIG);
    const std::string earlier = std::setlocale(LC_MESSAGES, nullptr);
    if (!std::setlocale(LC_MESSAGES, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    // Puts the locale back on every way out, including the returns hidden in GTEST_SKIP and
    // ASSERT_TRUE. It is created only after the switch succeeded; a failed setlocale changes
    // nothing.
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_MESSAGES, locale.c_str()); }
    } const restore{earlier};
    const std::string german = std::strerror(EFBIG);
    if (german == english)
        GTEST_SKIP() << "the system's texts are not translated here";
    ScratchDir dir;
    dir.write("t", "earlier");
    std::string told;
    {
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.applied());
        EXPECT_EQ(save(dir.path("t"), patternBytes(100), &told), 1);
    }
    EXPECT_EQ(told, "Cannot save " + dir.path("t").string() + ": " + german);
    EXPECT_EQ(dir.read("t"), "earlier");
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
}

TEST(FileIO, AFailedWriteInPlacePutsTheEarlierContentBack)
{
    const std::string earlier = patternBytes(3000);
    struct Case {
        const char* name;
        // 1000 is too little for the copy of the 3000 earlier bytes, though the 5 new ones would
        // fit. 5000 lets the copy through and stops the 9000 new bytes part way.
        rlim_t limit;          // the file size limit while saving
        std::string content;   // what is written
        const char* told;
    } const cases[] = {
        {"the copy of the content cannot be kept", 1000, "short", "File too large"},
        {"the new content cannot be written", 5000, patternBytes(9000, 2), "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("t", earlier);
        // The second name is what forces the write in place; without it the target would be
        // replaced by rename and no earlier content would need putting back.
        fs::create_hard_link(dir.path("t"), dir.path("second"));
        const Identity before = identity(dir.path("t"));
        std::string told;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.applied());
            EXPECT_EQ(save(dir.path("t"), c.content, &told), 1);
        }
        EXPECT_NE(told.find("Cannot save " + dir.path("t").string() + ": " + c.told), std::string::npos) << told;
        EXPECT_TRUE(dir.read("t") == earlier);
        EXPECT_EQ(identity(dir.path("t")).inode, before.inode);
        EXPECT_EQ(identity(dir.path("t")).links, 2u);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"t", "second"}));
    }

    // Given up half way without a commit, the same.
    ScratchDir dir;
    dir.write("t", earlier);
    fs::create_hard_link(dir.path("t"), dir.path("second"));
    {
        ReplacementFile out(dir.path("t"), Sync::No);
        EXPECT_TRUE(out.inPlace());
        // Twice the buffer's size, so that the block cannot simply wait in the buffer and leave
        // the file untouched when the object is dropped.
        const std::string block = patternBytes(2 * platform::fileBufferSize, 3);
        out.write(std::span<const char>(block.data(), block.size()));
    }
    // Read through the other name, which shows the content of the shared inode even if t had been
    // replaced.
    EXPECT_TRUE(dir.read("second") == earlier);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"t", "second"}));
}

TEST(FileIO, ReplacementKeepsTheAclAndTheExtendedAttributes)
{
    ScratchDir dir;
    // Other users must be able to pass through the directory for the access checks at the end.
    fs::permissions(dir.root(), fs::perms(0755));
    dir.write("t", "old\n");
    const fs::path t = dir.path("t");
    ASSERT_EQ(::chmod(t.c_str(), 0640), 0);
    // With a mask entry, the group bits of the mode show the mask and not the group's own rights:
    // the mode reads 0660 here, while the group entry grants reading only. Carrying over the mode
    // without the ACL would therefore let the group write.
    const acl_t acl = ::acl_from_text("u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    const int aclSet = ::acl_set_file(t.c_str(), ACL_TYPE_ACCESS, acl);
    ::acl_free(acl);
    if (aclSet != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "the file system holds no ACLs";
    ASSERT_EQ(aclSet, 0) << std::strerror(errno);
    const char note[] = "kept";
    if (::setxattr(t.c_str(), "user.note", note, sizeof note - 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the file system holds no user attributes";
    auto aclText = [](const fs::path& p) {
        const acl_t got = ::acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
        char* text = got ? ::acl_to_any_text(got, nullptr, ',', 0) : nullptr;
        const std::string result = text ? text : "<none>";
        ::acl_free(text);
        ::acl_free(got);
        return result;
    };
    const std::string aclBefore = aclText(t);
    const Identity before = identity(t);

    ASSERT_EQ(save(t, "new\n"), 0);
    EXPECT_EQ(dir.read("t"), "new\n");
    EXPECT_NE(identity(t).inode, before.inode) << "replaced by rename";
    EXPECT_EQ(aclText(t), aclBefore);
    EXPECT_EQ(aclText(t), "user::rw-,user:nobody:rw-,group::r--,mask::rw-,other::---");
    EXPECT_EQ(identity(t).mode, before.mode);
    char value[16] = {};
    // Four bytes, as the attribute was stored without its terminating zero; the zeroed array
    // supplies it for the comparison below.
    EXPECT_EQ(::getxattr(t.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});

    // Nobody is given more through the mode bits: a member of the file's group still only
    // reads, while the user the ACL names writes. Taking their identities needs root.
    if (!runAsRoot())
        return;
    // Runs in a child because the identity cannot be taken back after setuid. access goes by the
    // real user and group, which root's setuid and setgid change too. The result is 0 for writing,
    // 1 for reading only and 2 for neither.
    const auto mayWrite = [&](uid_t uid, gid_t gid) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(99);
            ::_exit(::access(t.c_str(), W_OK) == 0 ? 0 : ::access(t.c_str(), R_OK) == 0 ? 1 : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    };
    // 4242 is neither the owner nor named in the ACL, so the group entry decides.
    EXPECT_EQ(mayWrite(4242, before.group), 1) << "a member of the group reads, and no more";
    EXPECT_EQ(mayWrite(65534, 65534), 0) << "the user the ACL names writes";
}

TEST(FileIO, AWriteInPlaceKilledAtAnyMomentLeavesTheOldContentTheNewOrTheKeptCopy)
{
    const std::string earlier = patternBytes(6 << 20, 4);
    const std::string later = patternBytes(4 << 20, 5);   // shorter: the truncation counts too
    using Clock = std::chrono::steady_clock;
    // Saves `later` over t (which has a second name) in a child, killed after `delay` when
    // given; the time the child ran.
    const auto save = [&](const ScratchDir& dir, std::optional<Clock::duration> delay) {
        return fixtures::runKilledAfter(
            [&] {
                try {
                    ReplacementFile out(dir.path("t"), Sync::No);
                    // 4194304 bytes in pieces of 100000 make 41 full writes and one of 94304,
                    // which gives a kill many different points to land on.
                    for (std::size_t at = 0; at < later.size(); at += 100000) {
                        const std::size_t n = std::min<std::size_t>(100000, later.size() - at);
                        out.write(std::span<const char>(later.data() + at, n));
                    }
                    out.commit();
                    return true;
                } catch (...) {
                    // Nothing may be thrown out of the function, whose result is the child's only
                    // report.
                    return false;
                }
            },
            delay);
    };
    const auto prepare = [&](const ScratchDir& dir) {
        dir.write("t", earlier);
        fs::create_hard_link(dir.path("t"), dir.path("second"));
    };
    Clock::duration whole {};
    {
        ScratchDir dir;
        prepare(dir);
        // The run without a kill measures the time over which the kills are spread, and shows
        // first that an undisturbed save works and leaves no copy.
        whole = save(dir, std::nullopt);
        ASSERT_TRUE(dir.read("t") == later);
        ASSERT_EQ(dir.names(), (std::set<std::string>{"t", "second"}));
    }
    // Kills spread over the whole save, and a little beyond.
    std::map<std::string, int> outcomes;
    for (int i = 0; i <= 40; ++i) {
        SCOPED_TRACE(i);
        ScratchDir dir;
        prepare(dir);
        // i = 0 kills at once, i = 36 after the measured time, and i = 40 after about 1.11 times
        // that.
        save(dir, whole * i / 36);
        const std::set<std::string> names = dir.names();
        // While the copy exists, t may hold any mixture of old and new, so its content is not
        // judged; the copy has to be complete and restorable instead.
        if (names.contains(".t.earlier")) {
            EXPECT_EQ(names, (std::set<std::string>{"t", "second", ".t.earlier"}));
            EXPECT_TRUE(dir.read(".t.earlier") == earlier) << "the kept copy is whole";
            EXPECT_EQ(platform::keptCopyOf(dir.path("second")), std::nullopt) << "found by the name it was saved as";
            ASSERT_EQ(platform::keptCopyOf(dir.path("t")), dir.path(".t.earlier"));
            platform::restoreKeptCopy(dir.path("t"));
            // Seen through the second name, so the restoring wrote into the shared file and did
            // not replace t alone.
            EXPECT_TRUE(dir.read("second") == earlier) << "put back into the one file";
            EXPECT_EQ(dir.names(), (std::set<std::string>{"t", "second"}));
            ++outcomes["kept"];
            continue;
        }
        EXPECT_EQ(names, (std::set<std::string>{"t", "second"}));
        // Without a copy there is nothing to restore from, so t must be entirely the old content
        // or entirely the new.
        const std::string now = dir.read("t");
        EXPECT_TRUE(now == earlier || now == later) << "neither the old content nor the new";
        ++outcomes[now == earlier ? "old" : "new"];
    }
    // The counts are printed and not checked, since where a kill lands depends on the machine's
    // speed.
    std::cout << "save of " << std::chrono::duration_cast<std::chrono::microseconds>(whole).count()
              << " us; killed: " << outcomes["old"] << " old, " << outcomes["new"] << " new, "
              << outcomes["kept"] << " with the kept copy\n";
}

TEST(FileIO, AKeptCopyIsNeverWrittenOverAndIsPutBackWhenAsked)
{
    ScratchDir dir;
    dir.write("t", "half written");
    fs::create_hard_link(dir.path("t"), dir.path("second"));
    // Laid down by hand, this is the state that an interrupted save of t leaves behind.
    dir.write(".t.earlier", "the content before");

    std::string told;
    // The copy is looked up by the name being saved, so saving through "second" goes ahead
    // although both names share one file, and it leaves the copy of t alone.
    EXPECT_EQ(save(dir.path("second"), "other name\n"), 0) << "another name has its own kept copy";
    // Refused, because going on would need a new copy under the same name and lose the only whole
    // earlier content.
    EXPECT_EQ(save(dir.path("t"), "new\n", &told), 1);
    EXPECT_NE(told.find("interrupted"), std::string::npos) << told;
    EXPECT_NE(told.find(dir.path(".t.earlier").string()), std::string::npos) << told;
    EXPECT_EQ(dir.read(".t.earlier"), "the content before");

    {
        ReplacementFile out(dir.path("t"), Sync::No, ReplacementFile::Earlier::PutBack);
        EXPECT_TRUE(out.putBackEarlier());
        // The constructor has already restored the content, replacing the "other name" text,
        // before a byte of the new one is written.
        EXPECT_EQ(dir.read("second"), "the content before") << "put back before the new write";
        out.write(std::span<const char>("new\n", 4));
        out.commit();
    }
    EXPECT_EQ(dir.read("second"), "new\n");
    // The commit also removes the copy it had put back.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"t", "second"}));

    // Discarded on request; a file without one is left alone.
    dir.write(".t.earlier", "x");
    EXPECT_NO_THROW(platform::discardKeptCopy(dir.path("t")));
    // The second call finds no copy any more and must accept that quietly.
    EXPECT_NO_THROW(platform::discardKeptCopy(dir.path("t")));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"t", "second"}));
}
