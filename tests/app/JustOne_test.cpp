/*
 * Starts the real binary as separate processes and checks that one copy stays running while later
 * starts on the same platform end with status 0. Copies gives its processes a shared
 * XDG_RUNTIME_DIR, where a copy's guard shows up as a *.socket file, so counting those files tells
 * a test when a copy is ready. A test starts a copy, waits for its socket, starts more and then
 * judges how they ended. No event loop runs here, so process states advance through the waitFor
 * calls.
 */
#include "support/QtPrint.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Copies of the real program sharing one private runtime directory, each in a working
// directory of its own; every copy still running is killed and reaped at the end.
class Copies {
public:
    Copies()
    {
        EXPECT_TRUE(runtime_.isValid());
        // A runtime directory is meant to be open to its owner alone, so mode 0700 is set before a
        // copy sees it.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Copies()
    {
        // This body runs before the members are destroyed, so the copies are killed before their
        // working directories and the shared runtime directory are removed.
        for (const auto& copy : copies_) {
            if (copy.process->state() != QProcess::NotRunning) {
                copy.process->kill();
                copy.process->waitForFinished(5000);
            }
        }
    }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;

    // The process stays owned by copies_. The pointer survives later starts because a growing
    // vector moves the unique_ptr, not the QProcess behind it.
    QProcess* start(const QString& platformName = QStringLiteral("offscreen"))
    {
        auto copy = Copy{std::make_unique<QTemporaryDir>(), std::make_unique<QProcess>()};
        EXPECT_TRUE(copy.work->isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platformName);
        copy.process->setProcessEnvironment(env);
        copy.process->setWorkingDirectory(copy.work->path());
        copy.process->setStandardOutputFile(QProcess::nullDevice());
        copy.process->setStandardErrorFile(copy.work->filePath(QStringLiteral("stderr.txt")));
        copy.process->start(QStringLiteral(QUORVEL_BINARY), {});
        EXPECT_TRUE(copy.process->waitForStarted(5000));
        copies_.push_back(std::move(copy));
        return copies_.back().process.get();
    }

    // Sockets of running copies in the runtime directory.
    qsizetype listening() const
    {
        // Qt lists sockets under QDir::System. Files are counted, not listeners, so the socket
        // left by a killed copy counts too.
        return QDir(runtime_.path()).entryList({QStringLiteral("*.socket")}, QDir::System).size();
    }

    // Waits until ms pass or n copies listen.
    bool waitListening(qsizetype n, int ms = 15000) const
    {
        const QDeadlineTimer deadline(ms);
        // Waits for exactly n: a count above n also keeps the loop going until the deadline.
        while (listening() != n) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

private:
    struct Copy {
        std::unique_ptr<QTemporaryDir> work;
        // Declared after work so that it is destroyed first, before its working directory is
        // removed.
        std::unique_ptr<QProcess> process;
    };
    QTemporaryDir runtime_;
    std::vector<Copy> copies_;
};

QString errorOutput(const QProcess* p)
{
    QFile file(QDir(p->workingDirectory()).filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Ended normally and with status 0.
::testing::AssertionResult endedWithZero(const QProcess* p)
{
    // The state comes first because exit status and code mean something only once the process has
    // ended.
    if (p->state() != QProcess::NotRunning)
        return ::testing::AssertionFailure() << "still running";
    if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
        return ::testing::AssertionFailure() << "ended with status " << p->exitCode()
                                             << (p->exitStatus() == QProcess::CrashExit ? " (crash)" : "")
                                             << "; it wrote: " << errorOutput(p);
    return ::testing::AssertionSuccess();
}

// Ends on its own within ms, normally and with status 0.
::testing::AssertionResult endsWithZero(QProcess* p, int ms = 15000)
{
    // The result is ignored because waitForFinished also returns false for a process that had
    // already ended; the state decides instead.
    p->waitForFinished(ms);
    return endedWithZero(p);
}

// Still running ms later.
bool keepsRunning(QProcess* p, int ms = 1000)
{
    return !p->waitForFinished(ms) && p->state() == QProcess::Running;
}

} // namespace

TEST(OneCopy, LaterStartsEndWhileTheFirstKeepsRunning)
{
    Copies copies;
    QProcess* first = copies.start();
    ASSERT_TRUE(copies.waitListening(1)) << "the first copy never listened";
    for (int later = 1; later <= 2; ++later) {
        EXPECT_TRUE(endsWithZero(copies.start())) << "later start " << later;
        EXPECT_TRUE(keepsRunning(first, 300)) << "after later start " << later;
    }
    EXPECT_EQ(copies.listening(), 1);
}

TEST(OneCopy, CopiesOnAnotherDisplayStayApart)
{
    Copies copies;
    QProcess* first = copies.start(QStringLiteral("offscreen"));
    ASSERT_TRUE(copies.waitListening(1));
    QProcess* other = copies.start(QStringLiteral("minimal"));
    EXPECT_TRUE(copies.waitListening(2)) << "the copy on the other display did not start its guard";
    EXPECT_TRUE(keepsRunning(other)) << "a copy on another display ended";
    EXPECT_TRUE(keepsRunning(first, 0));
}

TEST(OneCopy, StartAfterAKilledCopyRunsNormally)
{
    Copies copies;
    QProcess* first = copies.start();
    ASSERT_TRUE(copies.waitListening(1));
    ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGKILL), 0);
    ASSERT_TRUE(first->waitForFinished(5000));
    ASSERT_EQ(copies.listening(), 1) << "a killed copy leaves its socket file behind";

    QProcess* next = copies.start();
    // The leftover socket already makes listening() 1, so waitListening(1) could not tell when
    // this copy is ready. The 1.5 seconds also give it time to take the guard before the third
    // start.
    EXPECT_TRUE(keepsRunning(next, 1500)) << "the start after the killed copy ended";
    EXPECT_TRUE(endsWithZero(copies.start())) << "the new copy does not hold the guard";
    EXPECT_TRUE(keepsRunning(next, 300));
}

TEST(OneCopy, TenStartsAtOnceLeaveOne)
{
    Copies copies;
    std::vector<QProcess*> started;
    for (int i = 0; i < 10; ++i)
        started.push_back(copies.start());

    // Without the zero-length wait, a copy that ended would still be reported as running, since no
    // event loop updates its state.
    const auto running = [&] {
        return std::count_if(started.begin(), started.end(), [](QProcess* p) {
            p->waitForFinished(0);  // reaps a copy that ended
            return p->state() != QProcess::NotRunning;
        });
    };
    const QDeadlineTimer deadline(30000);
    // The loop also stops at 0 running copies, which the check after it then reports.
    while (running() > 1 && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(running(), 1);
    for (QProcess* p : started) {
        if (p->state() == QProcess::NotRunning) {
            EXPECT_TRUE(endedWithZero(p));
        }
    }
    EXPECT_EQ(copies.listening(), 1);
    // The one left holds the guard: a start after the ten is handed to it and ends.
    EXPECT_TRUE(endsWithZero(copies.start())) << "a start after the ten";
    EXPECT_EQ(running(), 1);
}
