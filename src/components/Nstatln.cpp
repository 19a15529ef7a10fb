/*
 * Builds a status line of three boxes, hint, progress and clock, and keeps them arranged from the
 * right edge inwards. One timer drives both the clock and the owner's periodic OnTimerRun event.
 * Each tick refreshes the clock text, re-measures the clock box if a setter or font change marked
 * its width as stale, and rearranges the boxes. Hints arrive through the application-wide
 * HintRouter, where the object is registered from the end of its constructor until its destructor.
 */
#include "components/Nstatln.h"
#include "platform/ui/Application.h"
#include "platform/os/ClockFormat.h"
#include "platform/ui/DockLayout.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/Hints.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QTimer>

// Makes the boxes from right to left, because each takes its place from the one before: the
// progress box from the clock, the hint box from the progress box. The listener is set last, when
// the hint box it writes to exists.
TNStatusLine::TNStatusLine(QWidget* owner) : TPanel(owner)
{
    resize(owner ? owner->width() : 0, 25);
    platform::dock(this, platform::Align::Bottom);
    setBevelOuter(platform::bvRaised);
    setBevelInner(platform::bvNone);
    setBevelWidth(1);
    setBorderWidth(0);
    setFont(platform::font(platform::Face::SansSerif, 11));
    setAccessibleRole(QAccessible::StatusBar);
    setAccessibleName(QStringLiteral("Status line"));

    const int boxHeight = height() - 2 * vertMargin_;
    ClockPanel = makeBox(taCenter);
    ClockPanel->setCaption(clockText(QDateTime::currentDateTime()));
    ClockPanel->setGeometry(width() - horizMargin_ - 116, vertMargin_, 116, boxHeight);

    ProgressPanel = makeBox(taCenter);
    // Starts with no width; ShowProgress gives it one when it is needed.
    ProgressPanel->setGeometry(ClockPanel->x() - space_, vertMargin_, 0, boxHeight);
    ProgressPanel->hide();
    ProgressPanel->setAccessibleName(QStringLiteral("Progress"));

    HintPanel = makeBox(taLeftJustify);
    HintPanel->setElideCaption(true);   // shortened by the progress box, a hint ends in "…"
    HintPanel->setGeometry(horizMargin_, vertMargin_, ProgressPanel->x() - space_ - horizMargin_, boxHeight);

    ProgressBar = new platform::TGauge(ProgressPanel);
    platform::dock(ProgressBar, platform::Align::Client);
    ProgressBar->setBorder(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setProgress(0);
    ProgressBar->setForeColor(clNavy);
    ProgressBar->setBackColor(clSilver);
    ProgressBar->hide();
    // Each box is read as a label named by its text.
    HintPanel->setAccessibleRole(QAccessible::StaticText);
    HintPanel->setAccessibleDescription(QStringLiteral("Hint"));
    ClockPanel->setAccessibleRole(QAccessible::StaticText);
    ClockPanel->setAccessibleDescription(QStringLiteral("Date and time"));
    // Every second a name change would go to every client; like a panel's clock, it is read
    // when the reader visits it.
    ClockPanel->setAnnounceCaption(false);

    ClockTimer = new QTimer(this);
    ClockTimer->setInterval(1000);
    // The mode is looked up at each tick, so setInterval can switch between direct and counted
    // ticks without connecting again.
    connect(ClockTimer, &QTimer::timeout, this, [this] { counting_ ? CountingTick() : PlainTick(); });
    ClockTimer->start();

    platform::HintRouter::instance().setListener(this, [this](const QString& hint) {
        HintPanel->setCaption(hint);
    });
}

TNStatusLine::~TNStatusLine()
{
    // The listener captures this object and writes to its hint box, so it has to be gone before
    // either is destroyed.
    platform::HintRouter::instance().clearListener(this);
    ClockTimer->stop();
}

// The box is a child of the status line, which deletes it.
platform::TPanel* TNStatusLine::makeBox(TAlignment alignment)
{
    auto* box = new platform::TPanel(this);
    box->setBevelInner(platform::bvNone);
    box->setBevelOuter(platform::bvLowered);
    box->setBevelWidth(1);
    box->setAlignment(alignment);
    return box;
}

// Only records the value. The boxes move at the next clock tick or resize, when ArrangePanels
// runs; the same holds for the two margins below.
void TNStatusLine::setSpace(std::int16_t value)
{
    if (value == space_)
        return;
    space_ = value;
    clockWidthDirty_ = true;
}

void TNStatusLine::setVertMargin(std::int16_t value)
{
    if (value == vertMargin_)
        return;
    vertMargin_ = value;
    update();
    clockWidthDirty_ = true;
}

void TNStatusLine::setHorizMargin(std::int16_t value)
{
    if (value == horizMargin_)
        return;
    horizMargin_ = value;
    clockWidthDirty_ = true;
}

// Shows its effect at once, because UpdateClock also measures and arranges. The width must be
// marked first, or the box would keep the size of the old text.
void TNStatusLine::setShowDate(bool value)
{
    showDate_ = value;
    clockWidthDirty_ = true;
    UpdateClock();
}

void TNStatusLine::setShowTime(bool value)
{
    showTime_ = value;
    clockWidthDirty_ = true;
    UpdateClock();
}

void TNStatusLine::setiForeColor(TColor value)
{
    if (value == foreColor_)
        return;
    foreColor_ = value;
    ProgressBar->setForeColor(value);
}

void TNStatusLine::setiBackColor(TColor value)
{
    if (value == backColor_)
        return;
    backColor_ = value;
    ProgressBar->setBackColor(value);
}

// Returns the text as the box shows it, so one set through setCaption includes the leading space.
QString TNStatusLine::Caption() const
{
    return HintPanel->Caption();
}

void TNStatusLine::setCaption(const QString& text)
{
    HintPanel->setCaption(QLatin1Char(' ') + text);
}

// Sets the period of OnTimerRun in milliseconds; values under 100 are ignored. Up to 1000 the
// timer itself runs at that period. Longer periods keep a one-second timer, so that the clock goes
// on moving, and count ticks instead.
void TNStatusLine::setInterval(std::uint16_t value)
{
    if (value == interval_ || value < 100)
        return;
    ClockTimer->stop();
    interval_ = value;
    if (value <= 1000) {
        counting_ = false;
        ClockTimer->setInterval(value);
    } else {
        counting_ = true;
        ClockTimer->setInterval(1000);
        // Rounds to whole seconds, halves up: 2499 gives 2 ticks, 2500 gives 3. The largest 16-bit
        // value, 65535, gives 66.
        ticksLeft_ = static_cast<std::int16_t>(value / 1000 + (value % 1000 >= 500 ? 1 : 0));
        intervalRest_ = static_cast<std::int16_t>(value % 1000);
        ticksPerRun_ = ticksLeft_;
    }
    ClockTimer->start();
}

void TNStatusLine::RunTimerEvent()
{
    // An error of the handler goes to the standard error report; the clock goes on.
    platform::guarded([this] { fire(OnTimerRun, this); });
}

void TNStatusLine::PlainTick()
{
    UpdateClock();
    RunTimerEvent();
}

void TNStatusLine::CountingTick()
{
    UpdateClock();
    if (ticksLeft_ == 1) {
        RunTimerEvent();
        // Reloaded after the handler has run, so a new long period that the handler sets through
        // setInterval is the one counted next.
        ticksLeft_ = ticksPerRun_;
    } else {
        --ticksLeft_;
    }
}

// Empty when both parts are switched off; UpdateClock then shrinks the box to no width.
QString TNStatusLine::clockText(const QDateTime& now) const
{
    if (showDate_ && showTime_)
        return platform::shortDateText(now) + QLatin1Char(' ') + platform::longTimeText(now);
    if (showDate_)
        return platform::shortDateText(now);
    if (showTime_)
        return platform::longTimeText(now);
    return {};
}

void TNStatusLine::UpdateClock()
{
    const QString text = clockText(QDateTime::currentDateTime());
    ClockPanel->setCaption(text);
    // Measured only when marked, so the boxes do not shift as the digits change from second to
    // second. Anything that alters the length or font of the text has to set the flag. The two
    // spaces on each side leave room around the text.
    if (clockWidthDirty_) {
        const bool shown = showDate_ || showTime_;
        const QString padded = QStringLiteral("  ") + text + QStringLiteral("  ");
        ClockPanel->resize(shown ? QFontMetrics(font()).horizontalAdvance(padded) : 0, ClockPanel->height());
        clockWidthDirty_ = false;
    }
    ArrangePanels();
}

// Works from the current widths of the clock and progress boxes, so those must be set before the
// call. With a width of 600, margins and space of 2 and a clock of 116, the clock starts at 482
// and the hint is 478 wide; a progress box of 100 starts at 380 and leaves the hint 376.
void TNStatusLine::ArrangePanels()
{
    const int w = width();
    const int h = height() - 2 * vertMargin_;
    ClockPanel->setGeometry(w - horizMargin_ - ClockPanel->width(), vertMargin_, ClockPanel->width(), h);
    // isHidden() tells whether the box itself was hidden. isVisible() would also be false while
    // the window is not yet shown, and the box would then be left out of the layout.
    if (!ProgressPanel->isHidden())
        ProgressPanel->setGeometry(w - space_ - horizMargin_ - ClockPanel->width() - ProgressPanel->width(),
                                   vertMargin_, ProgressPanel->width(), h);
    int hintWidth = w - 2 * horizMargin_;
    if (!ProgressPanel->isHidden())
        hintWidth = ProgressPanel->x() - space_ - horizMargin_;
    else if (ClockPanel->width() > 0)
        hintWidth = ClockPanel->x() - space_ - horizMargin_;
    HintPanel->setGeometry(horizMargin_, vertMargin_, hintWidth, h);
}

void TNStatusLine::ShowProgress(std::int32_t minimum, std::int32_t maximum, bool visible)
{
    ProgressBar->setRange(minimum, maximum);
    ProgressBar->setProgress(0);
    ProgressPanel->setVisible(visible);
    ProgressBar->setVisible(visible);
    // Visibility and width are both set before arranging, which reads them to decide how much room
    // the hint keeps.
    ProgressPanel->resize(visible ? 100 : 0, ProgressPanel->height());
    ArrangePanels();
    // Paints at once instead of waiting for the event loop, which a caller about to start long
    // work may not reach for some time.
    repaint();
}

void TNStatusLine::AddProgress(std::int16_t delta)
{
    ProgressBar->AddProgress(delta);
}

void TNStatusLine::SetProgress(std::int32_t position)
{
    ProgressBar->setProgress(position);
}

void TNStatusLine::resizeEvent(QResizeEvent* event)
{
    TPanel::resizeEvent(event);
    ArrangePanels();
}

void TNStatusLine::changeEvent(QEvent* event)
{
    // Only marks the width, as setFont in the constructor can bring this event before the boxes
    // exist. The next clock update measures with the new font.
    if (event->type() == QEvent::FontChange)
        clockWidthDirty_ = true;
    TPanel::changeEvent(event);
}
