/*
 * Paints a stored image centred in the widget, passes double clicks on to OnDblClick and opens the
 * popup menu, if one is set, at the requested position.
 */
#include "platform/ui/Image.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

QRect TImage::pictureRect() const
{
    const QSize size = picture_.size();
    // The offset turns negative for an oversized picture: 300 pixels in a 200-pixel pane start at
    // -50, hiding 50 on either side.
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(pictureRect().topLeft(), picture_);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    fire(OnDblClick, this);
}

void TImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (popup_)
        popup_->popup(event->globalPos());
}

} // namespace platform
