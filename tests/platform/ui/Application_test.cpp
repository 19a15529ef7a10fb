/*
 * Follows a failure from the code that throws it to the box the user sees, by three routes: a slot
 * wrapped in platform::handler, an event delivered through sendEvent, and a call run by
 * platform::guarded. ScriptedDialogs records each box, so it is built before anything throws and
 * the tests read its last entry. The second test checks how the same wrapper passes on signal
 * arguments.
 */
#include "platform/ui/Application.h"
#include "platform/core/Error.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A widget whose event handler fails.
class Failing : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw platform::IOError(2);
        return QObject::event(e);
    }
};

} // namespace

TEST(ErrorReport, ErrorLeavingAHandlerShowsTheStandardErrorBox)
{
    ScriptedDialogs dialogs;
    QTimer timer;
    int after = 0;
    QObject::connect(&timer, &QTimer::timeout, &timer, platform::handler([&] {
        throw platform::Error(QStringLiteral("Cannot open file \"x\""));
    }));
    // Slots run in the order they were connected, so this one follows the throwing slot and counts
    // only if the exception stopped inside the wrapper.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++after; });
    QMetaObject::invokeMethod(&timer, "timeout");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
    EXPECT_EQ(dialogs.last().caption, QStringLiteral("Quorvel"));
    // The thrown text has no full stop and the box has one: it is added on the way to the box.
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Cannot open file \"x\"."));
    EXPECT_EQ(after, 1);  // the program goes on

    Failing failing;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&failing, &event);  // through the application's notify
    EXPECT_EQ(dialogs.last().text, QStringLiteral("I/O error 2."));

    platform::guarded([] { throw std::bad_alloc(); });
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Out of memory."));
}

TEST(ErrorReport, HandlersTakeOrIgnoreTheSignalsArguments)
{
    int seen = -1;
    auto withArgument = platform::handler([&](int value) { seen = value; });
    withArgument(7);
    EXPECT_EQ(seen, 7);
    bool called = false;
    auto without = platform::handler([&] { called = true; });
    without(true);
    EXPECT_TRUE(called);
}
