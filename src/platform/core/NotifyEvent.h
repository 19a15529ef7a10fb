#pragma once
#include <functional>

class QObject;

// A notification event: called with the sender only when set.
using TNotifyEvent = std::function<void(QObject* sender)>;

// Calls event with sender when the event is set.
inline void fire(const TNotifyEvent& event, QObject* sender)
{
    if (event)
        event(sender);
}
