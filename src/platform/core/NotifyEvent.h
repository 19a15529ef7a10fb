#pragma once
#include <functional>

class QObject;

// A notification event: called with the sender only when set. Inside a widget, call it as
// ::raise(event, this), since QWidget::raise hides it.
using TNotifyEvent = std::function<void(QObject* sender)>;

inline void raise(const TNotifyEvent& event, QObject* sender)
{
    if (event)
        event(sender);
}
