/*
 * Runs PendingFile against real scratch directories: a file is opened relative to a directory
 * descriptor, filled through its own descriptor, then committed, dropped by its destructor or
 * abandoned by a killed process. After each ending the directory is listed and the target read, so
 * that a stray temporary as well as damaged content shows. The first two tests take both naming
 * modes through the same steps; the temporary name, empty in the unnamed mode, decides what the
 * listing may hold before the commit.
 */
#include "platform/files/PendingFile.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PendingFile;
using Naming = PendingFile::Naming;
using Replace = PendingFile::Replace;

namespace {

struct DirFd {
    explicit DirFd(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirFd() { ::close(fd); }
    int fd;
};

// A failed assertion returns from this helper only: the failure is recorded and the calling test
// runs on.
void writeAll(int fd, const std::string& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::set<std::string> plus(std::set<std::string> names, const std::string& name)
{
    if (!name.empty())
        names.insert(name);
    return names;
}

} // namespace

TEST(PendingFile, AppearsUnderItsNameOnlyOnCommit)
{
    // result is the error number that commit itself returns: for Replace::No over an existing "t"
    // it is EEXIST, and "old" stays.
    struct Case { Naming naming; bool existing; Replace replace; int result; const char* after; };
    const Case cases[] = {
        {Naming::Unnamed, false, Replace::No, 0, "new"},
        {Naming::Unnamed, true, Replace::Yes, 0, "new"},
        {Naming::Unnamed, true, Replace::No, EEXIST, "old"},
        {Naming::Named, false, Replace::No, 0, "new"},
        {Naming::Named, true, Replace::Yes, 0, "new"},
        {Naming::Named, true, Replace::No, EEXIST, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "named " << (c.naming == Naming::Named) << " existing "
                                          << c.existing << " replace " << (c.replace == Replace::Yes));
        ScratchDir dir;
        if (c.existing)
            dir.write("t", "old");
        const std::set<std::string> before = dir.names();
        DirFd parent(dir.root());
        {
            PendingFile file;
            ASSERT_EQ(file.open(parent.fd, 0644, "t", c.naming), 0);
            EXPECT_EQ(file.temporaryName().empty(), c.naming == Naming::Unnamed);
            writeAll(file.fd(), "new");
            // Unnamed, plus adds nothing and the open file must not show; named, exactly one more
            // entry must.
            EXPECT_EQ(dir.names(), plus(before, file.temporaryName()));
            EXPECT_EQ(file.commit("t", c.replace), c.result);
        }
        EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
        EXPECT_EQ(dir.read("t"), c.after);
    }
}

TEST(PendingFile, NothingLeftWhenNotCommitted)
{
    for (const Naming naming : {Naming::Unnamed, Naming::Named}) {
        ScratchDir dir;
        dir.write("t", "old");
        DirFd parent(dir.root());
        {
            PendingFile file;
            ASSERT_EQ(file.open(parent.fd, 0600, "t", naming), 0);
            writeAll(file.fd(), patternBytes(1 << 20));
        }
        EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
        EXPECT_EQ(dir.read("t"), "old");
    }
}

TEST(PendingFile, KilledWriterLeavesNothing)
{
    ScratchDir dir;
    dir.write("t", "old");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports by exit code, 1 for the open and 2 for a write. SIGKILL then runs no
    // destructor, so only a file without a name can vanish by itself.
    if (pid == 0) {
        DirFd parent(dir.root());
        PendingFile file;
        if (file.open(parent.fd, 0600, "t") != 0 || !file.temporaryName().empty())
            ::_exit(1);
        const std::string block = patternBytes(1 << 20);
        for (int i = 0; i < 8; ++i)
            if (::write(file.fd(), block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                ::_exit(2);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(dir.names(), std::set<std::string>{"t"});
    EXPECT_EQ(dir.read("t"), "old");
}
