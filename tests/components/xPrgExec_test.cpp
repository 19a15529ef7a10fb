/*
 * Starts real helper processes through a TxProgExec and checks the order and time of its events,
 * the state it reports and what it does to the application's windows. The fixture logs the before
 * and after events in one list and notes when the end was reported. With Waiting set, Execute()
 * returns after the program's end; without it, Execute() returns at once and the poll timer finds
 * the end, so those tests keep the event loop going with runUntil(). A refused start is told
 * through StartFailure().
 */
#include "components/xPrgExec.h"
#include "platform/core/Error.h"
#include "platform/os/Process.h"
#include "support/HelperCopy.h"
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Lets the application run until the condition holds; false after `ms` without it.
bool runUntil(const std::function<bool()>& condition, int ms = 5000)
{
    // Events have to run meanwhile: the launcher's poll timer and window activation arrive through
    // the event loop, so a plain sleep would leave the condition false.
    return waitUntil(condition, ms, {.eventsMs = 5, .napMs = 2});
}

class LauncherTest : public ::testing::Test {
protected:
    LauncherTest()
    {
        launcher.OnBeforeExec = [this](QObject* sender) {
            EXPECT_EQ(sender, &launcher);
            log << QStringLiteral("before");
        };
        launcher.OnAfterExec = [this](QObject* sender) {
            EXPECT_EQ(sender, &launcher);
            log << QStringLiteral("after");
            afterAt = clock.elapsed();
        };
        clock.start();
    }

    bool contains(const std::vector<pid_t>& pids, std::uint32_t pid)
    {
        return std::find(pids.begin(), pids.end(), static_cast<pid_t>(pid)) != pids.end();
    }

    HelperCopy helper{QStringLiteral(QUORVEL_PROG_HELPER)};
    TxProgExec launcher;
    QStringList log;
    QElapsedTimer clock;
    // Milliseconds on clock when the end was reported; -1 until then, which the tests poll for.
    qint64 afterAt = -1;
};

} // namespace

TEST_F(LauncherTest, StartsIdleWithADisabledOneSecondPollTimer)
{
    EXPECT_EQ(launcher.CmdLine(), QString());
    EXPECT_EQ(launcher.WindowState(), wsNormal);
    EXPECT_FALSE(launcher.Waiting());
    EXPECT_FALSE(launcher.Running());
    EXPECT_EQ(launcher.InstanceHandle(), 0u);
    EXPECT_FALSE(launcher.PollTimer()->isActive());
    EXPECT_EQ(launcher.PollTimer()->interval(), 1000);
    EXPECT_EQ(launcher.PollTimer()->parent(), &launcher);

    launcher.CheckDone();
    EXPECT_TRUE(log.isEmpty()) << "no end without a start";
}

TEST_F(LauncherTest, RefusedStartGivesFalseAfterOnBeforeExecAndNoOnAfterExec)
{
    const struct {
        QString line;
        bool waiting;
        std::uint32_t error;
        QString reason;
    } cases[] = {
        {QString(), false, ENOENT, QStringLiteral("there is nothing to run")},
        {QString(), true, ENOENT, QStringLiteral("there is nothing to run")},
        {QStringLiteral("no-such-program-anywhere --flag"), false, ENOENT, QStringLiteral("not found")},
        {platform::quoteWord(helper.file(QStringLiteral("missing"))), true, ENOENT, QStringLiteral("not found")},
        {platform::quoteWord(helper.dir()), true, EACCES, QStringLiteral("it is a directory")},
    };
    // One launcher goes through the refusals in turn, so each of them must leave it idle for the
    // next start. OnBeforeExec comes before the refusal, and InstanceHandle() then holds the error
    // code in place of a process id.
    for (const auto& c : cases) {
        log.clear();
        launcher.setCmdLine(c.line);
        launcher.setWaiting(c.waiting);
        EXPECT_FALSE(launcher.Execute()) << c.line.toStdString();
        EXPECT_EQ(log, QStringList{QStringLiteral("before")}) << c.line.toStdString();
        EXPECT_EQ(launcher.InstanceHandle(), c.error) << c.line.toStdString();
        ASSERT_TRUE(launcher.StartFailure()) << c.line.toStdString();
        EXPECT_EQ(launcher.StartFailure()->code(), static_cast<int>(c.error)) << c.line.toStdString();
        EXPECT_EQ(launcher.StartFailure()->reason(), c.reason) << c.line.toStdString();
        EXPECT_EQ(launcher.StartFailure()->message(), QStringLiteral("Cannot start %1: %2").arg(c.line, c.reason));
        EXPECT_FALSE(launcher.Running()) << c.line.toStdString();
        EXPECT_FALSE(launcher.PollTimer()->isActive()) << c.line.toStdString();
    }
}

TEST_F(LauncherTest, WaitingStartDisablesTheWindowsUntilTheEndAndRestoresTheActiveOne)
{
    QWidget main;
    QWidget dimmed;
    QWidget hidden;
    QWidget later;
    main.show();
    dimmed.show();
    dimmed.setEnabled(false);
    main.activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &main; }));

    struct Tick {
        bool main, dimmed, hidden, later;
        bool programRuns;
    };
    std::vector<Tick> ticks;
    QTimer during;
    during.setInterval(50);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (ticks.empty()) {   // a window shown and activated during the wait
            later.show();
            later.activateWindow();
        }
        // Recorded after later is shown, so even the first tick sees it enabled. The process list
        // is sampled too, to compare the started process with InstanceHandle().
        ticks.push_back({main.isEnabled(), dimmed.isEnabled(), hidden.isEnabled(), later.isEnabled(),
                         contains(helper.pids(), launcher.InstanceHandle())});
    });
    during.start();

    bool enabledAtEnd = false;
    // Replaces the fixture's handler, so afterAt stays -1 here. It samples main to show that the
    // windows are enabled again before the event.
    launcher.OnAfterExec = [&](QObject*) {
        log << QStringLiteral("after");
        enabledAtEnd = main.isEnabled();
    };
    launcher.setWaiting(true);
    launcher.setCmdLine(helper.sleepLine(400));
    QElapsedTimer waited;
    waited.start();
    const bool started = launcher.Execute();
    const qint64 elapsed = waited.elapsed();
    log << QStringLiteral("returned");
    during.stop();

    EXPECT_TRUE(started);
    EXPECT_EQ(log, (QStringList{QStringLiteral("before"), QStringLiteral("after"), QStringLiteral("returned")}));
    EXPECT_GE(elapsed, 400);
    EXPECT_LT(elapsed, 1400) << "the end is noticed within about a second";
    ASSERT_GE(ticks.size(), 4u) << "timers run during the wait";
    for (const Tick& t : ticks) {
        EXPECT_FALSE(t.main);
        EXPECT_FALSE(t.dimmed);
        EXPECT_TRUE(t.hidden) << "hidden windows are left alone";
        EXPECT_TRUE(t.later) << "a window shown during the wait was not disabled";
    }
    // Only the first tick is checked for the process, since later ones may come after its end and
    // before the launcher notices.
    EXPECT_TRUE(ticks.front().programRuns) << "InstanceHandle is the started process";
    EXPECT_TRUE(enabledAtEnd);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(dimmed.isEnabled()) << "a window disabled before stays disabled";
    EXPECT_TRUE(hidden.isEnabled());
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == &main; })) << "active window restored";
    EXPECT_FALSE(launcher.Running());
    EXPECT_FALSE(launcher.PollTimer()->isActive());
    EXPECT_EQ(helper.running(), 0);
}

TEST_F(LauncherTest, NonWaitingStartReturnsAtOnceAndReportsTheEndWithinASecond)
{
    launcher.setCmdLine(helper.sleepLine(300));
    ASSERT_TRUE(launcher.Execute());
    EXPECT_LT(clock.elapsed(), 300);
    EXPECT_TRUE(launcher.Running());
    EXPECT_TRUE(launcher.PollTimer()->isActive());
    EXPECT_TRUE(contains(helper.pids(), launcher.InstanceHandle()));

    EXPECT_FALSE(launcher.StartFailure()) << "started";
    const std::uint32_t started = launcher.InstanceHandle();
    // Unlike the refusals of a bad command line, this one comes before OnBeforeExec and keeps the
    // process id in InstanceHandle(); the code EBUSY is found in StartFailure().
    EXPECT_FALSE(launcher.Execute()) << "a program is still watched";
    EXPECT_EQ(log, QStringList{QStringLiteral("before")}) << "no event for the refused second call";
    EXPECT_EQ(launcher.InstanceHandle(), started) << "still the watched program's";
    ASSERT_TRUE(launcher.StartFailure());
    EXPECT_EQ(launcher.StartFailure()->code(), EBUSY);
    EXPECT_EQ(launcher.StartFailure()->reason(), QStringLiteral("the program started before is still running"));

    qint64 endAt = -1;
    ASSERT_TRUE(runUntil([&] {
        // The end is sampled in the same rounds that wait for the event. If the event arrives
        // first, this still sets endAt before the wait ends. The bound below allows 1000 ms for
        // the poll and 400 for a slow machine.
        if (endAt < 0 && helper.running() == 0)
            endAt = clock.elapsed();
        return afterAt >= 0;
    }));
    ASSERT_GE(endAt, 0);
    EXPECT_LE(afterAt - endAt, 1400);
    EXPECT_EQ(log, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_FALSE(launcher.Running());
    EXPECT_FALSE(launcher.PollTimer()->isActive());

    // Idle again: the next start goes through.
    launcher.setCmdLine(helper.sleepLine(10));
    launcher.setWaiting(true);
    EXPECT_TRUE(launcher.Execute());
    EXPECT_EQ(log.size(), 4);
    EXPECT_FALSE(launcher.StartFailure()) << "the earlier refusal is not kept past a start";
}

TEST_F(LauncherTest, TheEndIsThatOfTheLaunchAndItsSessionNotOfOtherCopies)
{
    // Another run of the same program, started elsewhere, outlives the launch by far: the
    // launch still ends when its own process does. A process the launch leaves in its session
    // holds it until that process ends.
    platform::ProgramInstance other = platform::ProgramInstance::start(helper.sleepLine(30000));
    // It sleeps 30 seconds, so it is alive during both cases; a launcher that looked for the
    // program by its file would wait on it.
    ASSERT_TRUE(other.started());
    const struct {
        QString line;
        qint64 atLeast;
    } cases[] = {
        {helper.sleepLine(200), 200},
        {helper.leaveLine(700), 700},
    };
    for (const auto& c : cases) {
        // Each command runs polling and waiting. For the 200 ms sleep the end has to come below
        // 1700 ms when polling and below 800 ms when waiting.
        for (const bool waiting : {false, true}) {
            log.clear();
            // Without this reset the wait below would end at once on the time of the run before.
            afterAt = -1;
            clock.restart();
            launcher.setWaiting(waiting);
            launcher.setCmdLine(c.line);
            ASSERT_TRUE(launcher.Execute());
            if (!waiting) {
                ASSERT_TRUE(runUntil([&] { return afterAt >= 0; }));
            }
            const std::string what = c.line.toStdString() + (waiting ? " waiting" : " polling");
            // The leave command's own process ends at once, so an end reported before 700 ms would
            // mean that the process left in its session was not waited for.
            EXPECT_GE(afterAt, c.atLeast) << what;
            // The poll period after the end, with room for a loaded machine.
            EXPECT_LT(afterAt, c.atLeast + (waiting ? 100 : 1000) + 500) << what;
            EXPECT_EQ(log, (QStringList{QStringLiteral("before"), QStringLiteral("after")})) << what;
            EXPECT_FALSE(launcher.Running()) << what;
            EXPECT_TRUE(other.childRunning()) << what;
        }
    }
}

TEST_F(LauncherTest, CommandLineReachesTheProgramUnchanged)
{
    const QString out = helper.file(QStringLiteral("words"));
    launcher.setWaiting(true);
    // Quotes join words, 'it' and 's' side by side give its, the backslash keeps a space inside a
    // word and the empty pair gives an empty word. $HOME arrives as written, since no shell
    // expands it. Waiting is set so that the file is there when it is read.
    launcher.setCmdLine(helper.argsLine(out, QStringLiteral("one \"two words\" 'it''s' a\\ b \"\" $HOME")));
    ASSERT_TRUE(launcher.Execute());
    EXPECT_EQ(HelperCopy::writtenWords(out),
              (QStringList{QStringLiteral("one"), QStringLiteral("two words"), QStringLiteral("its"),
                           QStringLiteral("a b"), QString(), QStringLiteral("$HOME")}));
}

TEST_F(LauncherTest, AnErrorInOnAfterExecStillEndsTheWatch)
{
    launcher.OnAfterExec = [](QObject*) { throw platform::Error(QStringLiteral("handler failed")); };
    launcher.setWaiting(true);
    launcher.setCmdLine(helper.sleepLine(10));
    // In waiting mode the handler runs inside Execute(), so its error comes out there; the watch
    // must be ended all the same, or the next start would be refused as still running.
    EXPECT_THROW(launcher.Execute(), platform::Error);
    EXPECT_FALSE(launcher.Running());
    EXPECT_FALSE(launcher.PollTimer()->isActive());
    // The handler has to go first, or the second start would throw as well at its end.
    launcher.OnAfterExec = nullptr;
    EXPECT_TRUE(launcher.Execute()) << "the next start goes through";
}
