/*
 * Sends synthetic mouse events straight to a widget, and builds clicks and double clicks on a row
 * of an item view from them.
 */
#pragma once
#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>

// Mouse input as the window system delivers it, for offscreen item views.
inline void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // The held buttons describe the state after the event, so a release reports none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void clickRow(QAbstractItemView& view, int row)
{
    // visualRect is in viewport coordinates, so the events go to the viewport.
    const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
    sendMouse(view.viewport(), QEvent::MouseButtonPress, at);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, at);
}

inline void doubleClickRow(QAbstractItemView& view, int row)
{
    // Taken before the first click, so both clicks hit the same point even if the view moves its
    // rows.
    const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
    clickRow(view, row);
    sendMouse(view.viewport(), QEvent::MouseButtonDblClick, at);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, at);
}
