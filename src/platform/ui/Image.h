#pragma once
#include "platform/core/NotifyEvent.h"

#include <QImage>
#include <QWidget>

class QMenu;

namespace platform {

// The picture pane: draws its picture at natural size, centred; a picture larger than the
// pane is cut off evenly on all sides; no scroll bars. Transparent parts show the pane's
// background. A null picture leaves the pane empty.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }
    void setPicture(const QImage& picture);
    // The name of the file the picture comes from, set before the picture; with the size it
    // is what assistive technology reads ("pic.bmp, 640 × 480"), "No picture" while empty.
    void setPictureName(const QString& name) { pictureName_ = name; }
    QString accessibleText() const;
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* PopupMenu() const { return popup_; }
    // Where the picture is drawn, in the pane's coordinates (may reach beyond the pane).
    QRect pictureRect() const;

    TNotifyEvent OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage picture_;
    QString pictureName_;
    QMenu* popup_ = nullptr;
};

} // namespace platform
