/*
 * Paints a picture centred in its pane and tells assistive technology its name and size. The
 * stored picture drives it all: pictureRect derives the drawing position from it at each paint,
 * and accessibleText builds the spoken name from it on demand, so neither can go stale. Qt reaches
 * that text through a factory registered by the first pane built, which wraps a TImage in an
 * ImageAccessible.
 */
#include "platform/ui/Image.h"
#include "platform/ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPen>

namespace platform {
namespace {

// The pane as assistive technology sees it: an image named by its file and size.
class ImageAccessible final : public QAccessibleWidget {
public:
    explicit ImageAccessible(TImage* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return image()->accessibleText();
        return QAccessibleWidget::text(t);
    }

private:
    TImage* image() const { return static_cast<TImage*>(widget()); }
};

QAccessibleInterface* imageAccessible(const QString&, QObject* object)
{
    if (auto* image = qobject_cast<TImage*>(object))
        return new ImageAccessible(image);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&imageAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

void TImage::setPicture(const QImage& picture)
{
    // Stored before the announcement, so a name read in answer to it already describes the new
    // picture.
    picture_ = picture;
    update();
    announceName(this);
}

QString TImage::accessibleText() const
{
    if (picture_.isNull())
        return QStringLiteral("No picture");
    const QString size = QStringLiteral("%1 × %2").arg(picture_.width()).arg(picture_.height());
    // Joined with + rather than arg(), so a "%1" in a file name stays as it is.
    return pictureName_.isEmpty() ? size : pictureName_ + QStringLiteral(", ") + size;
}

QRect TImage::pictureRect() const
{
    const QSize size = picture_.size();
    // A picture 300 wide in a pane 200 wide starts at x = -50, which cuts 50 pixels from each
    // side. Halves round toward zero: 103 in 100 starts at -1 and loses 1 on the left, 2 on the
    // right.
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!picture_.isNull())
        painter.drawImage(pictureRect().topLeft(), picture_);
    if (hasFocus()) {
        // A frame along the pane's edge, over nothing of the picture but its border: the
        // style's own focus mark would tint the whole pane.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the line, so insetting by 1 keeps the whole stroke
        // inside the pane.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void TImage::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TImage::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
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
