// A quit request ends every event loop of the application for good, so this test has an
// executable of its own.
#include "components/xPrgExec.h"
#include "support/HelperCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

TEST(LauncherQuit, QuitRequestDuringTheWaitLeavesTheEndToThePollTimer)
{
    HelperCopy helper{QStringLiteral(QUORVEL_PROG_HELPER)};
    QWidget window;
    window.show();
    TxProgExec launcher;
    int ends = 0;
    launcher.OnAfterExec = [&](QObject*) { ++ends; };
    launcher.setWaiting(true);
    launcher.setCmdLine(helper.sleepLine(700));
    // Fires inside the wait, 100 ms into the helper's 700, and ends it; Execute then returns true
    // with the program still running.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(launcher.Execute());
    EXPECT_LT(clock.elapsed(), 600) << "the wait ended with the quit request";
    EXPECT_TRUE(window.isEnabled());
    // Returning early is not the program's end, so OnAfterExec must not have run yet.
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(launcher.Running());
    EXPECT_TRUE(launcher.PollTimer()->isActive());

    // Events are pumped by hand because an event loop would no longer run after the quit request.
    // The 5000 ms bound the loop if the end is never reported.
    while (ends == 0 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(launcher.Running());
    EXPECT_GE(clock.elapsed(), 700);
}
