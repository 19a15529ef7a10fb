#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

namespace platform {

// Disables every enabled, visible top-level window of the application (but one, if given) for
// its lifetime; on every path it enables them again and reactivates the window that was active.
class WindowDisabler {
public:
    explicit WindowDisabler(const QWidget* except = nullptr);
    ~WindowDisabler();
    WindowDisabler(const WindowDisabler&) = delete;
    WindowDisabler& operator=(const WindowDisabler&) = delete;

private:
    QPointer<QWidget> active_;
    QList<QPointer<QWidget>> disabled_;
};

} // namespace platform
