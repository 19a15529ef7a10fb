/*
 * Draws a captioned, bevelled panel, and lets it act as a label, a container or a button. Painting
 * works from the outside in: each frame shrinks one shared rectangle, and the caption gets what is
 * left. frameExtent adds up the same widths, and changed passes the sum to a DockLayout as
 * margins, so docked children start where the frames end. The role from accessibleRole decides
 * both what PanelAccessible reports and whether keys click; mouse, keyboard and assistive
 * technology all end in the clicked signal.
 */
#include "platform/ui/Panel.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/DockLayout.h"
#include "platform/ui/Hints.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace platform {
namespace {

// Draws width nested frames: top and left edges in topColor, bottom and right in bottomColor.
void frame3D(QPainter& painter, QRect& rect, const QColor& topColor, const QColor& bottomColor,
             int width)
{
    // rect belongs to the caller and moves in by one pixel on every side per round, so the next
    // frame starts inside this one. The bottom colour is drawn last and therefore owns the top
    // right and bottom left corner pixels. A width of 0 draws nothing and leaves rect alone.
    for (int i = 0; i < width; ++i) {
        painter.setPen(topColor);
        painter.drawLine(rect.left(), rect.bottom(), rect.left(), rect.top());
        painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        painter.setPen(bottomColor);
        painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        painter.drawLine(rect.right(), rect.bottom(), rect.left(), rect.bottom());
        rect.adjust(1, 1, -1, -1);
    }
}

// A panel as assistive technology sees it: named by its caption, described by its hint.
class PanelAccessible final : public QAccessibleWidget {
public:
    explicit PanelAccessible(TPanel* panel) : QAccessibleWidget(panel, panel->accessibleRole()) {}

    // Asked afresh each time, because the role given to the base class at construction would go
    // stale when the caption or the set role changes.
    QAccessible::Role role() const override { return panel()->accessibleRole(); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A name set on the widget wins over the caption; the description below follows the
            // same order, with the long hint as its fallback.
            if (!panel()->accessibleName().isEmpty())
                return panel()->accessibleName();
            return panel()->Caption().trimmed();
        case QAccessible::Description:
            if (!panel()->accessibleDescription().isEmpty())
                return panel()->accessibleDescription();
            return longHint(hint(panel()));
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        // The press action is offered under the same condition that doAction tests, so an action
        // listed here is also carried out there.
        if (role() == QAccessible::Button)
            return {pressAction()};
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (role() == QAccessible::Button && action == pressAction())
            emit panel()->clicked();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TPanel* panel() const { return static_cast<TPanel*>(widget()); }
};

QAccessibleInterface* panelAccessible(const QString&, QObject* object)
{
    // The cast also accepts classes derived from TPanel, which thus share this interface unless
    // they get their own.
    if (auto* panel = qobject_cast<TPanel*>(object))
        return new PanelAccessible(panel);
    return nullptr;
}

} // namespace

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&panelAccessible);
        return true;
    }();
    (void)factoryInstalled;
    // paintEvent covers the whole panel with its own colour, so a background filled by Qt
    // beforehand would be wasted.
    setAutoFillBackground(false);
}

QAccessible::Role TPanel::accessibleRole() const
{
    // NoRole stands for "not set": the caption then decides, and the role can change with each
    // setCaption.
    if (role_ != QAccessible::NoRole)
        return role_;
    return caption_.isEmpty() ? QAccessible::Pane : QAccessible::StaticText;
}

// These four can alter the frame's width, so they go through changed to renew the margins;
// alignment, colour and eliding below need a repaint only.
void TPanel::setBevelInner(TBevelCut value) { if (value != bevelInner_) { bevelInner_ = value; changed(); } }
void TPanel::setBevelOuter(TBevelCut value) { if (value != bevelOuter_) { bevelOuter_ = value; changed(); } }
void TPanel::setBevelWidth(int value) { if (value != bevelWidth_) { bevelWidth_ = value; changed(); } }
void TPanel::setBorderWidth(int value) { if (value != borderWidth_) { borderWidth_ = value; changed(); } }
void TPanel::setCaption(const QString& value)
{
    if (value == caption_)
        return;
    // Comes before the announcement, so that a name read in answer to it is the new caption.
    caption_ = value;
    update();
    if (announceCaption_)
        announceName(this);
}

void TPanel::setAlignment(TAlignment value) { if (value != alignment_) { alignment_ = value; update(); } }
void TPanel::setColor(TColor value) { if (value != color_) { color_ = value; update(); } }
void TPanel::setElideCaption(bool value) { if (value != elideCaption_) { elideCaption_ = value; update(); } }

int TPanel::frameExtent() const
{
    // A bevel counts only when it is drawn. With both bevels on, a bevel width of 1 and a border
    // of 2, the extent is 1 + 2 + 1 = 4; with the outer bevel alone it is 3.
    int extent = borderWidth_;
    if (bevelOuter_ != bvNone)
        extent += bevelWidth_;
    if (bevelInner_ != bvNone)
        extent += bevelWidth_;
    return extent;
}

void TPanel::changed()
{
    // Only a DockLayout is given the extent as margins; a panel with another layout, or none, is
    // just repainted.
    if (auto* dock = qobject_cast<DockLayout*>(layout())) {
        const int e = frameExtent();
        dock->setContentsMargins(e, e, e, e);
    }
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor face = toQColor(color_);
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // Must shrink by exactly frameExtent on each side, or docked children would overlap the frames
    // or leave a gap. With an extent of 4, a panel of 100 by 30 leaves 92 by 22 for the caption.
    QRect rect = this->rect();
    if (bevelOuter_ != bvNone)
        frame3D(painter, rect, bevelOuter_ == bvLowered ? shadow : light,
                bevelOuter_ == bvLowered ? light : shadow, bevelWidth_);
    // The border is a frame in the face colour on all sides: invisible in itself, it sets the
    // inner bevel apart from the outer one.
    frame3D(painter, rect, face, face, borderWidth_);
    if (bevelInner_ != bvNone)
        frame3D(painter, rect, bevelInner_ == bvLowered ? shadow : light,
                bevelInner_ == bvLowered ? light : shadow, bevelWidth_);
    painter.fillRect(rect, face);
    if (caption_.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int horizontal = alignment_ == taLeftJustify ? Qt::AlignLeft
                         : alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignHCenter;
    // Measured after setFont and against the shrunken rect, so the text is shortened to the room
    // inside the bevels in the font it is drawn with.
    const QString text = elideCaption_ ? painter.fontMetrics().elidedText(caption_, Qt::ElideRight, rect.width())
                                       : caption_;
    painter.drawText(rect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect.adjusted(2, 2, -2, -2);
        focus.backgroundColor = face;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // dragging off the panel before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TPanel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    // Keys with a modifier, and keys on a panel that is no button, go on to the base class, so
    // shortcuts such as Ctrl+Space are not swallowed.
    if (accessibleRole() == QAccessible::Button && press && event->modifiers() == Qt::NoModifier) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace platform
