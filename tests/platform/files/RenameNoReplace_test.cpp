/*
 * Runs one table of source and target entries through two rename functions of the same signature
 * and expects the same result and the same directory from both. For each row make fills a new
 * scratch directory, the function is called with a descriptor of that directory, and entry reads
 * both names back. make and entry share one text notation, so the state afterwards is compared as
 * plain strings.
 */
#include "platform/files/RenameNoReplace.h"
#include "platform/files/UniqueFd.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What is under a name: "file:<content>", "link:<target>", "dir" or "none".
std::string entry(const ScratchDir& dir, const std::string& name)
{
    const fs::path p = dir.path(name);
    // symlink_status looks at the name itself, so a dangling link is still seen as a link; status
    // would follow it and find nothing.
    const fs::file_status status = fs::symlink_status(p);
    if (fs::is_symlink(status))
        return "link:" + fs::read_symlink(p).string();
    if (fs::is_directory(status))
        return "dir";
    if (fs::is_regular_file(status))
        return "file:" + dir.read(name);
    return "none";
}

void make(const ScratchDir& dir, const std::string& name, const std::string& what)
{
    // Both prefixes are five characters long, so substr(5) leaves the content or the link's
    // target. "none" matches no branch and creates nothing.
    if (what.starts_with("file:"))
        dir.write(name, what.substr(5));
    else if (what.starts_with("link:"))
        fs::create_symlink(what.substr(5), dir.path(name));
    else if (what == "dir")
        fs::create_directory(dir.path(name));
}

} // namespace

// Both ways of renaming without replacing: the one the file systems at hand take, and the one
// for those that cannot refuse in the rename.
TEST(RenameNoReplace, MovesOnlyToAFreeName)
{
    struct Case {
        const char* from;
        const char* to;
        // Zero or the error number, handed back by the call itself, so errno is not looked at.
        int result;
        const char* fromAfter;
        const char* toAfter;
    };
    const Case cases[] = {
        {"file:new", "none", 0, "none", "file:new"},
        {"file:new", "file:old", EEXIST, "file:new", "file:old"},
        {"file:new", "link:missing", EEXIST, "file:new", "link:missing"},   // a dangling link counts
        {"file:new", "dir", EEXIST, "file:new", "dir"},
        {"link:somewhere", "none", 0, "none", "link:somewhere"},             // linked, not followed
        {"link:somewhere", "file:old", EEXIST, "link:somewhere", "file:old"},
        {"dir", "none", 0, "none", "dir"},                                   // no hard link to a directory
        {"dir", "file:old", EEXIST, "dir", "file:old"},
        {"none", "none", ENOENT, "none", "none"},
    };
    using Rename = int (*)(int, const std::string&, const std::string&);
    const std::pair<const char*, Rename> ways[] = {
        {"rename", platform::renameNoReplace},
        {"fallback", platform::renameNoReplaceFallback},
    };
    for (const auto& [way, rename] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << way << ": " << c.from << " to " << c.to);
            ScratchDir dir;
            make(dir, "from", c.from);
            make(dir, "to", c.to);
            const platform::UniqueFd fd(::open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(fd);
            EXPECT_EQ(rename(fd.get(), "from", "to"), c.result);
            EXPECT_EQ(entry(dir, "from"), c.fromAfter);
            EXPECT_EQ(entry(dir, "to"), c.toAfter);
        }
    }
}
