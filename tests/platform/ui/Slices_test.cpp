#include "platform/ui/Slices.h"

#include <QTimer>
#include <gtest/gtest.h>

TEST(Slices, WorkDoneInOneSliceHandlesNoEvent)
{
    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    int steps = 0;
    EXPECT_TRUE(platform::runInSlices([&](platform::StepDeadline) { return ++steps == 1; }, [] { return true; }));
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(handled) << "a short read must not let other handlers run in the middle of it";
}

TEST(Slices, EventsRunBetweenSlicesAndAWishWithdrawnStopsTheWork)
{
    // A timer's event arrives between slices; once it has run, the work is no longer wanted.
    bool superseded = false;
    QTimer::singleShot(0, [&] { superseded = true; });
    int steps = 0;
    const bool done = platform::runInSlices([&](platform::StepDeadline) { return ++steps == 1000; },
                                            [&] { return !superseded; });
    EXPECT_FALSE(done);
    EXPECT_TRUE(superseded);
    EXPECT_LT(steps, 1000);

    // Still wanted, the work runs to its end with events between its slices.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    steps = 0;
    EXPECT_TRUE(platform::runInSlices([&](platform::StepDeadline) { return ++steps == 5; }, [] { return true; }));
    EXPECT_EQ(steps, 5);
    EXPECT_GE(ticks, 1);
}
