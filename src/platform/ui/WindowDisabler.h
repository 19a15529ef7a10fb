#pragma once
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// Disables every enabled, visible top-level window of the application (but one, if given) for
// its lifetime; on every path it enables them again and reactivates the window that was active.
// A disabled window takes no input, and that includes the window manager's close request.
// Menus of those windows whose entries (in a menu bar or a parent menu) were disabled stay
// disabled: Qt enables a menu's entry with the menu when the window is enabled again.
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
    QList<QPointer<QMenu>> disabledMenus_;
    CloseBlocker closeBlocker_;
};

} // namespace platform
