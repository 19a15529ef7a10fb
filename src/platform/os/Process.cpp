#include "platform/os/Process.h"
#include "platform/core/FileNames.h"
#include "platform/files/SystemCalls.h"
#include "platform/files/UniqueFd.h"
#include "platform/os/TimeZone.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <variant>

namespace platform {
namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Before any other character a backslash inside double quotes is kept as text.
bool escapableInDoubleQuotes(QChar c)
{
    return c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('"')
        || c == QLatin1Char('\\') || c == QLatin1Char('\n');
}

bool isPlainWordChar(QChar c)
{
    // isLetterOrNumber accepts letters of every script, so this test comes first and non-ASCII
    // words get quoted. Quoting a word needlessly does no harm, but a special character passed as
    // plain would break the round trip through splitCommandLine.
    if (c.unicode() >= 0x80)
        return false;
    return c.isLetterOrNumber() || QStringLiteral("_@%+=:,./-").contains(c);
}

std::string encoded(const QString& text)
{
    return platform::encodeFileName(text).toStdString();
}

bool isExecutableFile(const std::string& path)
{
    struct stat st {};
    // Directories carry execute permission too, so the regular-file test keeps them from being
    // taken for programs.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The directories of PATH; an empty entry stands for the current directory.
std::vector<std::string> searchPath()
{
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        // Without PATH the system's default path is used. The size confstr reports includes the
        // terminating zero, which is cut off below; a size of 0 leaves the path empty.
        const size_t size = ::confstr(_CS_PATH, nullptr, 0);
        path.resize(size);
        ::confstr(_CS_PATH, path.data(), size);
        path.resize(size > 0 ? size - 1 : 0);
    }
    std::vector<std::string> dirs;
    size_t begin = 0;
    for (;;) {
        const size_t end = path.find(':', begin);
        std::string dir = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // "/bin::/usr/bin" gives "/bin", "." and "/usr/bin"; a colon at the end likewise adds a
        // final ".".
        dirs.push_back(dir.empty() ? std::string(".") : std::move(dir));
        if (end == std::string::npos)
            return dirs;
        begin = end + 1;
    }
}

// The file the program word names, or the system's error number: a word with '/' is taken as
// it is, any other word is looked up in PATH as execvp does (a file found but not executable
// gives EACCES when no later directory has an executable one).
std::variant<std::string, int> resolveProgram(const std::string& word)
{
    if (word.empty())
        return ENOENT;
    // Nothing is checked here; start finds out whether the file exists.
    if (word.find('/') != std::string::npos)
        return word;
    if (word.size() > NAME_MAX)
        return ENAMETOOLONG;
    bool denied = false;
    for (const std::string& dir : searchPath()) {
        std::string candidate = dir + '/' + word;
        if (isExecutableFile(candidate))
            return candidate;
        // The file exists but cannot be run. The search goes on, since a later directory may hold
        // one that can.
        if (::access(candidate.c_str(), F_OK) == 0)
            denied = true;
    }
    return denied ? EACCES : ENOENT;
}

// posix_spawn's attributes and file actions, released on every path.
class SpawnSettings {
public:
    SpawnSettings()
    {
        ::posix_spawnattr_init(&attr_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    // A copy would make two destructors release the same attributes and actions.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // A session of its own, default signal handling and nothing blocked; stdin from
    // /dev/null and every descriptor above stderr closed.
    int prepare()
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // posix_spawn ignores the signal mask and default set below unless their flags are given.
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (int rc = ::posix_spawnattr_setflags(&attr_, flags))
            return rc;
        // Blocked and ignored signals survive the start of a new program, so both are reset here
        // and in the next step.
        if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none))
            return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &all))
            return rc;
        if (int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            return rc;
        // Closing starts at descriptor 3. The actions run in the order added, so stdin is already
        // open on /dev/null by then.
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }

    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

struct ProcessStat {
    char state = '?';
    pid_t session = 0;
};

// The state and session of a process, from /proc/<pid>/stat: "pid (name) state ppid pgrp
// session ...", where the name may hold blanks and parentheses of its own.
std::optional<ProcessStat> readProcessStat(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    // The fields wanted stand at the start of the line, so it does not matter if the rest is cut
    // off.
    char buffer[512];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    // The last ')' ends the name even when the name holds some itself. In "42 (a) b) S 1 42 42"
    // the rest is " S 1 42 42", which gives state S and session 42.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    ProcessStat stat;
    long ppid = 0;
    long pgrp = 0;
    long session = 0;
    const std::string rest(text.substr(nameEnd + 1));
    if (std::sscanf(rest.c_str(), " %c %ld %ld %ld", &stat.state, &ppid, &pgrp, &session) != 4)
        return std::nullopt;
    stat.session = static_cast<pid_t>(session);
    return stat;
}

} // namespace

// Walks the line once, with quote choosing the rules for each character. inWord tells an empty
// quoted word from no word at all: a '' "b c"d gives three words, "a", an empty one and "b cd".
std::optional<QStringList> splitCommandLine(const QString& line)
{
    enum class Quote { None, Single, Double };
    QStringList words;
    QString word;
    bool inWord = false;
    Quote quote = Quote::None;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = line[i];
        const bool hasNext = i + 1 < size;
        switch (quote) {
        case Quote::Single:
            if (c == QLatin1Char('\''))
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == QLatin1Char('"')) {
                quote = Quote::None;
            } else if (c == QLatin1Char('\\') && hasNext && escapableInDoubleQuotes(line[i + 1])) {
                // The backslash is dropped and the next character taken as it is, except that an
                // escaped newline vanishes as well.
                ++i;
                if (line[i] != QLatin1Char('\n'))
                    word += line[i];
            } else {
                word += c;
            }
            break;
        case Quote::None:
            if (c == QLatin1Char('\\') && hasNext && line[i + 1] == QLatin1Char('\n')) {
                // inWord stays as it was, so a word broken across two lines continues.
                ++i;   // a joined line: no word of its own
            } else if (isBlank(c)) {
                if (inWord)
                    words << std::exchange(word, QString());
                inWord = false;
            } else {
                // Set before the quotes are looked at, so that '' still yields an empty word.
                inWord = true;
                if (c == QLatin1Char('\''))
                    quote = Quote::Single;
                else if (c == QLatin1Char('"'))
                    quote = Quote::Double;
                else if (c == QLatin1Char('\\') && hasNext)
                    word += line[++i];
                else
                    word += c;   // a backslash at the very end stays
            }
            break;
        }
    }
    if (quote != Quote::None)
        return std::nullopt;
    // The last word has no blank after it to store it.
    if (inWord)
        words << word;
    return words;
}

QString quoteWord(const QString& word)
{
    // An empty word must be quoted, or splitting would lose it.
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), isPlainWordChar))
        return word;
    QString quoted = word;
    // No escape works inside single quotes, so each quote closes the string, adds an escaped quote
    // and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {

// The processes whose number keep accepts, in /proc's order.
template <typename Keep>
std::vector<pid_t> processesWhere(Keep keep)
{
    std::vector<pid_t> result;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return result;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // /proc also holds entries such as "self"; strtol gives 0 for those, and the test on end
        // rejects names that merely begin with digits.
        if (pid > 0 && *end == '\0' && keep(static_cast<pid_t>(pid), entry->d_name))
            result.push_back(static_cast<pid_t>(pid));
    }
    return result;
}

} // namespace

std::vector<pid_t> processesRunning(const FileIdentity& program)
{
    return processesWhere([&program](pid_t, const char* name) {
        const std::string exe = std::string("/proc/") + name + "/exe";
        const std::optional<FileIdentity> running = fileIdentity(exe.c_str());
        return running && running->sameFile(program);
    });
}

std::vector<pid_t> processesInSession(pid_t session)
{
    return processesWhere([session](pid_t pid, const char*) {
        // A process may end between the listing of /proc and this read; it then has no stat and is
        // left out.
        const std::optional<ProcessStat> stat = readProcessStat(pid);
        return stat && stat->session == session && stat->state != 'Z';
    });
}

int startErrorNumber(int systemError)
{
    // Zero and negative values fall through to the default and give EINVAL, so a refusal never
    // carries the number 0.
    if (systemError > 0 && systemError < 32)
        return systemError;
    switch (systemError) {
    case ENAMETOOLONG:
    case ELOOP:
        return ENOENT;
    case ELIBBAD:
    case ELIBACC:
    case ELIBEXEC:
        return ENOEXEC;
    default:
        return EINVAL;
    }
}

ProgramInstance::ProgramInstance(ProgramInstance&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), error_(std::exchange(other.error_, 0)),
      reason_(std::exchange(other.reason_, QString())), reaped_(std::exchange(other.reaped_, false))
{
}

ProgramInstance& ProgramInstance::operator=(ProgramInstance&& other) noexcept
{
    pid_ = std::exchange(other.pid_, 0);
    error_ = std::exchange(other.error_, 0);
    reason_ = std::exchange(other.reason_, QString());
    reaped_ = std::exchange(other.reaped_, false);
    return *this;
}

namespace {

// Why a command line could not be started, in words, from its start error number.
QString describeRefusal(const QString& commandLine, int error)
{
    if (commandLine.contains(QChar(0)))
        return QStringLiteral("it holds a NUL character");
    const std::optional<QStringList> words = splitCommandLine(commandLine);
    if (!words)
        return QStringLiteral("a quote is left open");
    if (words->isEmpty() || words->first().isEmpty())
        return QStringLiteral("there is nothing to run");
    if (words->first().contains(QLatin1Char('/')) && QFileInfo(words->first()).isDir())
        return QStringLiteral("it is a directory");
    switch (error) {
    case ENOENT: return QStringLiteral("not found");
    case EACCES: return QStringLiteral("permission denied");
    case ENOEXEC: return QStringLiteral("not a program");
    case E2BIG: return QStringLiteral("the command line is longer than the system takes");
    case ENOMEM: return QStringLiteral("not enough memory");
    case ETXTBSY: return QStringLiteral("the program file is being written");
    case ENOTDIR: return QStringLiteral("a part of its path is not a directory");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

ProgramInstance ProgramInstance::refused(const QString& commandLine, int systemError)
{
    ProgramInstance instance;
    instance.error_ = startErrorNumber(systemError);
    instance.reason_ = describeRefusal(commandLine, instance.error_);
    return instance;
}

ProgramInstance ProgramInstance::start(const QString& commandLine)
{
    const std::optional<QStringList> words = splitCommandLine(commandLine);
    if (!words || commandLine.contains(QChar(0)))
        return refused(commandLine, EINVAL);
    if (words->isEmpty())
        return refused(commandLine, ENOENT);

    const auto program = resolveProgram(encoded(words->front()));
    if (const int* error = std::get_if<int>(&program))
        return refused(commandLine, *error);
    const std::string& path = std::get<std::string>(program);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return refused(commandLine, errno);

    std::vector<std::string> args;
    for (const QString& w : *words)
        args.push_back(encoded(w));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSettings settings;
    if (int rc = settings.prepare())
        return refused(commandLine, rc);
    pid_t pid = 0;
    std::vector<char*> environment = programEnvironment();
    if (int rc = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attr(), argv.data(),
                               environment.data()))
        return refused(commandLine, rc);

    ProgramInstance instance;
    instance.pid_ = pid;
    return instance;
}

bool ProgramInstance::childRunning()
{
    if (!started() || reaped_)
        return false;
    if (retryOnInterrupt([&] { return ::waitpid(pid_, nullptr, WNOHANG); }) == 0)
        return true;
    reaped_ = true;   // reaped now, or by someone else (ECHILD)
    return false;
}

int ProgramInstance::countOthers() const
{
    // The started process leads its session: its pid stays the session's id, and is not given
    // to another process, while any process of the session runs.
    int count = 0;
    for (const pid_t pid : processesInSession(pid_)) {
        // The started process is left out because usageCount and inUse ask childRunning about it.
        if (pid != pid_)
            ++count;
    }
    return count;
}

int ProgramInstance::usageCount()
{
    if (!started())
        return 0;
    // If the started process has ended but two background processes remain in its session, this is
    // 0 and the result 2.
    const int own = childRunning() ? 1 : 0;
    return own + countOthers();
}

bool ProgramInstance::inUse()
{
    if (!started())
        return false;
    // The scan of /proc is made only when the started process has ended.
    return childRunning() || countOthers() > 0;
}

} // namespace platform
