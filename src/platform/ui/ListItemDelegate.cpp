/*
 * Indents list items by a level stored in the model, gives them one common height and shows the
 * full text in a tooltip when it does not fit. The indentation enters both paint and sizeHint, and
 * the two must stay in step because the tooltip decision relies on sizeHint.
 */
#include "platform/ui/ListItemDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace platform {
namespace {
constexpr int indentPerLevel = 8;
}

ListItemDelegate::ListItemDelegate(int itemHeight, QObject* parent)
    : QStyledItemDelegate(parent), itemHeight_(itemHeight)
{
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem indented(option);
    // Only the left edge moves, so level 3 costs the text 24 pixels. An item without the role
    // counts as level 0.
    indented.rect.setLeft(option.rect.left() + index.data(IndentRole).toInt() * indentPerLevel);
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + index.data(IndentRole).toInt() * indentPerLevel, itemHeight_};
}

bool ListItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Cut short when the item needs more room than the viewport leaves right of its start.
    const int room = view->viewport()->width() - option.rect.left();
    // The hint already includes the indentation, so room is counted from the unindented edge. At
    // level 2, a natural width of 190 needs 206 and overflows a room of 200.
    if (sizeHint(option, index).width() <= room) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Given the item's rectangle, Qt hides the tip once the pointer leaves that item.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                       option.rect);
    return true;
}

} // namespace platform
