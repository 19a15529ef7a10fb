/*
 * Checks the unzip library from outside: it builds archives with zip, Python and libzip, takes
 * others from checked-in fixtures or damages the bytes of good ones, then compares return codes,
 * reports and the files on disk with what each case expects. Extraction takes no destination, so
 * the fixture makes its target directory the current one for each call and keeps the archives
 * beside it, where a file that escapes would show. Questions about replacing files and about
 * passwords are answered from queues that a case fills beforehand and counts afterwards. Listing
 * uses a fresh archive object, while extraction uses the fixture's, whose state lives on from call
 * to call. An UnzipRun around several extractions is what lets answers carry over and directory
 * permissions be settled at its end.
 */
#include "platform/unzip/UnzipLib.h"
#include "support/FileSizeLimit.h"
#include "support/ZipFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace zipfixtures;
using platform::ReplaceAnswer;
namespace code = platform::unzip;

namespace {

// Answers the library's questions from queues and counts them.
class Questions final : public platform::UnzipQuestions {
public:
    // Both queues are used from the front, one element for each question. A case assigns a whole
    // queue anew, which also drops answers that an earlier case left unused.
    std::deque<ReplaceAnswer> replies;
    std::deque<std::optional<std::string>> passwords;
    std::vector<std::string> replaceAsked;
    int passwordsAsked = 0;
    // Holds the wrong flag of each password question in the order asked, so its size equals
    // passwordsAsked as long as a case resets both together.
    std::vector<bool> wrongBefore;

    ReplaceAnswer askReplace(const std::string& path) override
    {
        // Recorded before the queue is looked at, so a question that no case foresaw still shows
        // up in replaceAsked even though it gets the default answer.
        replaceAsked.push_back(path);
        // With no reply queued the answer is No, which keeps the existing file. A case can
        // therefore leave the queue empty to stand for a user who gives no answer.
        if (replies.empty())
            return ReplaceAnswer::No;
        // Copied before pop_front, because front() returns a reference to the element that
        // pop_front destroys.
        const ReplaceAnswer answer = replies.front();
        replies.pop_front();
        return answer;
    }
    std::optional<std::string> askPassword(const std::string&, const std::string&, bool wrong) override
    {
        ++passwordsAsked;
        wrongBefore.push_back(wrong);
        // An empty queue refuses the password, just as a queued nullopt does. Queue nullopt
        // explicitly where the refusal is the point of the case, and leave the queue empty where
        // no question is expected.
        if (passwords.empty())
            return std::nullopt;
        auto answer = passwords.front();
        passwords.pop_front();
        return answer;
    }
};

// Makes dir the current directory for its lifetime.
class InDirectory {
public:
    // The old directory is saved in the initialiser, before the body changes it. The current
    // directory belongs to the whole process, so these objects have to nest: the one made last
    // must go first, as scopes ensure.
    explicit InDirectory(const QString& dir) : before_(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InDirectory() { QDir::setCurrent(before_); }

private:
    QString before_;
};

// lines and names are filled in step, so names[i] is the tail of lines[i]. The code starts at -1
// and is overwritten with what the listing returns.
struct Listed {
    int code = -1;
    std::vector<std::string> lines;
    std::vector<std::string> names;  // the text from character 28 on
};

// Lists through an archive object of its own, so the fixture's object learns nothing from it. An
// extraction that follows has to open and number the entries by itself.
Listed list(const QString& archive)
{
    Listed result;
    platform::UnzipArchive opened;
    result.code = opened.list(QFile::encodeName(archive).toStdString(), [&](std::string_view line) {
        result.lines.emplace_back(line);
        // A line shorter than the columns gives an empty name, because substr would throw
        // std::out_of_range for a start beyond the end. The strings are copied here since a
        // string_view owns no characters.
        result.names.emplace_back(line.size() >= code::ListingColumns ? line.substr(code::ListingColumns) : "");
    });
    return result;
}

// Each test gets a new temporary directory with an empty target in it. The archives and sources
// lie next to target rather than in it, so tree(target) shows what extraction made and
// tree(dir.path()) shows anything that got out.
class UnzipLib : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("target");
        ASSERT_TRUE(QDir().mkpath(target));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Extracts entry of archive into the target directory.
    int extract(const QString& archive, const std::string& entry)
    {
        // The guard lasts until the call has returned, so relative entry names land in target. The
        // archive must be given by an absolute path, as path() and fixture() do, because a
        // relative one would be looked up from target.
        const InDirectory in(target);
        return opened.extract(QFile::encodeName(archive).toStdString(), entry, questions);
    }
    QString out(const QString& relative) const { return QDir(target).filePath(relative); }

    // Members are destroyed in reverse order, so the archive object goes before the temporary
    // directory that holds its files. Keep dir first.
    QTemporaryDir dir;
    QString target;
    Questions questions;
    platform::UnzipArchive opened;
};

// The text depends on size alone, so a test can call this again to get the expected content
// instead of keeping a copy. The running length in each line keeps the lines from being identical.
// The loop may overshoot and truncate cuts back: for size 50 the first line brings 45 bytes and
// the second 46, and the 91 are cut to 50.
QByteArray compressible(int size)
{
    QByteArray data;
    while (data.size() < size)
        data += "All work and no play makes a dull archive. " + QByteArray::number(data.size()) + '\n';
    data.truncate(size);
    return data;
}

// lstat describes a link itself, not what it points at, which lets the tests tell a real link from
// a file holding the link's text. For a path that does not exist the zeroed struct stays as it
// was, so the result 0 is neither a regular file nor a link.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

// The time in whole seconds, again of a link itself and not of its target. A missing path gives 0.
time_t mtimeOf(const QString& path)
{
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mtime;
}

// 159 bytes in all, of which the file's own part is 154, within the usual limit of 255 bytes for
// one part. No sample entry stands for its parent directory, so a maker that records parents adds
// one more line to the listing.
const std::string longName = "long/" + std::string(150, 'n') + ".txt";

// The same tree from each maker: directories, an empty file, stored and deflated data,
// a blank and a long name, a UTF-8 name, permission bits.
struct Maker {
    const char* name;
    bool (*make)(const QString& archive, const QString& scratch);
};

// A trailing slash marks a directory, which the tests rely on to choose their checks. The modes
// carry the file type as well: 040000 for a directory and 0100000 for a regular file. The
// directory d/ comes before its contents. The UTF-8 literal is split before its e because a hex
// escape would otherwise take that letter as another digit.
std::vector<Entry> sampleEntries()
{
    return {
        {"d/", {}, false, 040755},
        {"d/empty.txt", {}, false, 0100644},
        {"d/deflated.txt", compressible(100'000), true, 0100640},
        {"stored.bin", compressible(5'000), false, 0100600},
        {"with space.txt", "blank\n", true, 0100644},
        {longName, "long\n", true, 0100644},
        {"gr\xC3\xBC\xC3\x9F" "e.txt", "utf-8\n", true, 0100755},
    };
}

// zip archives what is on disk, so the samples are first written below scratch with their
// permissions and times. Only names without a slash are passed on directly; the others are reached
// through the directories d and long that are added at the end.
bool makeByZip(const QString& archive, const QString& scratch)
{
    QStringList names;
    for (const Entry& e : sampleEntries()) {
        const QString name = QString::fromStdString(e.name);
        const QString file = QDir(scratch).filePath(name);
        if (name.endsWith('/'))
            QDir().mkpath(file);
        else if (!writeFile(file, e.data, e.mtime))
            return false;
        // The mask drops the file type, leaving what chmod takes: 0100640 becomes 0640.
        // Dereferencing the mode relies on each sample entry giving one.
        chmod(QFile::encodeName(file).constData(), *e.mode & 07777);
        if (!name.contains('/'))
            names << name;
    }
    for (const Entry& e : sampleEntries())  // writing into a directory changed its time
        if (e.name.back() == '/')
            setMtime(QDir(scratch).filePath(QString::fromStdString(e.name)), e.mtime);
    names << "d" << "long";
    return makeWithZip(archive, scratch, names);
}

bool makeByPython(const QString& archive, const QString&)
{
    return makeWithPython(archive, sampleEntries());
}

bool makeByLibzip(const QString& archive, const QString&)
{
    return makeWithLibzip(archive, sampleEntries());
}

// The three functions share one signature so that a single loop can run them. Those for Python and
// libzip write entries straight from memory and leave the scratch directory unused.
const Maker makers[] = {{"zip", makeByZip}, {"python", makeByPython}, {"libzip", makeByLibzip}};

} // namespace

// Runs the same samples through each maker, so a difference in how a program writes its headers
// shows as a failure under that maker's name. Each entry is checked twice, first by its listing
// line and then by the extracted file.
TEST_F(UnzipLib, ListsAndExtractsWhatEachMakerWrote)
{
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.name);
        const QString archive = path(QStringLiteral("%1.zip").arg(maker.name));
        const QString scratch = path(QStringLiteral("src-%1").arg(maker.name));
        ASSERT_TRUE(maker.make(archive, scratch));
        // Files left by the previous maker would raise the question about replacing them, and the
        // default No would then keep old content that looks right.
        QDir(target).removeRecursively();
        QDir().mkpath(target);

        const Listed listed = list(archive);
        ASSERT_EQ(listed.code, code::Ok);
        // Looking lines up by name makes the check independent of the order in which a maker
        // stores its entries. zip walks directories, so its order need not be that of the samples.
        std::map<std::string, std::string> lineOf;
        for (std::size_t i = 0; i < listed.names.size(); ++i)
            lineOf[listed.names[i]] = listed.lines[i];
        for (const Entry& e : sampleEntries()) {
            SCOPED_TRACE(e.name);
            ASSERT_TRUE(lineOf.count(e.name)) << "not listed";
            const std::string& line = lineOf[e.name];
            if (e.name.back() != '/') {
                EXPECT_EQ(std::stoll(line.substr(0, 9)), e.data.size()) << line;
            }
            const QString when = QDateTime::fromSecsSinceEpoch(e.mtime).toString("yyyy-MM-dd HH:mm");
            // A line is nine characters of size, a blank, sixteen characters of date and time and
            // another blank, 27 in all before the name. Taking 18 characters from offset 9
            // therefore covers the time with both its blanks. The expected text is in local time,
            // as fromSecsSinceEpoch gives it.
            EXPECT_EQ(line.substr(9, 18), " " + when.toStdString() + " ") << line;

            ASSERT_EQ(extract(archive, e.name), code::Ok);
            const QString file = out(QString::fromStdString(e.name));
            if (e.name.back() == '/') {
                EXPECT_TRUE(QFileInfo(file).isDir());
                continue;
            }
            EXPECT_EQ(readFile(file), e.data);
            EXPECT_EQ(modeOf(file) & 07777, *e.mode & 0777);
            EXPECT_LE(std::abs(mtimeOf(file) - e.mtime), 1);  // DOS times count in two seconds
        }
        EXPECT_EQ(listed.lines.size(), std::string(maker.name) == "zip" ? 8u : 7u);  // zip adds "long/"
        for (const QString& left : tree(target))
            EXPECT_FALSE(left.contains(".part")) << left.toStdString();
    }
}

// The name that begins with a blank is the telling one: it comes back whole only if a reader cuts
// at the fixed column instead of skipping blanks. The empty file shows that a size of zero is
// still printed as a digit.
TEST_F(UnzipLib, ListingLinesHaveTheColumnsThenTheNameFromCharacter28)
{
    const std::vector<Entry> entries{{"a.txt", "x"}, {"empty", {}}, {" b c/d.txt", compressible(123'456)}};
    ASSERT_TRUE(makeWithPython(path("a.zip"), entries));
    const Listed listed = list(path("a.zip"));
    EXPECT_EQ(listed.names, (std::vector<std::string>{"a.txt", "empty", " b c/d.txt"}));
    // Leading blanks pad the size, and the pattern must match up to the end of the head. A column
    // that is one character too wide or too narrow thus fails even where the numbers are right.
    const QRegularExpression columns("^ *([0-9]+) [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} $");
    ASSERT_EQ(listed.lines.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string head = listed.lines[i].substr(0, code::ListingColumns);
        const QRegularExpressionMatch match = columns.match(QString::fromStdString(head));
        ASSERT_TRUE(match.hasMatch()) << listed.lines[i];
        EXPECT_EQ(match.captured(1).toLongLong(), entries[i].data.size());
    }
}

// Two archives hold the same name in different bytes, one byte for the umlaut in code page 437 and
// two in UTF-8, and both must list it alike. The listed UTF-8 name is also what extraction accepts
// and what the file on disk is called.
TEST_F(UnzipLib, NamesDecodeAsUtf8WhenFlaggedAndAsCp437Otherwise)
{
    // ä, ü and ß are 0x84, 0x81 and 0xE1 in code page 437.
    ASSERT_TRUE(makeWithLibzip(path("dos.zip"), {{"\x84rger.txt", "dos"}, {"Gr\x81\xE1" "e/x.txt", "dos2"}},
                               NameEncoding::Cp437));
    ASSERT_TRUE(makeWithLibzip(path("utf.zip"), {{"\xC3\xA4rger.txt", "utf"}}, NameEncoding::Utf8));
    const struct {
        const char* archive;
        std::vector<std::string> names;
    } cases[] = {
        {"dos.zip", {"\xC3\xA4rger.txt", "Gr\xC3\xBC\xC3\x9F" "e/x.txt"}},
        {"utf.zip", {"\xC3\xA4rger.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const Listed listed = list(path(c.archive));
        EXPECT_EQ(listed.names, c.names);
        for (const std::string& name : listed.names) {
            EXPECT_EQ(extract(path(c.archive), name), code::Ok) << name;
            EXPECT_TRUE(QFileInfo::exists(out(QString::fromStdString(name)))) << name;
        }
    }
}

TEST_F(UnzipLib, NamesFlaggedUtf8ThatAreNotListWithReplacementsAndExtractUnderThem)
{
    ASSERT_TRUE(makeWithPython(path("bad.zip"), {{"b\xC3\xA4" "d.txt", "bad"}, {"dir/\xC3\xA4/ok.txt", "ok"},
                                                 {"good.txt", "good"}}));
    // The names are damaged after the archive is made. Each replacement is as long as the original
    // and replaces all occurrences, so offsets and name lengths stay right and the local and
    // central headers still agree with each other.
    QByteArray bytes = readFile(path("bad.zip"));
    bytes.replace("b\xC3\xA4" "d", "b\xFF\xFE" "d");  // same length, in both headers
    bytes.replace("dir/\xC3\xA4/", "dir/\xC3\xC3/");   // a lead byte without its follower
    ASSERT_TRUE(writeFile(path("bad.zip"), bytes));
    // Each undecodable byte becomes one U+FFFD, three bytes long in UTF-8. FF FE gives two of
    // them, and so does C3 C3, since neither C3 is followed by a continuation byte.
    const std::string bad = "b\xEF\xBF\xBD\xEF\xBF\xBD" "d.txt";
    const std::string badDir = "dir/\xEF\xBF\xBD\xEF\xBF\xBD/ok.txt";
    const Listed listed = list(path("bad.zip"));
    EXPECT_EQ(listed.code, code::Ok);
    EXPECT_EQ(listed.names, (std::vector<std::string>{bad, badDir, "good.txt"}));

    platform::UnzipReport report;
    {
        const InDirectory in(target);
        EXPECT_EQ(opened.extract(QFile::encodeName(path("bad.zip")).toStdString(), bad, questions, &report),
                  code::Warning);
    }
    EXPECT_TRUE(report.extracted);
    // Both names in the message are the same because the caller already asks by the listed name,
    // which has the replacements in it. The warning tells that the file's name is not the one
    // stored.
    EXPECT_EQ(report.reason, bad + ": name altered to " + bad);
    EXPECT_EQ(extract(path("bad.zip"), badDir), code::Warning);
    EXPECT_EQ(extract(path("bad.zip"), "good.txt"), code::Ok);
    EXPECT_EQ(tree(target), QStringList({QString::fromStdString(bad), "dir/", "dir/\uFFFD\uFFFD/",
                                         QString::fromStdString(badDir), "good.txt"}));
    EXPECT_EQ(readFile(out(QString::fromStdString(bad))), "bad");
}

// The classic end record counts entries in 16 bits, so 70,000 entries need the zip64 records.
// Indices 65,535 and 65,536 lie on both sides of that limit, and each file holds its own number,
// which shows that the right entry was opened and not one 65,536 places away.
TEST_F(UnzipLib, MoreThan65535EntriesAreListedAndFound)
{
    constexpr int count = 70'000;
    ASSERT_TRUE(makeManyWithPython(path("many.zip"), count));
    const Listed listed = list(path("many.zip"));
    ASSERT_EQ(listed.lines.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(listed.names.back(), "e69999.txt");
    for (const int i : {0, 65'535, 65'536, count - 1}) {
        const std::string name = listed.names[static_cast<std::size_t>(i)];
        EXPECT_EQ(extract(path("many.zip"), name), code::Ok) << name;
        EXPECT_EQ(readFile(out(QString::fromStdString(name))), QByteArray::number(i));
    }
}

// Unsafe parts of a name are dropped rather than resolved: a/../../evil2.txt lands at a/evil2.txt,
// not one level up. Dropping a root, a drive or a double dot gives a warning, while dropping a
// single dot does not. A name of which nothing remains writes no file.
TEST_F(UnzipLib, UnsafeNamesLandInsideTheTargetWithAWarning)
{
    const struct {
        std::string name;
        QString lands;  // relative to the target; empty: nothing is written
        int code;
    } cases[] = {
        {"/abs/evil.txt", "abs/evil.txt", code::Warning},
        {"../evil.txt", "evil.txt", code::Warning},
        {"a/../../evil2.txt", "a/evil2.txt", code::Warning},
        // Made on Unix: a backslash is part of the name.
        {"..\\..\\win.txt", "..\\..\\win.txt", code::Ok},
        {"dir\\sub\\back.txt", "dir\\sub\\back.txt", code::Ok},
        {"C:\\drive.txt", "\\drive.txt", code::Warning},
        {"C:/drive2.txt", "drive2.txt", code::Warning},
        {"d:rel.txt", "rel.txt", code::Warning},
        {"/", "", code::Warning},
        {"..", "", code::Warning},
        {"./plain/./ok.txt", "plain/ok.txt", code::Ok},
    };
    // Each entry's content is its own stored name, so a file that lands in the right place can
    // also be traced to the right entry.
    std::vector<Entry> entries;
    for (const auto& c : cases)
        entries.push_back({c.name, QByteArray::fromStdString(c.name)});
    ASSERT_TRUE(makeWithPython(path("evil.zip"), entries));
    ASSERT_EQ(list(path("evil.zip")).names.size(), std::size(cases));

    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract(path("evil.zip"), c.name), c.code);
        if (c.lands.isEmpty())
            continue;
        EXPECT_EQ(readFile(out(c.lands)), QByteArray::fromStdString(c.name));
        expected << c.lands;
    }
    for (const QString& made : tree(target))
        if (!made.endsWith('/')) {
            EXPECT_TRUE(expected.contains(made)) << made.toStdString();
        }
    // The pattern keeps what does not begin with target/, so the archive must be the single thing
    // left beside the target. A file that followed ../ would appear here.
    EXPECT_EQ(tree(dir.path()).filter(QRegularExpression("^(?!target/)")), QStringList{"evil.zip"});
}

// Covers links that come out of the archive as well as links already present in the target. Both a
// link and the files stored beneath its name are extracted, because the danger lies in the second
// write going through the first.
TEST_F(UnzipLib, LinksNeverLeadAWriteOutOfTheTarget)
{
    const QString outside = path("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeFile(path("outside/victim.txt"), "precious"));
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(out("pre")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(path("outside/victim.txt")).constData(),
                      QFile::encodeName(out("pre-file")).constData()), 0);

    // 0120000 is the file type of a symbolic link. Such an entry's data is the text the link
    // points to, which is why a refused link can be kept as a plain file with that text.
    constexpr unsigned link = 0120777;
    const std::string outsideText = QFile::encodeName(outside).toStdString();
    ASSERT_TRUE(makeWithPython(path("links.zip"), {
        {"abs", QByteArray::fromStdString(outsideText), false, link},
        {"abs/evil.txt", "evil", true, 0100644},
        {"up", "../outside", false, link},
        {"up/evil.txt", "evil", true, 0100644},
        {"down", "sub/inner", false, link},
        {"down/evil.txt", "evil", true, 0100644},
        {"sub/inner/x.txt", "inner", true, 0100644},
        {"pre/evil.txt", "evil", true, 0100644},
        {"pre-file", "replaced", true, 0100644},
    }));
    // The order matters: each link comes before the entry that would be written through it. down
    // is made while sub/inner does not exist yet, and the entry after next creates that directory,
    // so the link can be read through at the end.
    const struct {
        std::string entry;
        int code;
    } steps[] = {
        {"abs", code::Warning},        // leads out: kept as a file holding the target text
        {"abs/evil.txt", code::DiskFull},
        {"up", code::Warning},
        {"up/evil.txt", code::DiskFull},
        {"down", code::Ok},            // only goes down: a real link
        {"down/evil.txt", code::DiskFull},
        {"sub/inner/x.txt", code::Ok},
        {"pre/evil.txt", code::DiskFull},
        {"pre-file", code::Ok},        // replaces the link itself, not what it points at
    };
    // One reply is enough, as pre-file is the single entry that should ask. A further question
    // would get No and also break the comparison of replaceAsked below.
    questions.replies = {ReplaceAnswer::Yes};
    for (const auto& step : steps)
        EXPECT_EQ(extract(path("links.zip"), step.entry), step.code) << step.entry;

    EXPECT_EQ(readFile(out("abs")), QByteArray::fromStdString(outsideText));
    EXPECT_TRUE(S_ISREG(modeOf(out("abs"))));
    EXPECT_EQ(readFile(out("up")), "../outside");
    EXPECT_TRUE(S_ISLNK(modeOf(out("down"))));
    EXPECT_EQ(QFile::symLinkTarget(out("down")), out("sub/inner"));
    EXPECT_EQ(readFile(out("down/x.txt")), "inner");
    EXPECT_TRUE(S_ISREG(modeOf(out("pre-file"))));
    EXPECT_EQ(readFile(out("pre-file")), "replaced");
    EXPECT_EQ(questions.replaceAsked, (std::vector<std::string>{"pre-file"}));
    EXPECT_EQ(tree(outside), QStringList{"victim.txt"});
    EXPECT_EQ(readFile(path("outside/victim.txt")), "precious");
}

// The set-user-ID and set-group-ID bits in 04755 and 02750 must be gone while the other bits
// return exactly. The directory stored as 0500 has no write permission, yet an entry still has to
// be created in it, so its final bits can come only when the run ends.
TEST_F(UnzipLib, PermissionBitsComeBackWithoutSetUidOrSetGid)
{
    ASSERT_TRUE(makeWithPython(path("modes.zip"), {
        {"suid", "x", true, 0104755},
        {"sgid", "x", true, 0102750},
        {"plain", "x", true, 0100604},
        {"dir/", {}, false, 040500},
        {"dir/inside", "x", true, 0100644},
    }));
    const struct {
        std::string entry;
        mode_t mode;
    } cases[] = {{"suid", 0755}, {"sgid", 0750}, {"plain", 0604}, {"dir/", 0500}, {"dir/inside", 0644}};
    {
        // The inner scope ends the run. While it lasts the directory has to stay writable for its
        // owner; the exact modes are compared after the closing brace, when the run's destructor
        // has finished.
        const platform::UnzipRun run(opened);
        for (const auto& c : cases)
            EXPECT_EQ(extract(path("modes.zip"), c.entry), code::Ok) << c.entry;
        EXPECT_EQ(modeOf(out("dir")) & 07777, 0700u) << "writable while the run lasts";
    }
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(out(QString::fromStdString(c.entry))) & 07777, c.mode) << c.entry;
}

// Entries are addressed by position here, counted from zero, whereas the message for a missing one
// counts from one: index 2 of a two-entry archive is reported as entry 3.
TEST_F(UnzipLib, EachArchiveObjectKeepsItsOwnArchiveAndRun)
{
    ASSERT_TRUE(makeWithPython(path("a.zip"), {{"one.txt", "a1"}, {"two.txt", "a2"}}));
    ASSERT_TRUE(makeWithPython(path("b.zip"), {{"one.txt", "b1"}}));
    ASSERT_TRUE(writeFile(out("one.txt"), "earlier"));
    ASSERT_EQ(list(path("a.zip")).names, (std::vector<std::string>{"one.txt", "two.txt"}));
    const std::string a = QFile::encodeName(path("a.zip")).toStdString();
    const std::string b = QFile::encodeName(path("b.zip")).toStdString();
    // Covers the whole test because extract is called on the archive objects directly, without the
    // fixture's helper that would change the directory.
    const InDirectory in(target);
    {
        const platform::UnzipRun run(opened);
        questions.replies = {ReplaceAnswer::NoToAll};
        // An extraction that leaves the old file in place on the user's word still returns Ok. The
        // file's content, not the code, shows that nothing was written.
        EXPECT_EQ(opened.extract(a, std::size_t{0}, questions), code::Ok);
        EXPECT_EQ(readFile(out("one.txt")), "earlier");

        // Another object, as another window would hold, has no run in force: it asks again.
        platform::UnzipArchive other;
        Questions asked;
        asked.replies = {ReplaceAnswer::Yes};
        EXPECT_EQ(other.extract(b, std::size_t{0}, asked), code::Ok);
        EXPECT_EQ(asked.replaceAsked, (std::vector<std::string>{"one.txt"}));
        EXPECT_EQ(readFile(out("one.txt")), "b1");

        // The first object's archive and run are as they were: entries by their listing line.
        EXPECT_EQ(opened.extract(a, std::size_t{1}, questions), code::Ok);
        EXPECT_EQ(readFile(out("two.txt")), "a2");
        platform::UnzipReport report;
        EXPECT_EQ(opened.extract(a, std::size_t{2}, questions, &report), code::NoMatch);
        EXPECT_EQ(report.reason, "no entry 3 in the archive");
    }
    // The list belongs to the first object's questions, and one.txt appears in it once. The second
    // object's question went to its own list.
    EXPECT_EQ(questions.replaceAsked, (std::vector<std::string>{"one.txt"})) << "No to all held for the run";
}

// Separates three kinds of failure: no path at all, a path without a readable archive, and a good
// archive without the entry. Names are compared with their case, so A.TXT does not find a.txt, and
// an empty name matches nothing.
TEST_F(UnzipLib, MissingAndUnreadableArchivesAndNamesGiveTheirCodes)
{
    ASSERT_TRUE(makeWithPython(path("a.zip"), {{"a.txt", "a"}}));
    ASSERT_TRUE(writeFile(path("text.zip"), "this is not an archive at all, just some text"));
    ASSERT_TRUE(writeFile(path("empty.zip"), {}));
    const struct {
        QString archive;
        std::string entry;
        int code;
    } cases[] = {
        {path("none.zip"), "a.txt", code::NotAZipFile},
        {path("text.zip"), "a.txt", code::NotAZipFile},
        {path("empty.zip"), "a.txt", code::NotAZipFile},
        {dir.path(), "a.txt", code::NotAZipFile},
        {QString(), "a.txt", code::BadParameters},
        {path("a.zip"), "b.txt", code::NoMatch},
        {path("a.zip"), "", code::NoMatch},
        {path("a.zip"), "A.TXT", code::NoMatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.toStdString() + " " + c.entry);
        EXPECT_EQ(extract(c.archive, c.entry), c.code);
        if (c.code != code::BadParameters) {
            // The good archive lists its one entry although the name asked for is missing;
            // archives that cannot be read must not produce a line.
            EXPECT_EQ(list(c.archive).lines.size(), c.code == code::NoMatch ? 1u : 0u);
        }
    }
    EXPECT_TRUE(tree(target).isEmpty());
}

// Each damage lists the entries it touches and the codes that are acceptable for them. Several
// codes are allowed where the outcome depends on how much survives, but the files are held to one
// rule: whole under a Warning, otherwise absent.
TEST_F(UnzipLib, TruncatedAndDamagedArchivesNeverCrashNorLeaveFiles)
{
    const QByteArray data = compressible(20'000);
    ASSERT_TRUE(makeWithPython(path("good.zip"), {{"one.txt", data, true}, {"two.bin", data, false}}));
    const QByteArray good = readFile(path("good.zip"));
    // The first match is the name in the local header, and the stored data follows it. Seven bytes
    // of name and 100 more lead well into the 20,000 bytes of data.
    const qsizetype storedAt = good.indexOf("two.bin") + 7 + 100;  // inside the stored data

    struct Damage {
        const char* what;
        QByteArray bytes;
        std::vector<std::string> broken;  // entries that may not come out whole
        std::vector<int> codes;           // codes their extraction may give; Warning: out whole
    };
    const std::vector<std::string> both{"one.txt", "two.bin"};
    std::vector<Damage> damages;
    // The end record of an archive without a comment is 22 bytes long. Cutting 30 bytes removes it
    // together with the tail of the central directory, and cutting one byte leaves it just short;
    // the other cuts reach into the entries themselves.
    for (const qsizetype cut : {qsizetype{10}, good.size() / 3, good.size() / 2, good.size() - 30, good.size() - 1})
        // Read by the local headers: an entry whose data is all there comes out, checked.
        damages.push_back({"cut", good.left(cut), both, {code::NotAZipFile, code::NoMatch, code::Warning}});
    QByteArray flipped = good;
    // The exclusive or with a nonzero value is sure to change the byte, whatever it was.
    flipped[storedAt] = static_cast<char>(flipped[storedAt] ^ 0x55);
    damages.push_back({"stored data changed", flipped, {"two.bin"}, {code::ArchiveError}});
    QByteArray deflated = good;
    for (qsizetype i = 60; i < 90; ++i)
        deflated[i] = static_cast<char>(0xFF);
    damages.push_back({"deflated data overwritten", deflated, {"one.txt"}, {code::ArchiveError}});
    QByteArray offset = good;
    const qsizetype central = offset.indexOf("PK\x01\x02");  // one.txt's central header
    offset.replace(central + 42, 4, "\xF0\xFF\xFF\x00");   // its local header lies past the end
    // The directory refused, the entries are found by their local headers.
    damages.push_back({"local header offset", offset, {"one.txt"}, {code::SevereError, code::Warning}});

    for (const Damage& d : damages) {
        SCOPED_TRACE(std::string(d.what) + " at " + std::to_string(d.bytes.size()));
        // The next archive is written under the same path, so the object must first let go of the
        // one from the previous round.
        opened.close();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        ASSERT_TRUE(writeFile(path("bad.zip"), d.bytes));
        const Listed listed = list(path("bad.zip"));
        EXPECT_LE(listed.lines.size(), 2u);
        for (const std::string& entry : d.broken) {
            const int result = extract(path("bad.zip"), entry);
            EXPECT_NE(std::find(d.codes.begin(), d.codes.end(), result), d.codes.end()) << entry << ": " << result;
            if (result == code::Warning) {
                // Both entries were made from the same data, so one comparison serves for either
                // of them.
                EXPECT_TRUE(readFile(out(QString::fromStdString(entry))) == data) << entry;
            } else {
                EXPECT_FALSE(QFileInfo::exists(out(QString::fromStdString(entry)))) << entry;
            }
        }
        for (const QString& left : tree(target))
            EXPECT_FALSE(left.contains(".part")) << left.toStdString();
    }
}

// The two files differ by a final 2, so mixing them up would show. The same cases run on an
// archive with traditional encryption made by zip and on an AES one made by libzip, which have to
// behave alike towards the user.
TEST_F(UnzipLib, EncryptedEntriesAskForThePasswordOncePerRun)
{
    const QByteArray secret = compressible(3'000);
    ASSERT_TRUE(writeFile(path("plain/s1.txt"), secret));
    ASSERT_TRUE(writeFile(path("plain/s2.txt"), secret + "2"));
    ASSERT_TRUE(makeWithZip(path("trad.zip"), path("plain"), {"s1.txt", "s2.txt"}, "secret"));
    ASSERT_TRUE(makeWithLibzip(path("aes.zip"), {{"s1.txt", secret}, {"s2.txt", secret + "2"}},
                               NameEncoding::Utf8, Encryption::Aes256, "secret"));
    for (const char* archiveName : {"trad.zip", "aes.zip"}) {
        SCOPED_TRACE(archiveName);
        const QString archive = path(archiveName);
        // The count covers both extractions of a run. An accepted password is used for the second
        // entry without a question, and a refusal or a third wrong answer also holds for it: the
        // queued fourth answer, though right, must not be reached.
        const struct {
            const char* what;
            std::deque<std::optional<std::string>> passwords;
            int code;
            int asked;
        } cases[] = {
            {"right", {"secret"}, code::Ok, 1},
            {"wrong, then right", {"wrong", "secret"}, code::Ok, 2},
            {"wrong three times", {"wrong", "bad", "worse", "secret"}, code::WrongPassword, 3},
            {"refused", {std::nullopt}, code::WrongPassword, 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QDir(target).removeRecursively();
            QDir().mkpath(target);
            questions.passwords = c.passwords;
            questions.passwordsAsked = 0;
            questions.wrongBefore.clear();
            int first = -1;
            int second = -1;
            {
                const platform::UnzipRun run(opened);
                first = extract(archive, "s1.txt");
                second = extract(archive, "s2.txt");
            }
            EXPECT_EQ(first, c.code);
            // When the first entry fails for want of a password, the second fails too instead of
            // asking afresh. Otherwise the count checked next would be higher.
            EXPECT_EQ(second, c.code == code::Ok ? code::Ok : code::WrongPassword);
            EXPECT_EQ(questions.passwordsAsked, c.asked);
            // Every question after a wrong answer says so.
            for (std::size_t i = 0; i < questions.wrongBefore.size(); ++i)
                EXPECT_EQ(questions.wrongBefore[i], i > 0) << i;
            EXPECT_EQ(QFileInfo::exists(out("s1.txt")), c.code == code::Ok);
            if (c.code == code::Ok) {
                EXPECT_EQ(readFile(out("s1.txt")), secret);
            }
            if (second == code::Ok) {
                EXPECT_EQ(readFile(out("s2.txt")), secret + "2");
            }
            EXPECT_EQ(tree(target).filter(".part"), QStringList());
        }
        // Outside a run the password is asked at every call.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        // Two extractions without a run need two answers: nothing is remembered once a call is
        // over.
        questions.passwords = {"secret", "secret"};
        questions.passwordsAsked = 0;
        EXPECT_EQ(extract(archive, "s1.txt"), code::Ok);
        EXPECT_EQ(extract(archive, "s2.txt"), code::Ok);
        EXPECT_EQ(questions.passwordsAsked, 2);
    }
}

// The codes stay Ok for all answers, so the contents and the number of questions are what tell the
// cases apart. With No and then Yes to all, a.txt keeps its old text, b.txt and c.txt get the new
// one, and c.txt is not asked about, which makes two questions.
TEST_F(UnzipLib, ExistingFilesAreReplacedOnlyWithTheUsersYes)
{
    ASSERT_TRUE(makeWithPython(path("a.zip"), {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}, {"d", "file"}}));
    const struct {
        const char* what;
        std::deque<ReplaceAnswer> replies;
        QByteArray a, b, c;
        std::size_t asked;
    } cases[] = {
        {"no", {ReplaceAnswer::No, ReplaceAnswer::No, ReplaceAnswer::No}, "old a", "old b", "old c", 3},
        {"yes, no, yes", {ReplaceAnswer::Yes, ReplaceAnswer::No, ReplaceAnswer::Yes}, "new a", "old b", "new c", 3},
        {"yes to all", {ReplaceAnswer::No, ReplaceAnswer::YesToAll}, "old a", "new b", "new c", 2},
        {"no to all", {ReplaceAnswer::Yes, ReplaceAnswer::NoToAll}, "new a", "old b", "old c", 2},
        {"no answer", {}, "old a", "old b", "old c", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old files are written again for each case, since the case before may have replaced
        // them.
        for (const char* name : {"a", "b", "c"})
            ASSERT_TRUE(writeFile(out(QStringLiteral("%1.txt").arg(name)), QByteArray("old ") + name));
        questions.replies = c.replies;
        questions.replaceAsked.clear();
        {
            // A new run for each case keeps an answer given for all files from reaching into the
            // next case.
            const platform::UnzipRun run(opened);
            for (const char* name : {"a.txt", "b.txt", "c.txt"})
                EXPECT_EQ(extract(path("a.zip"), name), code::Ok) << name;
        }
        EXPECT_EQ(readFile(out("a.txt")), c.a);
        EXPECT_EQ(readFile(out("b.txt")), c.b);
        EXPECT_EQ(readFile(out("c.txt")), c.c);
        EXPECT_EQ(questions.replaceAsked.size(), c.asked);
    }
    // "Yes to all" ends with its run.
    questions.replies = {ReplaceAnswer::No};
    // Clearing the list lets the comparison below show that this very call asked, though the
    // archive object is the one that took part in the earlier runs.
    questions.replaceAsked.clear();
    EXPECT_EQ(extract(path("a.zip"), "a.txt"), code::Ok);
    EXPECT_EQ(questions.replaceAsked, std::vector<std::string>{"a.txt"});

    // A directory in the way is never replaced, nor asked about.
    ASSERT_TRUE(QDir().mkpath(out("d/keep")));
    questions.replaceAsked.clear();
    EXPECT_EQ(extract(path("a.zip"), "d"), code::DiskFull);
    EXPECT_TRUE(QFileInfo(out("d/keep")).isDir());
    EXPECT_TRUE(questions.replaceAsked.empty());
}

// The user agrees to the replacement, and still the old file must survive when the new data cannot
// be written in full. The limit of 65,536 bytes stops an entry of 1,048,576 bytes partway, and the
// tree check makes sure that no partial file remains beside the old one.
TEST_F(UnzipLib, AFullDiskGives50AndKeepsTheEarlierFile)
{
    ASSERT_TRUE(makeWithPython(path("big.zip"), {{"big.txt", compressible(1 << 20)}}));
    ASSERT_TRUE(writeFile(out("big.txt"), "earlier"));
    questions.replies = {ReplaceAnswer::Yes};
    // Set after the archive and the earlier file have been written, since those writes would count
    // against it as well, and lifted before the results are examined.
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.applied());
    const int result = extract(path("big.zip"), "big.txt");
    limit.lift();

    EXPECT_EQ(result, code::DiskFull);
    EXPECT_EQ(readFile(out("big.txt")), "earlier");
    EXPECT_EQ(tree(target), QStringList{"big.txt"});
}

TEST_F(UnzipLib, AnArchiveChangedBetweenCallsIsReadAgain)
{
    ASSERT_TRUE(makeWithPython(path("a.zip"), {{"first.txt", "1"}}));
    ASSERT_EQ(list(path("a.zip")).names, std::vector<std::string>{"first.txt"});
    ASSERT_TRUE(makeWithPython(path("b.zip"), {{"second.txt", "2"}}));
    ASSERT_TRUE(QFile::remove(path("a.zip")));
    ASSERT_TRUE(QFile::rename(path("b.zip"), path("a.zip")));
    EXPECT_EQ(extract(path("a.zip"), "first.txt"), code::NoMatch);
    EXPECT_EQ(extract(path("a.zip"), "second.txt"), code::Ok);
    EXPECT_EQ(readFile(out("second.txt")), "2");
    // The object has just extracted from this archive. With the file gone, the next call must fail
    // instead of answering from what it read before.
    ASSERT_TRUE(QFile::remove(path("a.zip")));
    EXPECT_EQ(extract(path("a.zip"), "second.txt"), code::NotAZipFile);
}

// A later duplicate is listed with its position in the archive, counted from one: the fifth entry
// becomes a.txt [5]. The third would become a.txt [3], but an entry really has that name, so the
// suffix is added once more. The line thus stays unique and can be used to ask for the entry.
TEST_F(UnzipLib, EachOfTwoEntriesWithTheSameNameHasALineOfItsOwn)
{
    ASSERT_TRUE(makeWithPython(path("twice.zip"), {{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"},
                                                   {"a.txt [3]", "a real name"}, {"a.txt", "third"}}));
    const Listed listed = list(path("twice.zip"));
    EXPECT_EQ(listed.names,
              (std::vector<std::string>{"a.txt", "b.txt", "a.txt [3] [3]", "a.txt [3]", "a.txt [5]"}));

    const struct {
        std::string line;
        QString file;
        QByteArray content;
    } steps[] = {
        {"a.txt", "a.txt", "first"},
        {"a.txt [3] [3]", "a.txt", "second"},
        {"a.txt [3]", "a.txt [3]", "a real name"},
        {"a.txt [5]", "a.txt", "third"},
    };
    // The suffix belongs to the listing, not to the file, so the second and third a.txt are
    // written to the same path as the first. Each therefore asks once, and needs a Yes for its
    // content to arrive.
    questions.replies = {ReplaceAnswer::Yes, ReplaceAnswer::Yes};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(extract(path("twice.zip"), step.line), code::Ok);
        EXPECT_EQ(readFile(out(step.file)), step.content);
    }
    EXPECT_EQ(questions.replaceAsked, (std::vector<std::string>{"a.txt", "a.txt"}));
}

TEST_F(UnzipLib, ExtendedTimestampsPast2038ListAndExtractAsStored)
{
    // Info-ZIP's zip stores the time as an unsigned 32-bit count in its extended timestamp.
    const struct {
        // A signed 32-bit count ends at 2,147,483,647 in January 2038, an unsigned one at
        // 4,294,967,295 in 2106. The first two times lie between these limits, so reading them as
        // signed would give dates before 1970. The third is the ordinary sample time.
        long long when;
    } cases[] = {{2'215'000'000LL /* 2040 */}, {4'200'000'000LL /* 2103 */}, {sampleTime}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        opened.close();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        // zip adds to an archive that already exists, so the one from the previous round is
        // removed first.
        QFile::remove(path("late.zip"));
        ASSERT_TRUE(writeFile(path("src/late.txt"), "late", c.when));
        ASSERT_TRUE(makeWithZip(path("late.zip"), path("src"), {"late.txt"}));
        const Listed listed = list(path("late.zip"));
        ASSERT_EQ(listed.names, std::vector<std::string>{"late.txt"});
        const QString when = QDateTime::fromSecsSinceEpoch(c.when).toString("yyyy-MM-dd HH:mm");
        EXPECT_EQ(listed.lines[0].substr(10, 16), when.toStdString());
        EXPECT_EQ(extract(path("late.zip"), "late.txt"), code::Ok);
        // Compared exactly, without the second of tolerance that DOS times need, because the
        // extended timestamp counts single seconds.
        EXPECT_EQ(mtimeOf(out("late.txt")), c.when);
    }
}

// Puts three obstacles in the target beforehand: a file where a directory is needed, a link where
// a directory is needed, and a directory where the file should go. The last entry has a free path
// and shows that the object still works after the failures.
TEST_F(UnzipLib, FileSystemFailuresSayWhatFailedAndWhy)
{
    ASSERT_TRUE(makeWithPython(path("a.zip"), {{"file/x.txt", "x"}, {"link/x.txt", "x"}, {"dir", "x"},
                                               {"ok.txt", "ok"}}));
    ASSERT_TRUE(writeFile(out("file"), "a file where a directory must go"));
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_EQ(symlink(QFile::encodeName(path("elsewhere")).constData(), QFile::encodeName(out("link")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(out("dir/inside")));
    // error is the errno value expected in the report, zero for success. The file and the link
    // share ENOTDIR, so the reason text is what tells the user that a link was refused.
    const struct {
        std::string entry;
        int code;
        int error;
        std::string reason;
    } cases[] = {
        {"file/x.txt", code::DiskFull, ENOTDIR, "file/x.txt: cannot create directory file: Not a directory"},
        {"link/x.txt", code::DiskFull, ENOTDIR,
         "link/x.txt: cannot create directory link: a symbolic link stands there, and links are not followed"},
        {"dir", code::DiskFull, EISDIR, "dir: cannot create dir: Is a directory"},
        {"ok.txt", code::Ok, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        platform::UnzipReport report;
        const InDirectory in(target);
        EXPECT_EQ(opened.extract(QFile::encodeName(path("a.zip")).toStdString(), c.entry, questions, &report),
                  c.code);
        EXPECT_EQ(report.systemError, c.error);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(report.extracted, c.code == code::Ok);
    }
    EXPECT_TRUE(tree(path("elsewhere")).isEmpty());

    // A full disk, as a file size limit shows it.
    ASSERT_TRUE(makeWithPython(path("big.zip"), {{"big.txt", compressible(1 << 20)}}));
    platform::UnzipReport report;
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.applied());
    {
        const InDirectory in(target);
        EXPECT_EQ(opened.extract(QFile::encodeName(path("big.zip")).toStdString(), "big.txt", questions, &report),
                  code::DiskFull);
    }
    limit.lift();
    // A file size limit shows itself as EFBIG, while the return code is the one for a full disk.
    // The code groups failures to write, and systemError keeps the exact cause.
    EXPECT_EQ(report.systemError, EFBIG);
    EXPECT_EQ(report.reason, "big.txt: cannot write big.txt: File too large");
}

// A control character is shown as a caret and the character 64 places away: line feed, 10, becomes
// ^J, whose J is 74, and 127 becomes ^?, whose question mark is 63. The shown form is what
// extraction is asked for, while the file's name simply leaves the character out.
TEST_F(UnzipLib, ControlCharactersShowAsCaretsAndAreDroppedFromFileNamesAsUnzipDoes)
{
    ASSERT_TRUE(makeWithPython(path("ctl.zip"), {{"a\nb.txt", "1"}, {"c\rd\te.txt", "2"}, {"x\x01y\x7f.txt", "3"},
                                                 {"d\x1b/in.txt", "4"}}));
    const Listed listed = list(path("ctl.zip"));
    EXPECT_EQ(listed.names, (std::vector<std::string>{"a^Jb.txt", "c^Md^Ie.txt", "x^Ay^?.txt", "d^[/in.txt"}));
    for (const std::string& name : listed.names)
        EXPECT_EQ(extract(path("ctl.zip"), name), code::Ok) << name;

    EXPECT_EQ(tree(target), QStringList({"ab.txt", "cde.txt", "d/", "d/in.txt", "xy.txt"}));
}

TEST_F(UnzipLib, PathsTheSystemCannotAddressAreRefusedAndTheRestExtracted)
{
    // Parts of 201 bytes with their slash are added until 4,096 is reached, which takes 21 of
    // them: 4,221 bytes, and 4,226 with the file name. Each part alone is short enough, so it is
    // the whole path that is refused.
    std::string deep;  // 4 KB of 200-byte parts
    while (deep.size() < 4096)
        deep += std::string(200, 'd') + "/";
    deep += "x.txt";
    // 245 parts of 251 bytes and the file name make 61,500 bytes, still below the 65,535 that the
    // 16-bit length field in a zip header can hold.
    std::string huge;  // 60 KB
    while (huge.size() < 60 * 1024)
        huge += std::string(250, 'h') + "/";
    huge += "y.txt";
    // Here the path is short and a single part is one byte over NAME_MAX. The entry of exactly
    // NAME_MAX bytes further down marks the other side of the limit and has to succeed.
    const std::string wide = "w/" + std::string(NAME_MAX + 1, 'w') + "/z.txt";
    ASSERT_TRUE(makeWithPython(path("long.zip"), {{deep, "d"}, {huge, "h"}, {wide, "w"}, {"fine.txt", "fine"},
                                                  {std::string(NAME_MAX, 'n'), "longest"}}));
    const Listed listed = list(path("long.zip"));
    ASSERT_EQ(listed.names.size(), 5u);
    const struct {
        std::string entry;
        int code;
        std::string says;
    } cases[] = {
        {deep, code::DiskFull, "File name too long: its path would be"},
        {huge, code::DiskFull, "File name too long: its path would be"},
        {wide, code::DiskFull, "File name too long: a part of it is 256 bytes long"},
        {"fine.txt", code::Ok, ""},
        {std::string(NAME_MAX, 'n'), code::Ok, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.substr(0, 20));
        platform::UnzipReport report;
        const InDirectory in(target);
        EXPECT_EQ(opened.extract(QFile::encodeName(path("long.zip")).toStdString(), c.entry, questions, &report),
                  c.code);
        // Searching for an empty text finds it at position 0, so this check puts no demand on the
        // reason of the successful cases.
        EXPECT_NE(report.reason.find(c.says), std::string::npos) << report.reason;
        EXPECT_EQ(report.extracted, c.code == code::Ok);
    }
    // Directories would be listed too, so this also shows that no leading part of a refused path
    // was created before the refusal.
    EXPECT_EQ(tree(target), QStringList({"fine.txt", QString(NAME_MAX, 'n')})) << "nothing begun of the refused ones";
}

TEST_F(UnzipLib, AnArchiveWithDataBeforeItOpensWithAWarningAsUnzipDoes)
{
    ASSERT_TRUE(writeFile(path("src/one.txt"), "one"));
    ASSERT_TRUE(writeFile(path("src/sub/two.txt"), compressible(10'000)));
    ASSERT_TRUE(makeWithZip(path("plain.zip"), path("src"), {"one.txt", "sub"}));
    const QByteArray archive = readFile(path("plain.zip"));
    // The archive's offsets count from its own start, so the 1,000 filler bytes and the 17 of the
    // script put each of them 1,017 too low for the file as a whole. The reader has to notice the
    // shift and add it, which it reports as a warning.
    ASSERT_TRUE(writeFile(path("appended.zip"), QByteArray(1000, '\x7f') + "#!/bin/sh\nexit 0\n" + archive));
    ASSERT_TRUE(QFile::copy(path("appended.zip"), path("adjusted.zip")));
    ASSERT_EQ(run("zip", {"-q", "-A", path("adjusted.zip")}), 0);  // offsets made to count the data before
    // Python's zipfile writes the zip64 end records when its limits say so.
    ASSERT_EQ(run("python3", {"-c", "import zipfile,sys\n"
                                    "zipfile.ZIP64_LIMIT=0\nzipfile.ZIP_FILECOUNT_LIMIT=0\n"
                                    "with zipfile.ZipFile(sys.argv[1],'w') as z: z.writestr('deep/three.txt','three')\n",
                              path("z64.zip")}),
              0);
    // The same shift, here by 333 bytes, for an archive with zip64 end records, whose own position
    // is stored as an offset too.
    ASSERT_TRUE(writeFile(path("z64-appended.zip"), QByteArray(333, 'p') + readFile(path("z64.zip"))));

    const struct {
        const char* archive;
        std::string entry;
        QByteArray content;
        int code;
    } cases[] = {
        {"appended.zip", "sub/two.txt", compressible(10'000), code::Warning},
        {"adjusted.zip", "sub/two.txt", compressible(10'000), code::Ok},
        {"z64-appended.zip", "deep/three.txt", "three", code::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        // The warning is expected from both calls: listing and extraction work on separate archive
        // objects, so each has to find the shift for itself.
        const Listed listed = list(path(c.archive));
        EXPECT_EQ(listed.code, c.code);
        EXPECT_NE(std::find(listed.names.begin(), listed.names.end(), c.entry), listed.names.end());
        EXPECT_EQ(extract(path(c.archive), c.entry), c.code);
        EXPECT_EQ(readFile(out(QString::fromStdString(c.entry))), c.content);
    }
}

TEST_F(UnzipLib, AnUnsupportedMethodIsNamed)
{
    ASSERT_TRUE(makeWithPython(path("m.zip"), {{"packed.bin", "data", false}}));
    QByteArray bytes = readFile(path("m.zip"));
    // The method field of the local header (offset 8) and of the central one (offset 10).
    const qsizetype local = bytes.indexOf("PK\x03\x04");
    const qsizetype central = bytes.indexOf("PK\x01\x02");
    ASSERT_GE(local, 0);
    ASSERT_GT(central, 0);
    // The field is two bytes, low byte first, and an entry stored without compression has 0 there,
    // so setting the low byte makes it 97. Both headers are changed so that they agree and the
    // method itself is what gets reported.
    bytes[local + 8] = 97;
    bytes[central + 10] = 97;
    ASSERT_TRUE(writeFile(path("m.zip"), bytes));
    platform::UnzipReport report;
    {
        const InDirectory in(target);
        EXPECT_EQ(opened.extract(QFile::encodeName(path("m.zip")).toStdString(), "packed.bin", questions, &report),
                  code::Unsupported);
    }
    EXPECT_EQ(report.reason, "packed.bin: unsupported compression method WavPack (method 97)");
    EXPECT_TRUE(tree(target).isEmpty());
}

// Creating files in a directory changes its time, and a directory without write permission could
// not be filled at all. The stored time and bits can therefore be set only after the contents are
// in place. That holds for directories the extraction made; kept was there before and must stay as
// it was.
TEST_F(UnzipLib, StoredDirectoriesGetTheirTimeAndBitsBackWhenTheRunEnds)
{
    const long long dirTime = 1'000'000'000;
    ASSERT_TRUE(writeFile(path("src/ro/inner/file.txt"), "x"));
    ASSERT_TRUE(QDir().mkpath(path("src/kept")));
    ASSERT_EQ(chmod(QFile::encodeName(path("src/ro/inner")).constData(), 0750), 0);
    // Write permission on ro is taken away after all of its contents exist. The times are set
    // afterwards, because creating entries would have changed them, whereas chmod leaves a
    // modification time alone.
    ASSERT_EQ(chmod(QFile::encodeName(path("src/ro")).constData(), 0555), 0);
    for (const char* d : {"src/ro/inner", "src/ro", "src/kept"})
        ASSERT_TRUE(setMtime(path(d), dirTime));
    ASSERT_TRUE(makeWithZip(path("dirs.zip"), path("src"), {"ro", "kept"}));
    // The archive is made, so the source gets its write permission back; otherwise the temporary
    // directory could not be cleared away.
    chmod(QFile::encodeName(path("src/ro")).constData(), 0755);
    const Listed listed = list(path("dirs.zip"));
    ASSERT_EQ(listed.names, (std::vector<std::string>{"ro/", "ro/inner/", "ro/inner/file.txt", "kept/"}));

    // Its mode and time both differ from the stored ones, so the checks at the end would notice if
    // either had been taken over from the archive.
    ASSERT_TRUE(QDir().mkpath(out("kept")));  // there before: left as it is
    ASSERT_EQ(chmod(QFile::encodeName(out("kept")).constData(), 0700), 0);
    {
        const platform::UnzipRun run(opened);
        for (const std::string& name : listed.names)
            EXPECT_EQ(extract(path("dirs.zip"), name), code::Ok) << name;
    }
    EXPECT_EQ(readFile(out("ro/inner/file.txt")), "x");
    EXPECT_EQ(modeOf(out("ro")) & 07777, 0555u);
    EXPECT_EQ(modeOf(out("ro/inner")) & 07777, 0750u);
    EXPECT_EQ(mtimeOf(out("ro")), dirTime);
    EXPECT_EQ(mtimeOf(out("ro/inner")), dirTime);
    EXPECT_EQ(modeOf(out("kept")) & 07777, 0700u);
    EXPECT_NE(mtimeOf(out("kept")), dirTime);
    chmod(QFile::encodeName(out("ro")).constData(), 0755);  // so the fixture can go
}

// SIGKILL cannot be caught and no destructor runs after it, so cleaning up on the way out is no
// help. An unfinished extraction must not have a name in the directory at any moment before it is
// complete.
TEST_F(UnzipLib, AnExtractionKilledHalfwayLeavesNothingBehind)
{
    ASSERT_TRUE(makeWithPython(path("big.zip"), {{"big.txt", compressible(4 << 20)}}));
    ASSERT_TRUE(writeFile(out("kept.txt"), "earlier"));
    ASSERT_TRUE(makeWithPython(path("kept.zip"), {{"kept.txt", compressible(4 << 20)}}));
    // Killed while writing: once after its first block of data.
    class Killer final : public platform::UnzipQuestions {
    public:
        // Yes, because kept.txt already exists and the extraction has to get past the question to
        // the writing, where working is called.
        ReplaceAnswer askReplace(const std::string&) override { return ReplaceAnswer::Yes; }
        std::optional<std::string> askPassword(const std::string&, const std::string&, bool) override { return {}; }
        void working() override { ::raise(SIGKILL); }
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* archive : {"big.zip", "kept.zip"}) {
        SCOPED_TRACE(archive);
        const std::string entry = std::string(archive) == "big.zip" ? "big.txt" : "kept.txt";
        // The statement runs in a child process. If working were not called during the extraction,
        // the child would end through _Exit with code 0, which does not count as killed by the
        // signal, so the expectation would fail.
        EXPECT_EXIT(
            {
                Killer killer;
                const InDirectory in(target);
                opened.extract(QFile::encodeName(path(archive)).toStdString(), entry, killer);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(tree(target), QStringList{"kept.txt"}) << "no file begun, none half-written";
        EXPECT_EQ(readFile(out("kept.txt")), "earlier");
    }
}

// Archives other programs wrote, checked in with the scripts that made them (fixtures/).
QString fixture(const char* name)
{
    return QStringLiteral(UNZIP_FIXTURES "/") + QLatin1String(name);
}

// The expected content of the fixtures' numbers.txt: the numbers 1 to 2000, one on each line,
// 8,893 bytes in all. It must stay equal to what the checked-in archives hold.
QByteArray numbersText()
{
    QByteArray text;
    for (int i = 1; i <= 2000; ++i)
        text += QByteArray::number(i) + '\n';
    return text;
}

TEST_F(UnzipLib, AesArchivesAsSevenZipWritesThemExtractByteExact)
{
    const QByteArray secret = "Secret text, AES.\n";
    for (const char* name : {"aes128.zip", "aes256.zip", "aes256-ae1.zip"}) {
        SCOPED_TRACE(name);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        // The wrong password comes first, so two questions are asked for the first entry and none
        // for the second, which reuses the accepted one within the run. That makes the count of
        // two below.
        questions.passwords = {"not it", "sesame"};
        questions.passwordsAsked = 0;
        {
            const platform::UnzipRun run(opened);
            // The wrong one is refused when the entry is opened; the right one then reads it all.
            EXPECT_EQ(extract(fixture(name), "secret.txt"), code::Ok);
            EXPECT_EQ(extract(fixture(name), "numbers.txt"), code::Ok);
        }
        EXPECT_EQ(questions.passwordsAsked, 2);
        EXPECT_EQ(readFile(out("secret.txt")), secret);
        EXPECT_EQ(readFile(out("numbers.txt")), numbersText());
    }
}

// The password is right, so its check at the opening of the entry passes and the damage comes to
// light only when the data is authenticated. Reporting a wrong password there would send the user
// looking for the wrong cause.
TEST_F(UnzipLib, DamagedAesDataIsAnArchiveErrorNotAWrongPassword)
{
    // One byte of numbers.txt's encrypted data changed: the authentication code no longer fits.
    QByteArray bytes = readFile(fixture("aes256.zip"));
    const qsizetype header = bytes.indexOf("numbers.txt");
    ASSERT_GT(header, 0);
    // The first match is the name in the local header, and 200 bytes on lies inside the encrypted
    // data that follows it. Flipping the lowest bit is enough to upset the authentication code.
    bytes[header + 200] = static_cast<char>(bytes[header + 200] ^ 0x01);
    ASSERT_TRUE(writeFile(path("damaged.zip"), bytes));
    questions.passwords = {"sesame"};
    platform::UnzipReport report;
    const InDirectory in(target);
    const int result = opened.extract(QFile::encodeName(path("damaged.zip")).toStdString(), "numbers.txt",
                                  questions, &report);
    EXPECT_TRUE(result == code::ArchiveError || result == code::SevereError) << result << " " << report.reason;
    EXPECT_NE(result, code::WrongPassword);
    EXPECT_FALSE(report.extracted);
    EXPECT_EQ(tree(target), QStringList()) << "nothing unchecked is left";
}

TEST_F(UnzipLib, ArchivesThatCannotBeReadSayWhatIsWrong)
{
    // Shared by the empty file and by the script that is no archive. The empty file's reason puts
    // its own sentence in front, so a change in the wording has to be made here once.
    const std::string endNotFound
        = "End-of-central-directory signature not found: not a zip archive, or one part of a split archive";
    const struct {
        QString archive;
        int code;
        std::string reason;
    } cases[] = {
        {fixture("empty.zip"), code::NotAZipFile, "the file is empty. " + endNotFound},
        {fixture("make-fixtures.sh"), code::NotAZipFile, endNotFound},
        {path("missing.zip"), code::NotAZipFile, "cannot open the archive: No such file or directory"},
        {dir.path(), code::NotAZipFile, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        platform::UnzipReport report;
        // Counts the lines handed over, which must be none: a listing that fails does not first
        // deliver part of its entries.
        int lines = 0;
        EXPECT_EQ(opened.list(QFile::encodeName(c.archive).toStdString(), [&](std::string_view) { ++lines; },
                              &report),
                  c.code);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(lines, 0);
    }
}

// The two backslash archives list the same name but land differently. Made on Unix, the backslash
// is an ordinary character of one file name; made on a FAT system, it separates directories, so
// the file lands in dir.
TEST_F(UnzipLib, StoredNamesEndAtANulAndKeepBackslashesWhenMadeOnUnix)
{
    const struct {
        const char* archive;
        std::string listed;
        QString lands;
        QByteArray content;
    } cases[] = {
        {"nul-name.zip", "first", "first", "named up to the NUL\n"},
        {"unix-backslash.zip", "dir\\file.txt", "dir\\file.txt", "backslash\n"},
        {"fat-backslash.zip", "dir\\file.txt", "dir/file.txt", "backslash\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        const Listed listed = list(fixture(c.archive));
        EXPECT_EQ(listed.code, code::Ok);
        EXPECT_EQ(listed.names, std::vector<std::string>{c.listed});
        EXPECT_EQ(extract(fixture(c.archive), c.listed), code::Ok);
        EXPECT_EQ(readFile(out(c.lands)), c.content);
        // The pattern drops directories, which the tree shows with a trailing slash, so the same
        // check fits a file at the top and one inside dir.
        EXPECT_EQ(tree(target).filter(QRegularExpression("[^/]$")), QStringList{c.lands});
    }
}

// Where directory and entry disagree, the data decides. If it fits the entry's own header, the
// file is kept with a warning; if it fits the directory, as in local-crc.zip, nothing needs
// saying. A local header that leads past the end of the archive leaves no data to check, so the
// extraction fails.
TEST_F(UnzipLib, HeadersThatDisagreeGiveTheDataThatChecksOutAndSayWhatDisagreed)
{
    const std::string damaged = "numbers.txt: its local header is damaged: it gives the name as 60000 bytes long where "
                                "the directory gives 11, and the data would then run past the end of the archive";
    const struct {
        const char* archive;
        int code;
        std::string reason;
    } cases[] = {
        {"cd-crc.zip", code::Warning,
         "numbers.txt: the CRC disagrees between the directory and the entry; the data matches the entry's"},
        {"cd-method.zip", code::Warning,
         "numbers.txt: the compression method disagrees between the directory and the entry; the data matches the "
         "entry's"},
        {"local-crc.zip", code::Ok, ""},
        {"local-name-length.zip", code::SevereError, damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        platform::UnzipReport report;
        const InDirectory in(target);
        EXPECT_EQ(opened.extract(QFile::encodeName(fixture(c.archive)).toStdString(), "numbers.txt", questions,
                                 &report),
                  c.code);
        EXPECT_EQ(report.reason, c.reason);
        // Ok and Warning both mean that the file came out; the remaining code in the table is an
        // error above them.
        EXPECT_EQ(report.extracted, c.code <= code::Warning);
        EXPECT_EQ(tree(target), c.code <= code::Warning ? QStringList{"numbers.txt"} : QStringList());
        if (c.code <= code::Warning) {
            EXPECT_EQ(readFile(out("numbers.txt")), numbersText());
        }
    }
}

TEST_F(UnzipLib, DamageThatSparesTheDataIsReadPastAndWhatIsWrongIsSaid)
{
    // Wraps a detail in the sentence that all the cases share, so the table below shows only what
    // differs between them.
    const auto recovered = [](const std::string& damage) {
        return "the archive is damaged (" + damage + "); its entries were recovered";
    };
    const std::string byLocalHeaders = recovered("its central directory cannot be read, so its local headers were used");
    const std::vector<std::string> both{"secret.txt", "numbers.txt"};
    const struct {
        const char* archive;
        std::string reason;  // of the listing; an extraction's is the entry's name, then this
        std::vector<std::string> names;
    } cases[] = {
        {"count-high.zip", recovered("the end record's entry count is 3, the directory holds 2"), both},
        {"count-low.zip", recovered("the end record's entry count is 1, the directory holds 2"), both},
        {"comment-long.zip", recovered("the archive comment is 0 bytes long, not the 10 its length gives"), both},
        {"extra-padded.zip", recovered("extra fields padded or of a wrong length"), both},
        {"extra-overrun.zip", recovered("extra fields padded or of a wrong length"), both},
        {"entry-comment-long.zip",
         recovered("secret.txt's file comment is 0 bytes long, not the 5 its directory entry gives"), both},
        // No central directory to be had: the entries as their local headers give them.
        {"cd-offset.zip", byLocalHeaders, both},
        {"cd-signature.zip", byLocalHeaders, both},
        {"end-signature.zip", byLocalHeaders, both},
        {"truncated.zip", byLocalHeaders, {"secret.txt"}},  // numbers.txt's data is cut off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        platform::UnzipReport report;
        std::vector<std::string> names;
        EXPECT_EQ(opened.list(QFile::encodeName(fixture(c.archive)).toStdString(),
                              [&](std::string_view line) { names.emplace_back(line.substr(code::ListingColumns)); },
                              &report),
                  code::Warning);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_TRUE(report.damaged);
        EXPECT_EQ(names, c.names);
        const InDirectory in(target);
        // The last name recovered is extracted: numbers.txt where both entries survive, and
        // secret.txt in the truncated archive, where it is the only one left.
        const std::string& entry = c.names.back();
        EXPECT_EQ(opened.extract(QFile::encodeName(fixture(c.archive)).toStdString(), entry, questions, &report),
                  code::Warning);
        // The extraction repeats the damage already told by the listing, with the entry's name in
        // front. The report object is the one the listing filled, so this also shows that its old
        // text was replaced.
        EXPECT_EQ(report.reason, entry + ": " + c.reason);
        EXPECT_EQ(tree(target), QStringList{QString::fromStdString(entry)});
        EXPECT_EQ(readFile(out(QString::fromStdString(entry))),
                  entry == "numbers.txt" ? numbersText() : QByteArray("Secret text, AES.\n"));
    }
}

// Info-ZIP zip told to split an archive that fits in one part writes one file that begins with
// the spanning marker; unzip reads it as a whole archive, and so do we.
TEST_F(UnzipLib, ASplitArchiveOfOnePartReadsAsAWholeOne)
{
    const std::string archive = QFile::encodeName(fixture("split-single.zip")).toStdString();
    platform::UnzipReport report;
    // The names are collected from the fixture's own archive object here, and the same object then
    // extracts them, so the spanning marker must not disturb either step.
    std::vector<std::string> names;
    EXPECT_EQ(opened.list(archive, [&](std::string_view line) { names.emplace_back(line.substr(code::ListingColumns)); },
                          &report),
              code::Ok)
        << report.reason;
    EXPECT_EQ(names, (std::vector<std::string>{"secret.txt", "numbers.txt"}));
    const InDirectory in(target);
    for (const std::string& entry : names)
        EXPECT_EQ(opened.extract(archive, entry, questions, &report), code::Ok) << report.reason;
    EXPECT_EQ(readFile(out("secret.txt")), "Secret text, AES.\n");
    EXPECT_EQ(readFile(out("numbers.txt")), numbersText());
}

TEST_F(UnzipLib, ALargeEntryIsWrittenWholeAndOnlyWhenItsCrcFits)
{
    // Large enough to be read straight from the archive file rather than through the zip
    // library: stored, and deflated (random data stays about as large).
    QByteArray data(64 * 1024 * 1024 + 1000, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& byte : data)
        byte = static_cast<char>(random());
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        ASSERT_TRUE(makeWithPython(path("large.zip"), {{"large.bin", data, deflate}}));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        EXPECT_EQ(extract(path("large.zip"), "large.bin"), code::Ok);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both values, 67,109,864 bytes
        // each, when they differ.
        EXPECT_TRUE(readFile(out("large.bin")) == data);

        // One byte changed in the middle of its data: nothing is left.
        QByteArray bytes = readFile(path("large.zip"));
        // The headers are tiny beside 64 MB of data, so the middle of the file is certain to lie
        // within the entry's data in both forms. The exclusive or is sure to change the byte.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
        ASSERT_TRUE(writeFile(path("large.zip"), bytes));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        platform::UnzipReport report;
        {
            const InDirectory in(target);
            EXPECT_EQ(opened.extract(QFile::encodeName(path("large.zip")).toStdString(), "large.bin", questions,
                                     &report),
                      code::ArchiveError);
        }
        // The checksum is known to be wrong only after the last byte has been read, when the whole
        // file has been written. The empty tree shows that even then it is not left under its
        // name.
        EXPECT_EQ(report.reason, "large.bin: CRC error");
        EXPECT_EQ(tree(target), QStringList());
    }
}
