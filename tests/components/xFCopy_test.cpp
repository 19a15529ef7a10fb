/*
 * Runs a TxFileCopy over small scratch directories and checks what a copy leaves behind: the
 * target's bytes, the names in the directory, the error text and the sequence of progress reports.
 * The tests drive it through the fixture's copy(), which sets both names, clears the recordings,
 * calls Execute() and then checks the busy cursor. The copier's OnNotify fills the recordings and
 * then calls an optional hook, through which a test changes files or the copier's fields in the
 * middle of a copy. One copier serves a whole test, so its progress and block size carry over to
 * the next copy.
 */
#include "components/xFCopy.h"
#include "support/FileSizeLimit.h"
#include "support/KilledChild.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <functional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A copier whose notifications are recorded, with a check of the busy cursor at each.
class CopierTest : public ::testing::Test {
protected:
    CopierTest()
    {
        // The two pushes keep busy[i] and notified[i] about the same report, which the loop in
        // copy() relies on. The hook comes last, so a report is recorded before a test changes
        // anything.
        copier.OnNotify = [this](QObject* sender) {
            EXPECT_EQ(sender, &copier);
            const QCursor* cursor = QApplication::overrideCursor();
            busy.push_back(cursor && cursor->shape() == Qt::WaitCursor);
            notified.push_back(copier.Progress());
            if (onNotify)
                onNotify();
        };
    }

    // The recordings are cleared after the names are set and right before Execute(), so reports
    // from a test's own SetProgress() calls do not count as the copy's. The result is that of
    // Execute(), and the cursor checks run for a failed copy too.
    bool copy(const fs::path& source, const fs::path& target)
    {
        copier.setSourceFile(QString::fromStdString(source.string()));
        copier.setTargetFile(QString::fromStdString(target.string()));
        notified.clear();
        busy.clear();
        const bool result = copier.Execute();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "cursor restored";
        // The return to 0 comes before the busy cursor; every later report is made under it.
        for (std::size_t i = 0; i < notified.size(); ++i)
            EXPECT_TRUE(busy[i] || notified[i] == 0) << "report " << notified[i] << " without the busy cursor";
        return result;
    }

    ScratchDir dir;
    TxFileCopy copier;
    std::vector<int> notified;
    std::vector<bool> busy;
    // Empty unless a test sets it. The hooks capture locals of the test by reference, so one must
    // be dropped or replaced before the copier notifies again after those locals are gone.
    std::function<void()> onNotify;
};

using Seq = std::vector<int>;

} // namespace

TEST_F(CopierTest, Defaults)
{
    EXPECT_EQ(copier.BlockSize(), 2048);
    EXPECT_EQ(copier.Progress(), 0);
    EXPECT_EQ(copier.SourceSize(), 0);
    EXPECT_EQ(copier.BytesCopied(), 0);
    EXPECT_TRUE(copier.SourceFile().isEmpty());
    EXPECT_TRUE(copier.TargetFile().isEmpty());
}

TEST_F(CopierTest, SetProgressNotifiesChangesOnly)
{
    // The copier starts at 0, so the leading 0 is silent, as are the second 5 and the second 100;
    // what remains is 5, 100, 0.
    for (const int p : {0, 5, 5, 100, 100, 0})
        copier.SetProgress(static_cast<std::int16_t>(p));
    EXPECT_EQ(notified, (Seq{5, 100, 0}));
}

TEST_F(CopierTest, ProgressSequenceAndContent)
{
    // A fresh copier starts at 0, so only a used one reports the return to 0.
    struct Case { std::size_t size; std::int16_t block; Seq fresh; };
    // The percentages are rounded down: 10000 bytes in blocks of 2048 end at 2048, 4096, 6144,
    // 8192 and 10000, which gives 20, 40, 61, 81 and 100. An empty source has no block and still
    // reports 100. The block of 32767 is the largest the 16-bit field holds.
    const Case cases[] = {
        {10000, 2048, {20, 40, 61, 81, 100}},
        {0, 2048, {100}},
        {4096, 2048, {50, 100}},
        {3, 1, {33, 66, 100}},
        {100000, 32767, {32, 65, 98, 100}},
    };
    for (const Case& c : cases) {
        const std::string content = patternBytes(c.size, static_cast<unsigned>(c.size));
        const fs::path source = dir.write("src", content);
        for (const bool used : {false, true}) {
            // Set before copy() clears the recordings, so this change is not counted. From 100 the
            // copy has to report its return to 0; from 0 there is no change to report.
            copier.SetProgress(used ? 100 : 0);
            copier.setBlockSize(c.block);
            fs::remove(dir.path("dst"));
            EXPECT_TRUE(copy(source, dir.path("dst"))) << c.size << "/" << c.block;
            Seq expected(used ? 1 : 0, 0);
            for (const int p : c.fresh)
                expected.push_back(p);
            EXPECT_EQ(notified, expected) << c.size << "/" << c.block << (used ? " used" : " fresh");
            EXPECT_EQ(copier.Progress(), 100);
            EXPECT_EQ(copier.SourceSize(), static_cast<std::int64_t>(c.size));
            EXPECT_EQ(copier.BytesCopied(), static_cast<std::int64_t>(c.size));
            EXPECT_TRUE(dir.read("dst") == content) << c.size << "/" << c.block;
            EXPECT_EQ(dir.names(), (std::set<std::string>{"src", "dst"}));
        }
    }
}

TEST_F(CopierTest, LargeCopyIsExactForOddBlockSizes)
{
    // Blocks that do not divide the read and write buffers.
    const std::string content = patternBytes(777777);
    // 777777 bytes are exactly 111111 blocks of 7, but end in a partial block for the others: 379
    // blocks of 2048 leave 1585 bytes and 25 blocks of 30001 leave 27752.
    const fs::path source = dir.write("src", content);
    for (const std::int16_t block : {std::int16_t{7}, std::int16_t{2048}, std::int16_t{30001}}) {
        copier.setBlockSize(block);
        ASSERT_TRUE(copy(source, dir.path("dst"))) << block;
        EXPECT_TRUE(dir.read("dst") == content) << block;
        // back() and begin() + 1 need at least one report, which reaching 100 from a lower value
        // gives. The order check skips the first report: from the second block size on it is the
        // return from 100 to 0.
        EXPECT_EQ(notified.back(), 100) << block;
        EXPECT_TRUE(std::is_sorted(notified.begin() + 1, notified.end())) << block;
    }
}

TEST_F(CopierTest, ProgressFollowsTheBlocksWhateverTheKernelCopiesAtOnce)
{
    // What a copy through one buffer of BlockSize bytes reports: after each block, the
    // percentage of the bytes copied so far, when it changed. BytesCopied is at that block's end.
    const std::size_t size = (5 << 20) + 12345;
    const fs::path source = dir.write("src", patternBytes(size));
    for (const std::int16_t block : {std::int16_t{2048}, std::int16_t{7}, std::int16_t{32767}}) {
        Seq expected;
        std::vector<std::int64_t> expectedBytes;
        int last = 0;
        // The last block is cut to the size, so the loop ends at exactly 100 percent. The size is
        // 5255225, so with blocks of 2048 the first 25 (51200 bytes) still give 0 and the 26th
        // (53248 bytes) gives the first report, 1.
        for (std::size_t at = 0; at < size;) {
            at = std::min(size, at + static_cast<std::size_t>(block));
            const int percent = static_cast<int>(at * 100 / size);
            if (percent != last) {
                expected.push_back(percent);
                expectedBytes.push_back(static_cast<std::int64_t>(at));
            }
            last = percent;
        }
        onNotify = nullptr;
        copier.SetProgress(0);
        std::vector<std::int64_t> bytes;
        onNotify = [&] { bytes.push_back(copier.BytesCopied()); };
        copier.setBlockSize(block);
        ASSERT_TRUE(copy(source, dir.path("dst"))) << block;
        EXPECT_EQ(notified, expected) << block;
        EXPECT_EQ(bytes, expectedBytes) << block;
        EXPECT_TRUE(dir.read("dst") == dir.read("src")) << block;
        // The hook refers to bytes, which ends with this pass of the loop.
        onNotify = nullptr;
    }
}

TEST_F(CopierTest, SameFileIsRefusedAndLeftUntouched)
{
    dir.write("data.txt", "precious");
    fs::create_hard_link(dir.path("data.txt"), dir.path("hard.txt"));
    fs::create_symlink(dir.path("data.txt"), dir.path("soft.txt"));
    fs::create_directory(dir.path("sub"));
    // The names reach data.txt as itself, through a second hard link, through a symbolic link and
    // through two longer paths, so comparing the path texts would miss four of the five. The
    // directory sub has to exist for sub/.. to resolve.
    for (const char* target : {"data.txt", "hard.txt", "soft.txt", "sub/../data.txt", "./data.txt"}) {
        copier.SetProgress(50);
        EXPECT_FALSE(copy(dir.path("data.txt"), dir.path(target))) << target;
        EXPECT_EQ(copier.ErrorText(), QStringLiteral("Cannot copy data.txt to %1: they are the same file")
                                          .arg(dir.qpath(target))) << target;
        EXPECT_EQ(copier.Progress(), 0) << "stops before the copy: " << target;
        EXPECT_EQ(dir.read("data.txt"), "precious") << target;
        EXPECT_TRUE(fs::is_symlink(dir.path("soft.txt")));
        // A count of 2 shows that data.txt is still the file hard.txt names; a new file put in its
        // place would have a count of 1.
        EXPECT_EQ(fs::hard_link_count(dir.path("data.txt")), 2u) << target;
        EXPECT_EQ(dir.names(), (std::set<std::string>{"data.txt", "hard.txt", "soft.txt", "sub"})) << target;
    }
}

TEST_F(CopierTest, NamesDifferingInLetterCaseAreTwoFiles)
{
    dir.write("Report.TXT", "upper");
    dir.write("report.txt", "lower, and longer");
    EXPECT_TRUE(copy(dir.path("Report.TXT"), dir.path("report.txt")));
    EXPECT_EQ(dir.read("report.txt"), "upper");
    EXPECT_EQ(dir.read("Report.TXT"), "upper");
}

TEST_F(CopierTest, CopyOntoAnExistingFileReplacesIt)
{
    dir.write("src", "new");
    dir.write("dst", "an older and much longer content");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a target that is
    // created anew without taking over the old permissions is noticed.
    fs::permissions(dir.path("dst"), fs::perms(0640));
    EXPECT_TRUE(copy(dir.path("src"), dir.path("dst")));
    EXPECT_EQ(dir.read("dst"), "new");
    EXPECT_EQ(fs::status(dir.path("dst")).permissions(), fs::perms(0640)) << "keeps its permissions";
    EXPECT_EQ(dir.names(), (std::set<std::string>{"src", "dst"}));
}

TEST_F(CopierTest, ACopyOntoAFileOfTwoNamesKilledAnywhereLeavesItOldNewOrKeptThenPutBack)
{
    const std::string earlier = patternBytes(4 << 20, 7);
    const std::string later = patternBytes(3 << 20, 8);
    using Clock = std::chrono::steady_clock;
    // Copies src onto dst (which has a second name) in a child, killed after `delay` when given.
    const auto run = [&](const ScratchDir& d, std::optional<Clock::duration> delay) {
        return fixtures::runKilledAfter([&] { return copy(d.path("src"), d.path("dst")); }, delay);
    };
    const auto prepare = [&](const ScratchDir& d) {
        d.write("src", later);
        d.write("dst", earlier);
        // A target with two names is written in place so that both names see the new content,
        // which is why the old content needs keeping during the copy.
        fs::create_hard_link(d.path("dst"), d.path("second"));
    };
    Clock::duration whole {};
    {
        ScratchDir d;
        prepare(d);
        whole = run(d, std::nullopt);
        ASSERT_TRUE(d.read("second") == later);
    }
    bool keptSeen = false;
    for (int i = 0; i <= 24; ++i) {
        SCOPED_TRACE(i);
        ScratchDir d;
        prepare(d);
        // Spreads the kills from 0 to 1.2 times the measured duration in steps of a twentieth: for
        // a copy of 40 ms, every 2 ms up to 48 ms. The last ones are meant to land after the end.
        run(d, whole * i / 20);
        const std::set<std::string> names = d.names();
        if (!names.contains(".dst.earlier")) {
            EXPECT_EQ(names, (std::set<std::string>{"src", "dst", "second"}));
            const std::string now = d.read("dst");
            EXPECT_TRUE(now == earlier || now == later) << "neither the old content nor the new";
            continue;
        }
        // With a kept copy dst may be half written, so it is not judged; the kept copy has to be
        // complete.
        keptSeen = true;
        EXPECT_TRUE(d.read(".dst.earlier") == earlier);
        // The next copy onto the file puts the old content back first, and leaves no copy.
        d.write("src", "third");
        EXPECT_TRUE(copy(d.path("src"), d.path("dst")));
        EXPECT_TRUE(copier.PutBackEarlier());
        EXPECT_EQ(d.read("second"), "third");
        EXPECT_EQ(d.names(), (std::set<std::string>{"src", "dst", "second"}));
    }
    if (!keptSeen)
        std::cout << "no kill landed while a kept copy existed\n";
    // PutBackEarlier() speaks of the latest copy: after this one, which fails for lack of a
    // source, an earlier true must be gone.
    EXPECT_TRUE(copy(dir.path("none"), dir.path("x")) == false);
    EXPECT_FALSE(copier.PutBackEarlier());
}

TEST_F(CopierTest, CopyOntoALinkWritesTheFileItNamesAndKeepsTheLink)
{
    dir.write("src", "new");
    fs::create_directory(dir.path("real"));
    for (const bool fileExists : {true, false}) {
        if (fileExists)
            dir.write("real/file", "an older and much longer content");
        else
            fs::remove(dir.path("real/file"));
        // The link is relative, so it resolves from the directory it lies in. In the second pass
        // real/file has just been removed and the link dangles; the copy has to create the file it
        // names.
        fs::create_symlink("real/file", dir.path("link"));
        EXPECT_TRUE(copy(dir.path("src"), dir.path("link"))) << fileExists;
        EXPECT_TRUE(fs::is_symlink(dir.path("link"))) << fileExists;
        EXPECT_EQ(dir.read("real/file"), "new") << fileExists;
        EXPECT_EQ(dir.names(), (std::set<std::string>{"src", "real", "link"})) << fileExists;
        EXPECT_EQ(dir.names("real"), std::set<std::string>{"file"}) << fileExists;
        fs::remove(dir.path("link"));
    }
}

TEST_F(CopierTest, UnreadableSourceOrUnwritableTargetIsTold)
{
    dir.write("src", "content");
    dir.write("readonly", "kept");
    fs::permissions(dir.path("readonly"), fs::perms(0444));
    fs::create_directory(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.path("socket").string();
    // The address is zeroed and the path must be shorter than the array, so a NUL ends the copied
    // path. bind() then leaves a socket file in the directory.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // These are the names before the first copy; any other afterwards is something a failed copy
    // left.
    const std::set<std::string> names{"src", "readonly", "folder", "fifo", "socket"};

    struct Case { std::string source; std::string target; QString reason; };
    std::vector<Case> cases = {
        {dir.path("missing"), dir.path("dst"), QStringLiteral("No such file or directory")},
        {dir.path("folder"), dir.path("dst"), QStringLiteral("Is a directory")},
        {dir.path("fifo"), dir.path("dst"), QStringLiteral("Not a regular file")},  // would block a plain open
        {dir.path("src"), dir.path("nodir/dst"), QStringLiteral("No such file or directory")},
        {dir.path("src"), dir.path("folder"), QStringLiteral("Is a directory")},
        {dir.path("src"), dir.path("fifo"), QStringLiteral("Not a regular file")},
        {dir.path("src"), dir.path("socket"), QStringLiteral("Not a regular file")},
        {dir.path("src"), "/dev/null", QStringLiteral("Not a regular file")},
    };
    // Root writes whatever the permission bits say.
    if (::geteuid() != 0)
        cases.push_back({dir.path("src"), dir.path("readonly"), QStringLiteral("Permission denied")});
    for (const Case& c : cases) {
        const std::string what = c.source + " -> " + c.target;
        copier.SetProgress(50);
        EXPECT_FALSE(copy(c.source, c.target)) << what;
        const QString sourceName = QString::fromStdString(fs::path(c.source).filename().string());
        EXPECT_EQ(copier.ErrorText(), QStringLiteral("Cannot copy %1 to %2: %3")
                                          .arg(sourceName, QString::fromStdString(c.target), c.reason)) << what;
        EXPECT_EQ(copier.Progress(), 0) << what << ": nothing was copied";
        EXPECT_EQ(dir.names(), names) << what;
        EXPECT_TRUE(dir.names("folder").empty());
        EXPECT_EQ(dir.read("src"), "content");
        EXPECT_EQ(dir.read("readonly"), "kept");
    }
    ::close(sock);
    // A success clears the text of the failure before it.
    EXPECT_TRUE(copy(dir.path("src"), dir.path("dst")));
    EXPECT_TRUE(copier.ErrorText().isEmpty());
}

TEST_F(CopierTest, SourceWhoseLengthIsNotItsSizeIsCopiedToItsEnd)
{
    // The files of /sys claim a page as their size and hold a few bytes; cp copies what it reads.
    const fs::path source = "/sys/devices/system/cpu/online";
    ASSERT_TRUE(fs::exists(source));
    QFile in(QString::fromStdString(source.string()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const std::string content = in.readAll().toStdString();
    ASSERT_FALSE(content.empty());
    ASSERT_NE(static_cast<std::uintmax_t>(content.size()), fs::file_size(source)) << "the size is not the length";
    dir.write("dst", "earlier target");
    EXPECT_TRUE(copy(source, dir.path("dst"))) << copier.ErrorText().toStdString();
    EXPECT_EQ(dir.read("dst"), content);
    // Four bytes of a claimed 4096 would be 0 percent, so the 100 has to come from reaching the
    // end and not from the sum of bytes.
    EXPECT_EQ(copier.Progress(), 100);
}

TEST_F(CopierTest, HolesStayHoles)
{
    // Data between holes, and a hole at the end that only the length makes.
    const fs::path source = dir.path("sparse");
    const std::string middle = patternBytes(70000), tail = patternBytes(5, 2);
    {
        std::ofstream out(source, std::ios::binary);
        // Seeking past the end and writing there leaves the skipped range unallocated where the
        // file system supports it: holes before 8 MiB, from the middle data to 40 MiB, and after
        // the tail to 64 MiB.
        out.seekp(8 << 20);
        out.write(middle.data(), static_cast<std::streamsize>(middle.size()));
        out.seekp(40 << 20);
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    fs::resize_file(source, 64 << 20);
    struct stat st {};
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. With 4 KiB file system blocks the data takes 18 blocks
    // plus 1, which is 77824 bytes, far below the 1 MiB allowed here.
    ASSERT_LT(st.st_blocks * 512, 1 << 20) << "the scratch file system keeps holes";
    const std::int64_t sourceBlocks = st.st_blocks;

    EXPECT_TRUE(copy(source, dir.path("dst"))) << copier.ErrorText().toStdString();
    EXPECT_TRUE(dir.read("dst") == dir.read("sparse"));
    ASSERT_EQ(::stat(dir.path("dst").c_str(), &st), 0);
    EXPECT_LE(st.st_blocks, sourceBlocks + 16) << "allocated like the source, not 64 MiB";
    EXPECT_EQ(notified.back(), 100);
    EXPECT_TRUE(std::is_sorted(notified.begin(), notified.end()));
    // Passing over a whole hole in one step would give only a few reports, around 12, 62 and 100
    // percent.
    EXPECT_GE(notified.size(), 50u) << "holes count as copied bytes for the progress";

    // A target with a second name is written in place: its old bytes where the holes are
    // must become zeros.
    dir.write("linked", patternBytes(10 << 20, 3));
    fs::create_hard_link(dir.path("linked"), dir.path("other-name"));
    EXPECT_TRUE(copy(source, dir.path("linked"))) << copier.ErrorText().toStdString();
    // Reading through the other name also shows that the copy went into the same file and did not
    // replace linked.
    EXPECT_TRUE(dir.read("other-name") == dir.read("sparse"));
}

TEST_F(CopierTest, BlockSizeBelowOneCopiesNothing)
{
    dir.write("src", "content");
    dir.write("dst", "kept");
    for (const std::int16_t block : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
        copier.setBlockSize(block);
        EXPECT_FALSE(copy(dir.path("src"), dir.path("dst"))) << block;
        EXPECT_EQ(dir.read("dst"), "kept") << block;
    }
}

TEST_F(CopierTest, SourceChangingUnderTheCopy)
{
    // Large enough that the change lands before the last of the kernel's steps (a megabyte).
    const std::string content = patternBytes(4 << 20);
    struct Case { const char* what; std::function<void(const fs::path&)> change; bool copied; };
    const Case cases[] = {
        {"shrinks", [](const fs::path& p) { fs::resize_file(p, 1000); }, false},
        {"is emptied", [](const fs::path& p) { fs::resize_file(p, 0); }, false},
        {"grows", [](const fs::path& p) { fs::resize_file(p, (4 << 20) + 5000); }, true},
    };
    for (const Case& c : cases) {
        const fs::path source = dir.write("src", content);
        dir.write("dst", "earlier target");
        bool changed = false;
        onNotify = [&] {
            // The change is made once, at the first report past 200000 bytes: for 4 MiB in blocks
            // of 2048 that is 5 percent, at 210944 bytes. The progress is checked as well because
            // BytesCopied() may still hold the previous copy's count at the return to 0.
            if (!changed && copier.Progress() > 0 && copier.BytesCopied() > 200000) {
                c.change(source);
                changed = true;
            }
        };
        EXPECT_EQ(copy(source, dir.path("dst")), c.copied) << c.what;
        EXPECT_TRUE(changed) << c.what;
        // For the growing source the target must include the 5000 added zero bytes; for the others
        // src has been cut and dst is still the earlier target.
        EXPECT_EQ(dir.read("dst") == dir.read("src"), c.copied) << c.what;
        if (!c.copied) {
            EXPECT_EQ(dir.read("dst"), "earlier target") << c.what;
            EXPECT_EQ(copier.ErrorText(), QStringLiteral("Cannot copy src to %1: it shrank during the copy")
                                              .arg(dir.qpath("dst"))) << c.what;
        }
        EXPECT_EQ(notified.back() == 100, c.copied) << c.what << ": 100 only for a finished copy";
        EXPECT_LE(*std::max_element(notified.begin(), notified.end()), 100) << c.what;
        EXPECT_EQ(dir.names(), (std::set<std::string>{"src", "dst"})) << "no temporary file: " << c.what;
    }
}

TEST_F(CopierTest, TargetDirectoryRemovedDuringTheCopy)
{
    const fs::path source = dir.write("src", patternBytes(1 << 20));
    dir.write("out/dst", "earlier target");
    bool removed = false;
    onNotify = [&] {
        if (!removed && copier.Progress() >= 10) {
            fs::remove_all(dir.path("out"));
            removed = true;
        }
    };
    EXPECT_FALSE(copy(source, dir.path("out/dst")));
    EXPECT_TRUE(removed);
    EXPECT_EQ(dir.names(), std::set<std::string>{"src"}) << "nothing recreated";
}

TEST_F(CopierTest, WriteFailingMidwayLeavesTheTargetIntact)
{
    // A file size limit makes the writes fail once the copy passes it, as a full disk would.
    const fs::path source = dir.write("src", patternBytes(1 << 20));
    dir.write("dst", "earlier target");
    FileSizeLimit limit(300000);
    ASSERT_TRUE(limit.applied());
    const bool result = copy(source, dir.path("dst"));
    // Lifted before the checks, so nothing written from here on fails because of it.
    limit.lift();

    EXPECT_FALSE(result);
    EXPECT_GT(copier.BytesCopied(), 0);
    EXPECT_LT(copier.BytesCopied(), 1 << 20);
    // If the copy stopped after 146 blocks of 2048, at 299008 bytes, this would be 28.
    EXPECT_EQ(copier.Progress(), copier.BytesCopied() * 100 / (1 << 20)) << "where the copy stopped";
    EXPECT_EQ(copier.ErrorText(), QStringLiteral("Cannot copy src to %1: File too large").arg(dir.qpath("dst")));
    EXPECT_EQ(dir.read("dst"), "earlier target");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"src", "dst"}));
}

TEST_F(CopierTest, PendingEventsAreHandledDuringTheCopy)
{
    const fs::path source = dir.write("src", patternBytes(1 << 20));
    // Each notification takes a while, so the copy lasts far longer than the event interval.
    onNotify = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    // -1 means the timer has not fired. It can fire only if the copy lets events run, and a count
    // strictly between 0 and the size shows that this happened in the middle.
    std::int64_t copiedWhenTimerFired = -1;
    QTimer::singleShot(0, [&] { copiedWhenTimerFired = copier.BytesCopied(); });
    EXPECT_TRUE(copy(source, dir.path("dst")));
    EXPECT_GT(copiedWhenTimerFired, 0);
    EXPECT_LT(copiedWhenTimerFired, 1 << 20);
}

TEST_F(CopierTest, FieldsChangedDuringTheCopyDoNotRedirectIt)
{
    const std::string content = patternBytes(300000);
    const fs::path source = dir.write("src", content);
    dir.write("other", "other");
    // The hook runs at each report and points the copier elsewhere, so the copy has to keep the
    // names it had when Execute() began. Reading the source name again would bring in the text of
    // other; using the new target would leave a file named elsewhere.
    onNotify = [&] {
        copier.setSourceFile(dir.qpath("other"));
        copier.setTargetFile(dir.qpath("elsewhere"));
        copier.setBlockSize(1);
    };
    EXPECT_TRUE(copy(source, dir.path("dst")));
    EXPECT_TRUE(dir.read("dst") == content);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"src", "dst", "other"}));
}
