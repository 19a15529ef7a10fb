/*
 * Runs the real binary on an X11 display and checks what a second start and a termination signal
 * do to the running copy. Window order, focus and titles are read from outside through xwininfo
 * and xdotool, whose text output is turned into window ids that can be compared with Qt's winId().
 * Copies that should find each other get the same runtime directory, while each has its own home
 * and working directory. Since other processes act in their own time, the window checks poll until
 * a condition holds.
 */
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>

namespace {

// Other programs' windows come slowly: waits long, napping between looks.
bool waitLong(const std::function<bool()>& done, int ms = 15000)
{
    return waitUntil(done, ms, {.eventsMs = 0, .napMs = 50});
}

// Top-level windows of the display, topmost first.
QList<quint64> stacking()
{
    QList<quint64> ids;
    const QString tree = commandOutput(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    // An id counts only as the first word of an indented line, which leaves out the "Root window
    // id:" and "Parent window id:" lines. A child line starting with 0x1a00003 yields 27262979;
    // base 16 accepts the 0x prefix.
    static const QRegularExpression id(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption);
    for (auto it = id.globalMatch(tree); it.hasNext();)
        ids.push_back(it.next().captured(1).toULongLong(nullptr, 16));
    return ids;
}

bool above(quint64 upper, quint64 lower)
{
    const QList<quint64> order = stacking();
    const qsizetype u = order.indexOf(upper);
    const qsizetype l = order.indexOf(lower);
    // A lower index is nearer the top. A window that is not a direct child of the root has index
    // -1 and makes the answer false, whichever side it is on.
    return u >= 0 && l >= 0 && u < l;
}

quint64 focusWindow()
{
    return commandOutput(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULongLong();
}

// The visible main windows of running copies.
QStringList mainWindows()
{
    const QString ids = commandOutput(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Quorvel$")});
    // Splitting an empty string would give a list holding one empty string, and a size of 1 would
    // then pass for a window.
    return ids.isEmpty() ? QStringList() : ids.split(QLatin1Char('\n'));
}

// A copy of the real program on this display, with a private runtime directory and a working
// directory of its own; killed and reaped at the end.
struct Copy {
    explicit Copy(const QString& runtime)
    {
        EXPECT_TRUE(work.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // With XDG_CACHE_HOME removed below, the cache falls back to .cache under this home, where
        // the signal test looks for unsaved files.
        env.insert(QStringLiteral("HOME"), work.path());
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(QUORVEL_BINARY), {});
        EXPECT_TRUE(process.waitForStarted(5000));
    }
    ~Copy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QTemporaryDir work;
    QProcess process;
};

} // namespace

TEST(OneCopyOnX11, LaterStartRaisesAndActivatesTheRunningCopy)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Copy first(runtime.path());
    ASSERT_TRUE(waitLong([] { return mainWindows().size() == 1; })) << "no window titled Quorvel appeared";
    const quint64 window = mainWindows().first().toULongLong();

    // Another program's window over it, with the focus.
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("cover"));
    cover.setGeometry(0, 0, 1280, 1024);
    cover.show();
    cover.raise();
    cover.activateWindow();
    const auto coverId = static_cast<quint64>(cover.winId());
    // Both conditions must hold before the second start; otherwise the running copy might already
    // be on top or focused, and the later checks would prove nothing.
    ASSERT_TRUE(waitLong([&] { return above(coverId, window) && focusWindow() == coverId; }))
        << "the cover did not get over the running copy";

    Copy second(runtime.path());
    ASSERT_TRUE(second.process.waitForFinished(15000)) << "the later start did not end";
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Raising and focus are polled separately, so a failure tells which of the two did not happen.
    EXPECT_TRUE(waitLong([&] { return above(window, coverId); }, 5000)) << "the running copy was not raised";
    EXPECT_TRUE(waitLong([&] { return focusWindow() == window; }, 5000))
        << "the running copy was not activated; focus on " << focusWindow();
    EXPECT_EQ(mainWindows().size(), 1);
}

TEST(OneCopyOnX11, TermAndHangUpEndTheCopyAsACloseWould)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Copy copy(runtime.path());
        const auto sockets = [&] {
            return QDir(runtime.path()).entryList({QStringLiteral("*.socket")}, QDir::System | QDir::Files);
        };
        // The signal is sent once both the socket and the window exist, so there is something to
        // clean up when the copy ends.
        ASSERT_TRUE(waitLong([&] { return sockets().size() == 1 && !mainWindows().isEmpty(); })) << signal;
        ASSERT_EQ(::kill(static_cast<pid_t>(copy.process.processId()), signal), 0);
        ASSERT_TRUE(copy.process.waitForFinished(15000)) << signal;
        // Left to its default action, either signal would kill the process, and QProcess would
        // report CrashExit.
        EXPECT_EQ(copy.process.exitStatus(), QProcess::NormalExit) << signal << ": not killed by the signal";
        EXPECT_EQ(copy.process.exitCode(), 0) << signal;
        // The socket must be gone, unlike after SIGKILL, which gives a process no chance to remove
        // it.
        EXPECT_TRUE(sockets().isEmpty()) << signal << ": " << sockets().join(QLatin1Char(' '));
        // Nothing was modified: nothing kept.
        EXPECT_FALSE(QDir(copy.work.filePath(QStringLiteral(".cache/quorvel/unsaved"))).exists()) << signal;
    }
}
