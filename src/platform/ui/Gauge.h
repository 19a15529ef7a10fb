#pragma once
#include "platform/ui/Colors.h"

#include <QWidget>

namespace platform {

// A horizontal progress gauge: a bar over a background with the percentage
// written in it. The position always lies within the range.
class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    qint64 MinValue() const { return min_; }
    qint64 MaxValue() const { return max_; }
    void setRange(qint64 minValue, qint64 maxValue);
    qint64 Progress() const { return progress_; }
    void setProgress(qint64 value);
    void AddProgress(qint64 delta) { setProgress(progress_ + delta); }
    int PercentDone() const;

    TColor ForeColor() const { return fore_; }
    void setForeColor(TColor value);
    TColor BackColor() const { return back_; }
    void setBackColor(TColor value);
    bool Border() const { return border_; }
    void setBorder(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 min_ = 0;
    qint64 max_ = 100;
    qint64 progress_ = 0;
    TColor fore_ = clBlack;
    TColor back_ = clWhite;
    bool border_ = true;
};

} // namespace platform
