/*
 * Lays out docked children by cutting strips off the edges of a shrinking free rectangle. dock
 * finds or creates the parent's DockLayout and appends the widget with its alignment; Qt calls
 * setGeometry when the parent is resized, and the strips are taken in one pass per alignment. A
 * band's height and a column's width are read from the widget itself each time, so resizing the
 * widget changes its strip at the next layout.
 */
#include "platform/ui/DockLayout.h"
#include "platform/ui/Panel.h"

#include <QWidget>

namespace platform {

DockLayout::DockLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

DockLayout::~DockLayout()
{
    // The layout owns its items, but a QWidgetItem does not own its widget.
    for (const Entry& entry : entries_)
        delete entry.item;
}

void DockLayout::addWidget(QWidget* widget, Align placement)
{
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), placement});
    invalidate();
}

void DockLayout::addItem(QLayoutItem* item)
{
    entries_.append({item, Align::Client});
}

QLayoutItem* DockLayout::itemAt(int index) const
{
    return index >= 0 && index < entries_.size() ? entries_.at(index).item : nullptr;
}

QLayoutItem* DockLayout::takeAt(int index)
{
    if (index < 0 || index >= entries_.size())
        return nullptr;
    return entries_.takeAt(index).item;
}

int DockLayout::count() const
{
    return static_cast<int>(entries_.size());
}

QSize DockLayout::sizeHint() const
{
    return minimumSize();
}

QSize DockLayout::minimumSize() const
{
    return {0, 0};
}

void DockLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QRect free = contentsRect();
    auto visible = [](const Entry& e) {
        // Unlike isVisible, isHidden does not depend on the parent being shown, so children get
        // their places before the window appears.
        QWidget* w = e.item->widget();
        return w && !w->isHidden();
    };
    // In an area 100 high, a top band of 20 leaves y 20 to 99; a bottom band of 10 then sits at 90
    // and leaves 20 to 89. bottom() and right() are the last pixel inside, hence the + 1 below.
    // Several client children would all get the same rectangle.
    for (Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (const Entry& entry : entries_) {
            if (entry.align != pass || !visible(entry))
                continue;
            QWidget* w = entry.item->widget();
            switch (pass) {
            case Align::Top:
                w->setGeometry(free.left(), free.top(), free.width(), w->height());
                free.setTop(free.top() + w->height());
                break;
            case Align::Bottom:
                w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
                free.setBottom(free.bottom() - w->height());
                break;
            case Align::Left:
                w->setGeometry(free.left(), free.top(), w->width(), free.height());
                free.setLeft(free.left() + w->width());
                break;
            case Align::Right:
                w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
                free.setRight(free.right() - w->width());
                break;
            case Align::Client:
                w->setGeometry(free);
                break;
            case Align::None:
                break;
            }
        }
    }
}

void dock(QWidget* widget, Align placement)
{
    QWidget* parent = widget->parentWidget();
    auto* layout = qobject_cast<DockLayout*>(parent->layout());
    if (!layout) {
        layout = new DockLayout(parent);
        if (auto* panel = qobject_cast<TPanel*>(parent)) {
            const int e = panel->frameExtent();
            layout->setContentsMargins(e, e, e, e);
        }
    }
    layout->addWidget(widget, placement);
}

} // namespace platform
