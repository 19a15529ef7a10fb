#pragma once
#include <QStyledItemDelegate>

namespace platform {

// Item role holding an item's indentation level (int) for ListItemDelegate.
constexpr int IndentRole = Qt::UserRole + 1;

// Draws list items at a fixed height, each indented by its IndentRole level. A name cut short
// by the list's width ("…") shows whole in a tooltip.
class ListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ListItemDelegate(int itemHeight, QObject* parent = nullptr);

    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height) { itemHeight_ = height; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    int itemHeight_;
};

} // namespace platform
