#include "platform/core/Error.h"
#include "platform/os/FileIO.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    return st.st_mode & 07777;
}

// Runs fn in a child process under an unprivileged user; its exit status.
template <typename Fn>
int asNobody(Fn fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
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
        BufferedReader reader(p);
        EXPECT_EQ(reader.size(), static_cast<std::int64_t>(content.size()));
        std::vector<char> block(request);
        std::string got;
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
            at += std::min(chunk, content.size() - at);
        }
        ASSERT_EQ(at, content.size());
        EXPECT_EQ(dir.read("t"), "earlier content, longer than the new one");
        std::set<std::string> names{"t"};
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
        for (std::size_t at = 0; at < content.size(); at += 1 << 20)
            out.write(std::span<const char>(content.data() + at, std::min<std::size_t>(1 << 20, content.size() - at)));
        EXPECT_EQ(dir.read("t"), "earlier");
        out.commit();
    }
    EXPECT_TRUE(dir.read("t") == content);
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
}

TEST(FileIO, ReplacementNotCommittedLeavesNoTrace)
{
    ScratchDir dir;
    dir.write("old", "kept");
    for (const char* name : {"old", "new"}) {
        {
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
    const mode_t mask = ::umask(0);
    ::umask(mask);
    {
        ReplacementFile out(dir.path("new"), Sync::No);
        out.commit();
    }
    EXPECT_EQ(permissions(dir.path("new")), 0666 & ~mask);

    dir.write("existing", "x");
    fs::permissions(dir.path("existing"), fs::perms(0640));
    {
        ReplacementFile out(dir.path("existing"), Sync::No);
        out.write(std::span<const char>("y", 1));
        out.commit();
    }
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
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
    EXPECT_EQ(dir.read("t/inside"), "kept");
}

TEST(FileIO, ReadOnlyTargetIsRefused)
{
    // Root may write anything: the check runs as an ordinary user.
    ScratchDir dir;
    fs::permissions(dir.root(), fs::perms::all);
    dir.write("ro", "protected");
    fs::permissions(dir.path("ro"), fs::perms(0444));
    ASSERT_EQ(::chown(dir.path("ro").c_str(), 65534, 65534), 0);
    const int status = asNobody([&] {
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
