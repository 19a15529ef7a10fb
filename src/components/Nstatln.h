#pragma once
#include "platform/core/NotifyEvent.h"
#include "platform/ui/Panel.h"

#include <cstdint>

class QDateTime;
class QTimer;
namespace platform {
class TGauge;
}

// A bar docked to the bottom of its owner with three sunken boxes: the hint box on the left,
// a progress box (hidden but while a long operation runs) and the clock box on the right.
class TNStatusLine : public platform::TPanel {
    Q_OBJECT
public:
    explicit TNStatusLine(QWidget* owner);
    ~TNStatusLine() override;

    std::int16_t Space() const { return space_; }
    void setSpace(std::int16_t value);
    std::int16_t VertMargin() const { return vertMargin_; }
    void setVertMargin(std::int16_t value);
    std::int16_t HorizMargin() const { return horizMargin_; }
    void setHorizMargin(std::int16_t value);
    std::uint16_t Interval() const { return interval_; }
    void setInterval(std::uint16_t value);
    bool ShowDate() const { return showDate_; }
    void setShowDate(bool value);
    bool ShowTime() const { return showTime_; }
    void setShowTime(bool value);
    TColor iForeColor() const { return foreColor_; }
    void setiForeColor(TColor value);
    TColor iBackColor() const { return backColor_; }
    void setiBackColor(TColor value);
    // The hint box's text; setting it puts one space in front.
    QString Caption() const;
    void setCaption(const QString& text);

    void ShowProgress(std::int32_t minimum, std::int32_t maximum, bool visible);
    void AddProgress(std::int16_t delta);
    // Puts the progress bar at position (kept within its range).
    void SetProgress(std::int32_t position);

    void ArrangePanels();
    void UpdateClock();

    TNotifyEvent OnTimerRun;

    std::int16_t TicksLeft() const { return ticksLeft_; }
    std::int16_t TicksPerRun() const { return ticksPerRun_; }
    std::int16_t IntervalRest() const { return intervalRest_; }
    bool ClockWidthDirty() const { return clockWidthDirty_; }

    platform::TPanel* ClockPanel = nullptr;
    platform::TPanel* ProgressPanel = nullptr;
    platform::TPanel* HintPanel = nullptr;
    platform::TGauge* ProgressBar = nullptr;
    QTimer* ClockTimer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Date and time as ShowDate and ShowTime ask.
    QString clockText(const QDateTime& now) const;
    void PlainTick();
    void CountingTick();
    void RunTimerEvent();
    platform::TPanel* makeBox(TAlignment alignment);

    std::int16_t space_ = 5;
    std::int16_t horizMargin_ = 3;
    std::int16_t vertMargin_ = 3;
    bool showDate_ = true;
    bool showTime_ = true;
    std::uint16_t interval_ = 1000;
    std::int16_t ticksLeft_ = 1;
    std::int16_t ticksPerRun_ = 0;
    std::int16_t intervalRest_ = 0;
    TColor foreColor_ = clSilver;
    TColor backColor_ = clNavy;
    bool clockWidthDirty_ = true;
    bool counting_ = false;
};
