/*
 * Tells one test's processes apart by the identity of the file they run, here a fresh copy of the
 * helper. Tests run the command lines built here; an args run leaves its results in files that
 * writtenWords and startInfo read back. The destructor finds leftovers by the same identity, so it
 * must act before dir_ is destroyed.
 */
#include "support/HelperCopy.h"

#include "platform/os/FileIO.h"
#include "platform/os/Process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

platform::FileIdentity idOf(const QString& path)
{
    return platform::fileIdentity(platform::filePath(path).c_str()).value_or(platform::FileIdentity{});
}

} // namespace

// path_ is computed from dir_, so dir_ must stay declared first.
HelperCopy::HelperCopy(const QString& builtHelper) : path_(dir_.filePath(QStringLiteral("ProgHelper")))
{
    if (!dir_.isValid() || !QFile::copy(builtHelper, path_))
        throw std::runtime_error("cannot copy the helper program " + builtHelper.toStdString());
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

HelperCopy::~HelperCopy()
{
    for (const pid_t pid : platform::processesRunning(idOf(path_)))
        ::kill(pid, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    // Waits for any child of this process, not just the copy's, and gives up after 2 seconds if
    // one keeps running.
    while (clock.elapsed() < 2000) {
        const pid_t rc = ::waitpid(-1, nullptr, WNOHANG);
        if (rc < 0 && errno != EINTR)
            break;   // no children left
        if (rc == 0)
            QThread::msleep(10);
    }
}

QString HelperCopy::sleepLine(int ms) const
{
    return platform::quoteWord(path_) + QStringLiteral(" sleep %1").arg(ms);
}

QString HelperCopy::leaveLine(int ms) const
{
    return platform::quoteWord(path_) + QStringLiteral(" leave %1").arg(ms);
}

// Only file is quoted; typedWords goes in as it stands, so the caller controls its quoting.
QString HelperCopy::argsLine(const QString& file, const QString& typedWords) const
{
    return platform::quoteWord(path_) + QStringLiteral(" args ") + platform::quoteWord(file)
        + QLatin1Char(' ') + typedWords;
}

std::optional<QStringList> HelperCopy::writtenWords(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = f.readAll();
    QStringList words;
    for (const QByteArray& w : data.split('\0'))
        words << QString::fromUtf8(w);
    // Each word ends in NUL: "a\0b\0" splits into "a", "b" and an empty piece, while an empty file
    // leaves no words.
    words.removeLast();   // after the last NUL
    return words;
}

QString HelperCopy::startInfo(const QString& file)
{
    QFile f(file + QStringLiteral(".env"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::vector<pid_t> HelperCopy::pids() const
{
    return platform::processesRunning(idOf(path_));
}
