/*
 * Checks how directory names are ordered and read, with GoogleTest cases that run against real
 * temporary directories. Names go in as encoded bytes, get sorted, and come back either as raw
 * bytes through at() or as QString through name(). The sorter and the reader can both work in
 * steps under a deadline, so their results are compared with those of the one-call forms. Further
 * cases pin down which entries count as files or directories, and which error a missing directory
 * raises.
 */
#include "platform/core/Error.h"
#include "platform/os/NameList.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decodes the list entry by entry, so a whole list compares with a QStringList in one expectation
// and a failure prints both.
QStringList names(const platform::NameList& list)
{
    QStringList result;
    for (std::size_t i = 0; i < list.size(); ++i)
        result << list.name(i);
    return result;
}

} // namespace

TEST(NameOrder, IgnoresCaseAndBreaksTiesByBytes)
{
    // Digits compare as characters, so "a10" precedes "a2". "_x" comes first because '_' (0x5F)
    // lies below lower-case 'a' (0x61), though above upper-case 'A' (0x41).
    const QStringList expected = {"_x", "A.txt", "a.txt", "a10", "a2", "b.txt", "ecole", "Zeta",
                                  "Éclair", "éclair", "éclair2"};
    std::vector<std::string> shuffled;
    for (const QString& n : expected)
        shuffled.push_back(QFile::encodeName(n).toStdString());
    std::reverse(shuffled.begin(), shuffled.end());
    // Now starts at "ecole" and ends at "Zeta", with "a.txt" ahead of "A.txt", so a stable sort
    // without the byte tie-break would leave that pair wrong.
    std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());

    platform::NameList list;
    for (const std::string& n : shuffled)
        list.add(n);
    list.sort();
    EXPECT_EQ(names(list), expected);

    // Wherever QString's case-insensitive comparison tells two names apart, the order agrees.
    for (const QString& a : expected)
        for (const QString& b : expected) {
            // Zero means the same name or a pair such as "A.txt" and "a.txt", where only the byte
            // tie-break decides and Qt has no order to compare with.
            const int qt = a.compare(b, Qt::CaseInsensitive);
            if (qt == 0)
                continue;
            EXPECT_EQ(platform::lessIgnoringCase(QFile::encodeName(a).toStdString(),
                                                 QFile::encodeName(b).toStdString()),
                      qt < 0)
                << a << " vs " << b;
        }

    EXPECT_EQ(list.indexOf("b.txt"), 5);
    EXPECT_EQ(list.indexOf("a.txt"), 2);
    EXPECT_EQ(list.indexOf("B.TXT"), -1) << "only the exact spelling";
    EXPECT_EQ(list.indexOf("c.txt"), -1);
}

TEST(NameOrder, SortedInStepsAsInOne)
{
    // Enough names for several sorted runs and a short last one, merged; names that differ
    // only in case, share long beginnings, or are no ASCII.
    const char* stems[] = {"IMG_2024-", "img_2024-", "Été-", "ete-", "Z", "a", "report-1"};
    // This local vector hides the names() helper within the test.
    std::vector<std::string> names;
    // The largest product, 49274 * 7919, is about 390 million and still fits an int.
    for (int i = 0; i < 3 * 16384 + 123; ++i)
        names.push_back(stems[i % 7] + std::to_string(i * 7919 % 100003));
    platform::NameList stepped;
    for (const std::string& n : names)
        stepped.add(n);
    // Copied before the sorter runs, so that sort() below starts from the same unsorted names.
    platform::NameList whole = stepped;

    platform::NameSorter sorter(stepped);
    // Starts at 1 because the last call, which returns true, never reaches the loop body.
    int steps = 1;
    // A deadline already past: each step does the least it can.
    while (!sorter.step(std::chrono::steady_clock::now() - std::chrono::seconds(1)))
        ++steps;
    EXPECT_GT(steps, 10);
    whole.sort();
    // Ties are broken by bytes, so the order is total and different sorting methods must agree on
    // every position.
    std::sort(names.begin(), names.end(), platform::lessIgnoringCase);
    ASSERT_EQ(stepped.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(stepped.at(i), names[i]) << "at " << i;
        ASSERT_EQ(whole.at(i), names[i]) << "at " << i;
    }
}

TEST(ReadNames, ReadInStepsAsInOne)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray base = QFile::encodeName(tmp.path()) + '/';
    // 31 and 2503 share no factor, so the 2500 numbers are all different and no file is opened
    // twice: i = 81 gives 2511 % 2503 = 8.
    for (int i = 0; i < 2500; ++i)
        close(open((base + "File-" + QByteArray::number(i * 31 % 2503)).constData(), O_CREAT | O_WRONLY, 0600));
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(mkdir((base + "dir" + QByteArray::number(i)).constData(), 0700), 0);

    platform::ListingReader reader(tmp.path(), platform::Wanted::Both);
    int steps = 1;
    while (!reader.step(std::chrono::steady_clock::now() - std::chrono::seconds(1)))
        ++steps;
    EXPECT_GT(steps, 2);
    // Taken only once step() has returned true, when the listing is complete.
    const platform::DirectoryListing stepped = reader.take();
    const platform::DirectoryListing whole = platform::readListing(tmp.path());
    EXPECT_EQ(stepped.files.size(), 2500u);
    EXPECT_EQ(stepped.directories.size(), 30u);
    EXPECT_EQ(names(stepped.files), names(whole.files));
    EXPECT_EQ(names(stepped.directories), names(whole.directories));
    // Strictly less between neighbours proves both the order and the absence of duplicates.
    for (std::size_t i = 1; i < stepped.files.size(); ++i)
        ASSERT_TRUE(platform::lessIgnoringCase(stepped.files.at(i - 1), stepped.files.at(i))) << "at " << i;
}

TEST(ReadNames, VisibleEntriesOfOneKind)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    for (const char* f : {"b.txt", "A.TXT", ".hidden", "été.txt", "notes"}) {
        QFile file(dir.filePath(QString::fromUtf8(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const char* d : {"sub", ".git", "Docs"})
        ASSERT_TRUE(dir.mkdir(QString::fromLatin1(d)));
    const QByteArray base = QFile::encodeName(tmp.path()) + '/';
    // Link targets are relative and resolve from the link's own directory. Links are listed by
    // what they lead to, so "broken" belongs to neither kind.
    ASSERT_EQ(symlink("b.txt", (base + "link-to-file").constData()), 0);
    ASSERT_EQ(symlink("sub", (base + "link-to-dir").constData()), 0);
    ASSERT_EQ(symlink("nowhere", (base + "broken").constData()), 0);
    // A pipe is neither a regular file nor a directory, so no case expects it.
    ASSERT_EQ(mkfifo((base + "pipe").constData(), 0600), 0);
    // A name that is no valid text: listed with its undecodable byte kept. Qt's own clean-up
    // of the temporary directory cannot name it; it goes by its bytes.
    const QByteArray bad = base + "bad\xff.txt";
    const int fd = open(bad.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Declared after tmp, so it is destroyed first and the file is gone before the directory is
    // cleaned up.
    const auto removeBad = qScopeGuard([&bad] { unlink(bad.constData()); });
    close(fd);

    // The byte 0xFF, which is not valid UTF-8, appears as the lone surrogate 0xDC00 + 0xFF =
    // 0xDCFF.
    const QString badName = QStringLiteral("bad") + QChar(0xDCFF) + QStringLiteral(".txt");
    using platform::EntryKind;
    const auto endsTxt = [](const QString& n) { return n.endsWith(".txt", Qt::CaseInsensitive); };
    // An empty accept function filters nothing. With endsTxt, "notes" and "link-to-file" drop out,
    // while "A.TXT" stays because the suffix test ignores case.
    const struct { EntryKind kind; std::function<bool(const QString&)> accept; QStringList expected; } cases[] = {
        {EntryKind::RegularFile, {}, {"A.TXT", "b.txt", badName, "link-to-file", "notes", "été.txt"}},
        {EntryKind::RegularFile, endsTxt, {"A.TXT", "b.txt", badName, "été.txt"}},
        {EntryKind::Directory, {}, {"Docs", "link-to-dir", "sub"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(platform::readNames(tmp.path(), c.kind, c.accept)), c.expected);
}

TEST(ReadNames, UnreadableDirectoryIsAnIOError)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString missing = tmp.path() + "/missing";
    try {
        platform::readNames(missing, platform::EntryKind::RegularFile);
        // Reached only if readNames() returns normally; without it the test would pass when
        // nothing is thrown.
        ADD_FAILURE() << "no error";
    } catch (const platform::IOError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_TRUE(e.message().contains(missing)) << e.message();
    }
}
