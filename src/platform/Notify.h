#pragma once
#include <functional>

class QObject;

// A notification event: called with the sender only when set.
using TNotifyEvent = std::function<void(QObject* sender)>;

inline void raise(const TNotifyEvent& event, QObject* sender)
{
    if (event)
        event(sender);
}
