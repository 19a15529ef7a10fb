/*
 * Checks how a command line is split into words and quoted back, then starts real processes and
 * checks what reached them, how a refused start is reported and when a launch stops being in use.
 * The process tests share a fixture with a copy of a helper program, which writes what it received
 * to a file; the test reads that file only after the launch has ended, so no half-written result
 * is compared. Process ends are found by polling, so the tests that let several launches overlap
 * depend on the order in which their running times end.
 */
#include "platform/os/Process.h"
#include "support/EnvSetting.h"
#include "support/HelperCopy.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::ProgramInstance;

namespace {

// Gives the expected value in the type that splitCommandLine returns. An empty list from words({})
// is a successful split into no words and differs from std::nullopt, which stands for a refused
// line.
std::optional<QStringList> words(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* w : list)
        result << QString::fromUtf8(w);
    return result;
}

// Tests the condition before the clock, so a condition that already holds succeeds whatever ms is.
// The limit is a soft one: the last 10 ms sleep and the condition's own running time come on top.
// The sleep runs no Qt events, so a condition that needs the event loop would not come true here.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

class ProcessTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each has a HelperCopy of its own.
    // The exact values expected of helper.running() count on that.
    HelperCopy helper{QStringLiteral(QUORVEL_PROG_HELPER)};

    // Sets the permissions last, so that content can be written even if they deny writing. The
    // check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value.
    QString makeFile(const QString& name, const QByteArray& content, QFile::Permissions permissions)
    {
        const QString path = helper.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        f.setPermissions(permissions);
        return path;
    }

    // Runs a command line to its end; the words the helper got.
    std::optional<QStringList> run(const QString& commandLine, const QString& out)
    {
        // Waits on inUse() rather than on the started process alone, since a process left in the
        // launch's session also counts as use. A failed start is reported but does not stop the
        // function; it still goes on to read the output file.
        ProgramInstance program = ProgramInstance::start(commandLine);
        EXPECT_TRUE(program.started()) << commandLine.toStdString() << " error " << program.error();
        EXPECT_TRUE(waitUntil([&] { return !program.inUse(); }));
        return HelperCopy::writtenWords(out);
    }
};

} // namespace

// Touching pieces form one word, so a'b'"c"d gives abcd. Within double quotes a backslash goes
// away before $, a quote, a backslash or a line break, but stays before n or a. In it'\''s the
// first quote holds just the backslash and the second closes it; the third opens a quote that
// never ends, so the whole line is refused with nullopt. Operators and wildcards are plain
// characters, which makes a|b;c a single word.
TEST(CommandLine, SplitsLikeTheShellWithoutExpanding)
{
    const struct {
        const char* line;
        std::optional<QStringList> expected;
    } cases[] = {
        {"", words({})},
        {" \t \n ", words({})},
        {"prog a b", words({"prog", "a", "b"})},
        {"  prog \t a  ", words({"prog", "a"})},
        {"'two words' \"and two\"", words({"two words", "and two"})},
        {"a'b'\"c\"d", words({"abcd"})},
        {"back\\ slash \\'x", words({"back slash", "'x"})},
        {"\"q\\\"uote\" \"\\\\\" \"\\$x\"", words({"q\"uote", "\\", "$x"})},
        {"\"keep \\n and \\a\"", words({"keep \\n and \\a"})},
        {"'no \\ escape \" here'", words({"no \\ escape \" here"})},
        {"'' x \"\"", words({"", "x", ""})},
        {"$HOME ~ *.txt a|b;c >out `id` &", words({"$HOME", "~", "*.txt", "a|b;c", ">out", "`id`", "&"})},
        {"a\\\nb", words({"ab"})},
        {"a \\\n b", words({"a", "b"})},
        {"\"one\\\nline\"", words({"oneline"})},
        {"'two\nlines' x\ny", words({"two\nlines", "x", "y"})},
        {"trailing\\", words({"trailing\\"})},
        {"'it'\\''s'", words({"it's"})},
        {"it'\\''s", std::nullopt},
        {"ünï 'cødé'", words({"ünï", "cødé"})},
        {"'open", std::nullopt},
        {"\"open", std::nullopt},
        {"a \"b\\\"", std::nullopt},
        {"ok 'then open", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::splitCommandLine(QString::fromUtf8(c.line)), c.expected) << "line: " << c.line;
}

TEST(CommandLine, QuotedWordsSplitBackUnchanged)
{
    // The empty sample matters twice: quoteWord has to write something visible for it, or the word
    // would vanish on splitting. A null QString compares equal to an empty one, so getting an
    // empty word back is enough.
    const QStringList samples = {
        QStringLiteral("plain/path-1.0"), QString(), QStringLiteral("two words"), QStringLiteral("it's"),
        QStringLiteral("say \"hi\""), QStringLiteral("$HOME`id`"), QStringLiteral("back\\slash\\"),
        QStringLiteral("new\nline"), QStringLiteral("tab\tx"), QStringLiteral("ünïcode"), QStringLiteral("*?[]|;&<>"),
        QStringLiteral("''"), QStringLiteral("-n"),
    };
    QStringList quoted;
    for (const QString& w : samples) {
        EXPECT_EQ(platform::splitCommandLine(platform::quoteWord(w)), QStringList{w})
            << "word: " << w.toStdString() << " quoted: " << platform::quoteWord(w).toStdString();
        quoted << platform::quoteWord(w);
    }
    // Joining with single spaces shows that quoting one word does not run into the next, which the
    // one-word checks above cannot show.
    EXPECT_EQ(platform::splitCommandLine(quoted.join(QLatin1Char(' '))), samples);
}

// On Linux ENAMETOOLONG is 36 and ELOOP is 40, both beyond the range the callers of error() are
// given here, so the overlong names and the symlink loop are expected as ENOENT, which is 2. The
// other numbers expected, such as EACCES (13) and EINVAL (22), are below 32 already.
TEST_F(ProcessTest, RefusedStartsKeepAnErrorNumberBelow32AndTheReason)
{
    const QString data = makeFile(QStringLiteral("data.txt"), "text\n", QFile::ReadOwner | QFile::WriteOwner);
    // Executable by permission but with neither a binary format nor a #! line, so the kernel
    // refuses it with ENOEXEC. A shell would go on to run such a file as a script; a start here
    // must not.
    const QString script = makeFile(QStringLiteral("noformat"), "just text\n",
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Each link names the other, so resolving either never ends. The first can be made while its
    // target does not exist yet, because a symbolic link does not need one.
    QFile::link(helper.file(QStringLiteral("loop2")), helper.file(QStringLiteral("loop1")));
    QFile::link(helper.file(QStringLiteral("loop1")), helper.file(QStringLiteral("loop2")));
    // Must be set before the first start: data.txt is found as a bare name only because PATH holds
    // the helper's directory.
    const EnvSetting path("PATH", QFile::encodeName(helper.dir()));

    // A blank line splits into no words and '' into one empty word, yet both are expected to mean
    // that there is nothing to run. The NUL case is refused because program arguments are
    // NUL-terminated: "a\0b" would arrive as "a".
    const struct {
        QString line;
        int error;
        QString reason;
    } cases[] = {
        {QString(), ENOENT, QStringLiteral("there is nothing to run")},
        {QStringLiteral("   "), ENOENT, QStringLiteral("there is nothing to run")},
        {QStringLiteral("''"), ENOENT, QStringLiteral("there is nothing to run")},
        {QStringLiteral("/no/such/dir/prog arg"), ENOENT, QStringLiteral("not found")},
        {QStringLiteral("no-such-program-here"), ENOENT, QStringLiteral("not found")},
        {platform::quoteWord(helper.file(QString(300, QLatin1Char('n')))), ENOENT, QStringLiteral("not found")},   // name too long
        {QString(300, QLatin1Char('n')), ENOENT, QStringLiteral("not found")},                                    // too long, in PATH
        {platform::quoteWord(helper.file(QStringLiteral("loop1"))), ENOENT, QStringLiteral("not found")},            // symlink loop
        {platform::quoteWord(data), EACCES, QStringLiteral("permission denied")},
        {QStringLiteral("data.txt"), EACCES, QStringLiteral("permission denied")},                                         // found in PATH
        {platform::quoteWord(helper.dir()), EACCES, QStringLiteral("it is a directory")},
        {platform::quoteWord(data + QStringLiteral("/sub")), ENOTDIR, QStringLiteral("a part of its path is not a directory")},
        {platform::quoteWord(script), ENOEXEC, QStringLiteral("not a program")},
        {platform::quoteWord(helper.path()) + QStringLiteral(" 'open"), EINVAL, QStringLiteral("a quote is left open")},
        {platform::quoteWord(helper.path()) + QStringLiteral(" a") + QChar(0) + QStringLiteral("b"), EINVAL, QStringLiteral("it holds a NUL character")},
    };
    for (const auto& c : cases) {
        ProgramInstance program = ProgramInstance::start(c.line);
        EXPECT_FALSE(program.started()) << c.line.toStdString();
        EXPECT_EQ(program.pid(), 0) << c.line.toStdString();
        EXPECT_EQ(program.error(), c.error) << c.line.toStdString();
        EXPECT_EQ(program.refusalReason(), c.reason) << c.line.toStdString();
        EXPECT_FALSE(program.inUse()) << c.line.toStdString();
        EXPECT_EQ(program.usageCount(), 0) << c.line.toStdString();
    }
    EXPECT_EQ(helper.running(), 0);
}

TEST_F(ProcessTest, WordsReachTheProgramAsTyped)
{
    const struct {
        const char* typed;
        std::optional<QStringList> expected;
    } cases[] = {
        {"", words({})},
        {"plain 2 -x --long=v", words({"plain", "2", "-x", "--long=v"})},
        {"\"two words\" 'single $HOME' back\\ slash", words({"two words", "single $HOME", "back slash"})},
        {"\"esc\\\"aped\" '' mixed'qu'\"ote\"s", words({"esc\"aped", "", "mixedquotes"})},
        {"*.cpp ~ $PATH ; | > /dev/null &", words({"*.cpp", "~", "$PATH", ";", "|", ">", "/dev/null", "&"})},
        {"'new\nline' tab\\\tkept ünï", words({"new\nline", "tab\tkept", "ünï"})},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new output file for each case, so that words written by an earlier run cannot pass for
        // the result of this one.
        const QString out = helper.file(QStringLiteral("words%1").arg(++n));
        EXPECT_EQ(run(helper.argsLine(out, QString::fromUtf8(c.typed)), out), c.expected) << "typed: " << c.typed;
    }
}

TEST_F(ProcessTest, ProgramWithoutSlashIsSearchedInPath)
{
    const QString out = helper.file(QStringLiteral("found"));
    // The missing directory comes first, so the search has to go on past an entry that fails
    // instead of giving up with its error.
    const EnvSetting path("PATH", QFile::encodeName(QStringLiteral("/no/such/dir:") + helper.dir()));
    EXPECT_EQ(run(QStringLiteral("ProgHelper args ") + platform::quoteWord(out) + QStringLiteral(" x"), out),
              words({"x"}));
}

TEST_F(ProcessTest, StartsInItsOwnSessionWithNothingOfOursButStdoutAndStderr)
{
    // Without close-on-exec this descriptor would survive into the helper and show up after
    // "extra-fds=" unless the start itself keeps it out. It therefore has to stay open until run()
    // has returned.
    const int leaky = ::open("/dev/null", O_RDONLY);   // no close-on-exec
    ASSERT_GE(leaky, 0);
    const QString out = helper.file(QStringLiteral("env"));
    run(helper.argsLine(out, QString()), out);
    ::close(leaky);
    EXPECT_EQ(HelperCopy::startInfo(out), QStringLiteral("own-session=1\nstdin-null=1\nextra-fds=\n"));
}

TEST_F(ProcessTest, UsageCountCountsTheLaunchAndItsSessionButNoOtherCopyNorZombie)
{
    // Both run the same executable, so a count by file would give 2 for each. The running times
    // set the order of the test: longer must outlast the 200 of shorter and then the 600 of the
    // process left behind, 800 together plus the polling, which is why it gets 1500.
    ProgramInstance longer = ProgramInstance::start(helper.sleepLine(1500));
    ProgramInstance shorter = ProgramInstance::start(helper.sleepLine(200));
    ASSERT_TRUE(longer.started() && shorter.started());
    EXPECT_GE(longer.pid(), 1);
    EXPECT_EQ(longer.error(), 0);
    EXPECT_EQ(longer.refusalReason(), QString());
    EXPECT_EQ(longer.usageCount(), 1) << "another run of the same file is not counted";
    EXPECT_EQ(shorter.usageCount(), 1);

    // The shorter one ends (a zombie until its own instance looks) while the longer one runs.
    ASSERT_TRUE(waitUntil([&] { return helper.running() == 1; }));
    EXPECT_EQ(longer.usageCount(), 1);
    EXPECT_FALSE(shorter.inUse()) << "ended, whatever else runs the file";
    EXPECT_EQ(shorter.usageCount(), 0);
    // A child that is still a zombie would be returned here by its pid. The -1 with ECHILD shows
    // that the instance has collected it, and errno must be read before any other call can change
    // it.
    EXPECT_EQ(::waitpid(shorter.pid(), nullptr, WNOHANG), -1) << "already reaped";
    EXPECT_EQ(errno, ECHILD);

    // A process the launch leaves in its session keeps it in use after the started one ended;
    // the name the processes run under has the look of the fields that follow it.
    const QString oddName = helper.file(QStringLiteral("a) Z 1 1 1"));
    ASSERT_TRUE(QFile::link(helper.path(), oddName));
    ProgramInstance leaving = ProgramInstance::start(platform::quoteWord(oddName) + QStringLiteral(" leave 600"));
    ASSERT_TRUE(leaving.started());
    // The started process is gone at this point while its session is not. As the leader of that
    // session it gave it its pid, so leaving.pid() still finds the remaining process.
    ASSERT_TRUE(waitUntil([&] { return !leaving.childRunning(); }));
    EXPECT_EQ(leaving.usageCount(), 1) << "the process left behind";
    EXPECT_TRUE(leaving.inUse());
    EXPECT_EQ(platform::processesInSession(leaving.pid()).size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !leaving.inUse(); }));
    EXPECT_TRUE(longer.inUse()) << "the longer one outlives it";

    ASSERT_TRUE(waitUntil([&] { return !longer.inUse(); }));
    EXPECT_EQ(longer.usageCount(), 0);
    EXPECT_FALSE(longer.childRunning());
    EXPECT_TRUE(platform::processesInSession(longer.pid()).empty());
}
