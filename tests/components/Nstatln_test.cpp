/*
 * Checks the status line's layout, clock, progress box, timer event and hints on a real widget 562
 * pixels wide. The fixture builds the bar in a shown owner, and the tests drive it through its
 * setters and through hand-made clock ticks, then read the geometry and state of its inner panels.
 * The boxes depend on each other from right to left: the clock sits at the right margin, the
 * progress box opens beside it, and the hint box takes what remains. Most expected positions are
 * therefore computed from a neighbour's position.
 */
#include "components/Nstatln.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/Hints.h"
#include "support/ScriptedDialogs.h"

#include <QLayout>

#include <QFontMetrics>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class StatusLineTest : public ::testing::Test {
protected:
    StatusLineTest()
    {
        owner.resize(562, 200);
        bar = new TNStatusLine(&owner);
        owner.show();
        // Applies the layout at once, since no event loop runs to do it before a test reads
        // positions. The fixture sets no layout itself, so this relies on one being there after
        // the bar is constructed.
        owner.layout()->activate();
    }
    // Emits the timer's signal by name, so a test gets as many clock ticks as it wants without
    // waiting for real seconds.
    void tick() { QMetaObject::invokeMethod(bar->ClockTimer, "timeout"); }
    int clockLeft() const { return bar->ClockPanel->x(); }

    QWidget owner;
    TNStatusLine* bar = nullptr;
};

} // namespace

TEST_F(StatusLineTest, ConstructionLayout)
{
    EXPECT_EQ(bar->geometry(), QRect(0, 175, 562, 25));
    // The clock's left edge is 562 - 3 - 116 = 443, and its height is 25 less a margin of 3 above
    // and below. The hint box then gets 443 - 5 - 3 = 435 pixels, ending 5 pixels before the
    // clock.
    EXPECT_EQ(bar->ClockPanel->geometry(), QRect(562 - 3 - 116, 3, 116, 19));
    EXPECT_TRUE(bar->ProgressPanel->isHidden());
    EXPECT_EQ(bar->HintPanel->geometry(), QRect(3, 3, (562 - 3 - 116) - 5 - 3, 19));
    EXPECT_EQ(bar->Interval(), 1000);
    EXPECT_TRUE(bar->ShowDate());
    EXPECT_TRUE(bar->ShowTime());
    EXPECT_EQ(bar->iForeColor(), clSilver);
    EXPECT_EQ(bar->iBackColor(), clNavy);
    // The gauge starts with the two stored colours the other way round: navy in front although
    // iForeColor is silver.
    EXPECT_EQ(bar->ProgressBar->ForeColor(), clNavy);
    EXPECT_EQ(bar->ProgressBar->BackColor(), clSilver);
    EXPECT_TRUE(bar->ClockTimer->isActive());
}

TEST_F(StatusLineTest, ClockBoxFollowsTheDateAndTimeSwitches)
{
    bar->setShowTime(false);
    const QString date = bar->ClockPanel->Caption();
    EXPECT_FALSE(date.contains(QLatin1Char(':'))) << date;
    // The box is as wide as its text with two spaces on either side, so the expected width is
    // measured in the bar's own font.
    EXPECT_EQ(bar->ClockPanel->width(), QFontMetrics(bar->font()).horizontalAdvance(QStringLiteral("  ") + date + QStringLiteral("  ")));
    EXPECT_EQ(bar->HintPanel->width(), clockLeft() - 5 - 3);

    bar->setShowDate(false);
    EXPECT_EQ(bar->ClockPanel->Caption(), QString());
    EXPECT_EQ(bar->ClockPanel->width(), 0);
    // With no clock the gap of 5 goes as well, leaving the hint box 562 - 6 = 556 pixels between
    // the margins.
    EXPECT_EQ(bar->HintPanel->width(), 562 - 2 * 3);

    bar->setShowTime(true);
    EXPECT_TRUE(bar->ClockPanel->Caption().contains(QLatin1Char(':')));
    EXPECT_GT(bar->ClockPanel->width(), 0);
}

TEST_F(StatusLineTest, ProgressBoxOpensLeftOfTheClock)
{
    bar->ShowProgress(0, 1000, true);
    EXPECT_FALSE(bar->ProgressPanel->isHidden());
    EXPECT_FALSE(bar->ProgressBar->isHidden());
    EXPECT_EQ(bar->ProgressPanel->width(), 100);
    EXPECT_EQ(bar->ProgressPanel->x() + 100 + 5, clockLeft());
    // With the clock at 443, the progress box would start at 338 and leave 330 pixels for the
    // hint.
    EXPECT_EQ(bar->HintPanel->width(), bar->ProgressPanel->x() - 5 - 3);
    EXPECT_EQ(bar->ProgressBar->MaxValue(), 1000);

    for (int i = 0; i < 12; ++i)
        bar->AddProgress(100);
    EXPECT_EQ(bar->ProgressBar->Progress(), 1000);  // stays full beyond the maximum

    bar->ShowProgress(0, 1000, false);
    EXPECT_TRUE(bar->ProgressPanel->isHidden());
    EXPECT_EQ(bar->ProgressBar->Progress(), 0);
    EXPECT_EQ(bar->HintPanel->width(), clockLeft() - 5 - 3);
}

TEST_F(StatusLineTest, IntervalSetsPlainOrCountingTicks)
{
    // A value of 50 is not taken over; the earlier interval stays.
    bar->setInterval(50);
    EXPECT_EQ(bar->Interval(), 1000);
    struct Case { std::uint16_t interval; std::int16_t ticks; std::int16_t rest; };
    // The tick count is the interval in seconds, rounded with halves going up, and the rest is the
    // remainder of a division by 1000. So 1499 gives 1 and 499, 2500 gives 3 and 500, and 65535,
    // the largest value the type holds, gives 66 and 535. The timer itself keeps ticking once a
    // second.
    for (const Case c : {Case{1499, 1, 499}, Case{1500, 2, 500}, Case{2500, 3, 500}, Case{65535, 66, 535}}) {
        bar->setInterval(c.interval);
        EXPECT_EQ(bar->TicksLeft(), c.ticks) << c.interval;
        EXPECT_EQ(bar->TicksPerRun(), c.ticks) << c.interval;
        EXPECT_EQ(bar->IntervalRest(), c.rest) << c.interval;
        EXPECT_EQ(bar->ClockTimer->interval(), 1000);
    }
    bar->setInterval(250);
    EXPECT_EQ(bar->ClockTimer->interval(), 250);
}

TEST_F(StatusLineTest, CountingTickRunsTheEventEveryThirdSecond)
{
    int runs = 0;
    bar->OnTimerRun = [&](QObject* sender) {
        EXPECT_EQ(sender, bar);
        ++runs;
    };
    bar->setInterval(2500);
    std::vector<int> seen;
    // An interval of 2500 means three ticks a run, so the event comes on the third and sixth of
    // the seven ticks. The real timer cannot add runs, as no event loop turns meanwhile.
    for (int i = 0; i < 7; ++i) {
        tick();
        seen.push_back(runs);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 1, 2, 2}));

    bar->setInterval(1000);
    tick();
    EXPECT_EQ(runs, 3);  // plain tick: every time
}

TEST_F(StatusLineTest, ErrorOfTheTimerEventDoesNotStopTheClock)
{
    bar->OnTimerRun = [](QObject*) { throw std::runtime_error("boom"); };
    ScriptedDialogs dialogs;
    tick();
    tick();
    // The message appears once for each tick, so the failing event is still called on the second
    // one. The text gains a full stop.
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("boom."), QStringLiteral("boom.")}));
    EXPECT_TRUE(bar->ClockTimer->isActive());
}

TEST_F(StatusLineTest, CaptionAndHints)
{
    bar->setCaption(QStringLiteral("Clear editor"));
    // A caption set directly gains a leading space, while a hint arriving through the router is
    // shown unchanged.
    EXPECT_EQ(bar->Caption(), QStringLiteral(" Clear editor"));
    platform::HintRouter::instance().setCurrentHint(QStringLiteral("Exit the program"));
    EXPECT_EQ(bar->Caption(), QStringLiteral("Exit the program"));
}

TEST_F(StatusLineTest, MarginsMoveTheBoxesOnlyAtTheNextClockUpdate)
{
    const QRect before = bar->ClockPanel->geometry();
    bar->setSpace(20);
    bar->setHorizMargin(10);
    EXPECT_EQ(bar->ClockPanel->geometry(), before);
    // The setters leave a mark that the next tick works off. For a clock 116 wide, the tick would
    // put it at 562 - 10 - 116 = 436 and make the hint box 436 - 20 - 10 = 406 wide.
    EXPECT_TRUE(bar->ClockWidthDirty());
    tick();
    EXPECT_FALSE(bar->ClockWidthDirty());
    EXPECT_EQ(bar->ClockPanel->x() + bar->ClockPanel->width(), 562 - 10);
    EXPECT_EQ(bar->HintPanel->x(), 10);
    EXPECT_EQ(bar->HintPanel->width(), bar->ClockPanel->x() - 20 - 10);
}

TEST_F(StatusLineTest, ColourPropertiesRecolourOnlyOnAChange)
{
    bar->setiForeColor(clSilver);  // equal to the stored value: the bar keeps navy
    EXPECT_EQ(bar->ProgressBar->ForeColor(), clNavy);
    bar->setiForeColor(clBlue);
    EXPECT_EQ(bar->ProgressBar->ForeColor(), clBlue);
    bar->setiBackColor(clWhite);
    EXPECT_EQ(bar->ProgressBar->BackColor(), clWhite);
}

TEST_F(StatusLineTest, ProgressIsSetToAPositionWithinTheRange)
{
    bar->ShowProgress(0, 1000, true);
    // The steps go down as well as up because the position is absolute, unlike the amounts given
    // to AddProgress. The last two show the limits at either end.
    const struct {
        std::int32_t position;
        qint64 shown;
    } cases[] = {{200, 200}, {610, 610}, {100, 100}, {1000, 1000}, {1200, 1000}, {-5, 0}};
    for (const auto& c : cases) {
        bar->SetProgress(c.position);
        EXPECT_EQ(bar->ProgressBar->Progress(), c.shown) << c.position;
    }
}

TEST_F(StatusLineTest, AHintShortenedByTheProgressBoxEndsInAnEllipsis)
{
    // The box must look like a twin box showing the hint cut after a whole character, close to
    // the last one that leaves room for "…", followed by "…".
    bar->ShowProgress(0, 1000, true);
    // Bevels, alignment, font and geometry must match the hint box, as the two are compared pixel
    // by pixel.
    platform::TPanel twin(&owner);
    twin.setBevelInner(platform::bvNone);
    twin.setBevelOuter(platform::bvLowered);
    twin.setAlignment(taLeftJustify);
    twin.setFont(bar->HintPanel->font());
    twin.setGeometry(bar->HintPanel->geometry());
    const int room = twin.width() - 2;   // inside the 1-pixel bevel
    const QFontMetrics metrics(twin.font());
    // Long enough for the box in whatever font it has.
    QString hint = QStringLiteral("Double click file to edit or view / Right mouse button for file options");
    while (metrics.horizontalAdvance(hint) <= room)
        hint += QStringLiteral(" / more options");
    platform::HintRouter::instance().setCurrentHint(hint);
    const QImage shown = bar->HintPanel->grab().toImage();
    ASSERT_GT(metrics.horizontalAdvance(hint), room) << "the hint must be too long for the box";
    qsizetype fits = hint.size();
    // Finds the longest cut that still fits together with the ellipsis.
    while (fits > 0 && metrics.horizontalAdvance(hint.left(fits) + QStringLiteral("…")) > room)
        --fits;
    qsizetype matched = -1;
    // Tries that cut and up to three shorter ones, for example 40, 39, 38 and 37 characters, so
    // the box may cut slightly earlier than the measurement here.
    for (qsizetype keep = fits; keep > fits - 4 && matched < 0; --keep) {
        twin.setCaption(hint.left(keep) + QStringLiteral("…"));
        if (twin.grab().toImage() == shown)
            matched = keep;
    }
    EXPECT_GE(matched, 0) << "no cut of \"" << qPrintable(hint.left(fits)) << "\" with an ellipsis is shown";
    twin.setCaption(hint);
    EXPECT_NE(shown, twin.grab().toImage()) << "not merely cut off";
}
