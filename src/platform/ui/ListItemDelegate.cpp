#include "platform/ui/ListItemDelegate.h"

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
    indented.rect.setLeft(option.rect.left() + index.data(IndentRole).toInt() * indentPerLevel);
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + index.data(IndentRole).toInt() * indentPerLevel, itemHeight_};
}

} // namespace platform
