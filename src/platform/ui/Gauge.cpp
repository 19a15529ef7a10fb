/*
 * Keeps a 64-bit position inside a range, paints it as a bar with a percentage and offers it to
 * assistive technology through an object that reads the widget afresh on each query. Position
 * changes all pass through setProgress, which clamps, repaints and announces; setRange runs the
 * old position through it again once the bounds have moved.
 */
#include "platform/ui/Gauge.h"

#include "platform/ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>

namespace platform {
namespace {

// A progress bar for assistive technology: its value is the position within the range.
class GaugeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this answer Qt would not find the value interface, and the numeric getters below
        // would go unused.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QStringLiteral("%1%").arg(gauge()->PercentDone());
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Progress");
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return gauge()->Progress(); }
    // Deliberately empty: the gauge can be read through this interface but not moved.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return gauge()->MaxValue(); }
    QVariant minimumValue() const override { return gauge()->MinValue(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

QAccessibleInterface* gaugeAccessible(const QString&, QObject* object)
{
    if (auto* gauge = qobject_cast<TGauge*>(object))
        return new GaugeAccessible(gauge);
    return nullptr;
}

} // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent)
{
    // The initialiser of a local static runs once, so the factory is installed with the first
    // gauge and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&gaugeAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

void TGauge::setRange(qint64 minValue, qint64 maxValue)
{
    min_ = minValue;
    // A maximum below the minimum collapses the range: setRange(10, 5) gives 10 to 10. std::clamp
    // in setProgress relies on this, as its lower bound must not exceed the upper.
    max_ = std::max(minValue, maxValue);
    // Shrinking 0..100 to 0..50 pulls a position of 80 down to 50. A position that still fits
    // returns early there, so the update below is needed for the bar's changed share.
    setProgress(progress_);
    update();
}

void TGauge::setProgress(qint64 value)
{
    const qint64 clamped = std::clamp(value, min_, max_);
    if (clamped == progress_)
        return;
    progress_ = clamped;
    update();
    announceValue(this, progress_);
}

int TGauge::PercentDone() const
{
    if (max_ == min_)
        return 0;
    // The division drops the fraction: 2 of 3 gives 66, and 999 of 1000 still gives 99.
    return static_cast<int>((progress_ - min_) * 100 / (max_ - min_));
}

void TGauge::setForeColor(TColor value) { fore_ = value; update(); }
void TGauge::setBackColor(TColor value) { back_ = value; update(); }
void TGauge::setBorder(bool value) { border_ = value; update(); }

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect area = rect();
    if (border_) {
        painter.setPen(Qt::black);
        // A one-pixel pen draws the right and bottom edges one pixel beyond the given size, so the
        // rectangle is reduced to stay within the widget.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    painter.fillRect(area, toQColor(back_));
    const double fraction = max_ == min_ ? 0.0 : static_cast<double>(progress_ - min_) / static_cast<double>(max_ - min_);
    QRect bar = area;
    bar.setWidth(static_cast<int>(area.width() * fraction));
    painter.fillRect(bar, toQColor(fore_));
    const QString text = QStringLiteral("%1%").arg(PercentDone());
    // The text shows in the background colour over the bar and in the bar colour elsewhere.
    painter.setPen(toQColor(fore_));
    painter.drawText(area, Qt::AlignCenter, text);
    // Both passes use the same area and alignment, so a digit crossed by the bar's edge lines up
    // and merely changes colour there.
    painter.setClipRect(bar);
    painter.setPen(toQColor(back_));
    painter.drawText(area, Qt::AlignCenter, text);
}

} // namespace platform
