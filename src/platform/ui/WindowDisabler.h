#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// Disables every enabled, visible top-level window of the application (but one, if given) for
// its lifetime; on every path it enables them again and reactivates the window that was active.
// A disabled window takes no input, and that includes the window manager's close request.
class WindowDisabler {
public:
    explicit WindowDisabler(const QWidget* except = nullptr);
    ~WindowDisabler();
    WindowDisabler(const WindowDisabler&) = delete;
    WindowDisabler& operator=(const WindowDisabler&) = delete;

private:
    class CloseBlocker : public QObject {
    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    QPointer<QWidget> active_;
    QList<QPointer<QWidget>> disabled_;
    CloseBlocker closeBlocker_;
};

} // namespace platform
