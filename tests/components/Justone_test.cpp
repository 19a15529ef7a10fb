/*
 * Plays both the first and the later copy of the program inside one process, by giving two guards
 * the same name. The later one asks the first to come forward, hands over its paths if it has
 * some, and ends the application's message loop with status 0. The first guard must exist before
 * the second, as the order decides their roles. Requests arrive through the event loop, so results
 * are awaited instead of read at once.
 */
#include "components/Justone.h"
#include "platform/os/SingleInstance.h"
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the application's message loop until it ends or ms pass; its exit status, 99 on time-out.
int runLoop(int ms)
{
    // 99 stands apart from the 0 with which a later copy ends the loop, so callers can tell the
    // two endings.
    QTimer::singleShot(ms, qApp, [] { QCoreApplication::exit(99); });
    return QApplication::exec();
}

// A guard name of this test alone, so the first copy is the one the test makes.
QString uniqueName()
{
    return QStringLiteral("quorvel-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The caller owns the window. Guards are declared after it and so are destroyed before it.
std::unique_ptr<QWidget> shownWindow(const QString& title)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    window->resize(200, 150);
    window->show();
    return window;
}

} // namespace

TEST(JustOne, FirstCopyKeepsRunning)
{
    const auto window = shownWindow(QStringLiteral("first"));
    const TJustOne guard(window.get(), uniqueName());
    EXPECT_TRUE(guard.isFirstCopy());
    EXPECT_TRUE(guard.About.isEmpty());
    // Running into the time-out is the good result here: nothing asked the loop to end.
    EXPECT_EQ(runLoop(300), 99) << "the first copy asked to end";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST(JustOne, RequestBringsTheOwnerWindowForward)
{
    const struct {
        const char* label;
        // Coming forward takes away the minimised flag alone, so a window minimised while
        // maximised has to return maximised.
        Qt::WindowStates before;
        bool fromChild;  // the guard belongs to a control inside the window
        Qt::WindowStates after;
    } cases[] = {
        {"minimised", Qt::WindowMinimized, false, Qt::WindowNoState},
        {"minimised from maximised", Qt::WindowMinimized | Qt::WindowMaximized, false, Qt::WindowMaximized},
        {"behind another window", Qt::WindowNoState, false, Qt::WindowNoState},
        {"minimised, guard on a control", Qt::WindowMinimized, true, Qt::WindowNoState},
    };
    for (const auto& c : cases) {
        const QString name = uniqueName();
        const auto window = shownWindow(QStringLiteral("first"));
        // Owned by the window. A guard placed on it must still bring the whole window forward.
        auto* control = new QWidget(window.get());
        const TJustOne guard(c.fromChild ? control : window.get(), name);
        ASSERT_TRUE(guard.isFirstCopy()) << c.label;
        const auto other = shownWindow(QStringLiteral("other"));
        other->activateWindow();
        // Another window has to be active first, or the activation check below could pass without
        // a request.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == other.get(); })) << c.label;
        window->setWindowState(c.before);
        ASSERT_EQ(window->windowState(), c.before) << c.label;

        // A bare SingleInstance stands in for the later copy: it sends the request but leaves this
        // process's message loop alone.
        const platform::SingleInstance later(name);
        ASSERT_EQ(later.role(), platform::SingleInstance::Role::Later) << c.label;
        ASSERT_TRUE(later.requestComeForward()) << c.label;

        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }))
            << c.label << ": the window was not activated";
        // Activation adds a flag of its own to the state, so it is masked out before comparing.
        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, c.after) << c.label;
        EXPECT_TRUE(window->isVisible()) << c.label;
    }
}

// A later copy ends once its message loop runs, also when start-up runs loops of its own first.
TEST(JustOne, LaterCopyRaisesTheFirstAndEnds)
{
    const struct {
        const char* label;
        // Runs between the making of the later guard and the main loop. A request to exit made
        // before the main loop runs has no effect on it in Qt, so the guard must not spend its one
        // chance in these earlier loops.
        std::function<void()> startUp;
    } cases[] = {
        {"straight into the loop", [] {}},
        {"events processed first", [] { QCoreApplication::processEvents(); }},
        {"a modal loop first", [] {
             QEventLoop modal;
             QTimer::singleShot(300, &modal, &QEventLoop::quit);
             modal.exec();
         }},
    };
    for (const auto& c : cases) {
        const QString name = uniqueName();
        const auto first = shownWindow(QStringLiteral("first"));
        const TJustOne firstGuard(first.get(), name);
        // Minimised so that the restored window below proves the request arrived.
        first->showMinimized();

        const auto second = shownWindow(QStringLiteral("second"));
        const TJustOne secondGuard(second.get(), name);
        EXPECT_FALSE(secondGuard.isFirstCopy()) << c.label;
        c.startUp();
        EXPECT_EQ(runLoop(3000), 0) << c.label << ": the later copy did not end";
        EXPECT_TRUE(waitUntil([&] { return !first->isMinimized(); })) << c.label << ": the first copy stayed minimised";
    }
}

// A later copy's paths reach the first copy's handler once its window has come forward.
TEST(JustOne, PathsOfALaterCopyReachTheFirst)
{
    const QString name = uniqueName();
    const auto first = shownWindow(QStringLiteral("first"));
    TJustOne firstGuard(first.get(), name);
    // One entry per call of the handler, so paths split over two calls or delivered twice would
    // fail the comparison.
    QList<QList<QByteArray>> opened;
    bool restoredWhenOpened = false;
    firstGuard.OnOpenPaths = [&](const QList<QByteArray>& paths) {
        opened << paths;
        // Noted during the call, since afterwards the order of the two events could not be told.
        restoredWhenOpened = !first->isMinimized();
    };
    first->showMinimized();

    // A blank and a leading '-' must come through unchanged, neither split nor read as an option.
    const QList<QByteArray> paths{"/tmp/a b.txt", "/tmp/-x"};
    {
        // The later copy is gone at the end of this block, and its paths must still reach the
        // first.
        const auto second = shownWindow(QStringLiteral("second"));
        const TJustOne secondGuard(second.get(), name, paths);
        EXPECT_FALSE(secondGuard.isFirstCopy());
        EXPECT_EQ(runLoop(3000), 0) << "the later copy did not end";
    }
    EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); })) << "the paths did not arrive";
    EXPECT_EQ(opened, QList<QList<QByteArray>>{paths});
    EXPECT_TRUE(restoredWhenOpened) << "the paths were opened before the window came forward";

    // A start without paths only brings the window forward.
    const platform::SingleInstance later(name);
    ASSERT_TRUE(later.requestComeForward());
    // The condition cannot come true, so this handles events for the full 300 ms and gives a wrong
    // second call time to show up.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(opened.size(), 1);
}
