/*
 * Checks the record that tells one state of a file from another: equality covers device, inode,
 * size and both times, while sameFile looks at device and inode alone. The first test changes
 * hand-made values one field at a time and touches no file. The second takes identities of real
 * files in a scratch directory, by path and by open descriptor, and expects both ways to agree.
 */
#include "platform/files/FileIdentity.h"
#include "platform/files/UniqueFd.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

using platform::FileIdentity;

TEST(FileIdentity, EveryFieldTellsAChange)
{
    const FileIdentity base{10, 20, 30, {40, 50}, {60, 70}};
    struct Case {
        const char* what;
        std::function<void(FileIdentity&)> change;
        bool sameFile;
    };
    const Case cases[] = {
        {"device", [](FileIdentity& i) { ++i.device; }, false},
        {"inode", [](FileIdentity& i) { ++i.inode; }, false},
        {"size", [](FileIdentity& i) { ++i.size; }, true},
        {"modified seconds", [](FileIdentity& i) { ++i.modified.tv_sec; }, true},
        {"modified nanoseconds", [](FileIdentity& i) { ++i.modified.tv_nsec; }, true},
        {"changed seconds", [](FileIdentity& i) { ++i.changed.tv_sec; }, true},
        {"changed nanoseconds", [](FileIdentity& i) { ++i.changed.tv_nsec; }, true},
    };
    EXPECT_TRUE(base == FileIdentity(base));
    // A fresh copy of base goes into each round, so a failure points to the one field that the
    // comparison passed over.
    for (const Case& c : cases) {
        FileIdentity other = base;
        c.change(other);
        EXPECT_FALSE(other == base) << c.what;
        EXPECT_EQ(other.sameFile(base), c.sameFile) << c.what;
    }
}

TEST(FileIdentity, OfTheFileAPathLeadsTo)
{
    ScratchDir dir;
    dir.write("f", "content");
    dir.write("g", "content");
    std::filesystem::create_symlink("f", dir.path("link"));
    std::filesystem::create_hard_link(dir.path("f"), dir.path("hard"));

    // Taken only after the hard link is made: a new link updates the inode's change time, and an
    // identity from before would no longer equal the later ones.
    const std::optional<FileIdentity> f = platform::fileIdentity(dir.path("f").c_str());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size, 7);
    EXPECT_TRUE(platform::fileIdentity(dir.path("link").c_str()) == f) << "links are followed";
    EXPECT_TRUE(platform::fileIdentity(dir.path("hard").c_str()) == f) << "another name of the file";
    const std::optional<FileIdentity> g = platform::fileIdentity(dir.path("g").c_str());
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->sameFile(*f));
    EXPECT_FALSE(platform::fileIdentity(dir.path("missing").c_str()));
    std::filesystem::create_symlink("missing", dir.path("dangling"));
    EXPECT_FALSE(platform::fileIdentity(dir.path("dangling").c_str()));

    const platform::UniqueFd fd(::open(dir.path("f").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_TRUE(platform::fileIdentity(fd.get()) == f);

    // A change that keeps the size shows in the times, to the nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, {f->modified.tv_sec, (f->modified.tv_nsec + 1) % 1000000000}};
    // The access time is left alone. The remainder keeps the nanoseconds within what futimens
    // accepts: 999999999 becomes 0 with the same seconds, which still differs from f.
    ASSERT_EQ(::futimens(fd.get(), times), 0);
    const std::optional<FileIdentity> touched = platform::fileIdentity(fd.get());
    ASSERT_TRUE(touched);
    EXPECT_TRUE(touched->sameFile(*f));
    EXPECT_FALSE(touched == f);
    EXPECT_EQ(touched->size, f->size);
}
