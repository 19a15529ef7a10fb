#pragma once
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace platform {

// Disables every enabled, visible top-level window of the application (but one, if given) for
// its lifetime; on every path it enables them again and reactivates the window that was active.
// A disabled window takes no input, and that includes the window manager's close request:
// that is refused, and handed to onCloseRequest (once the event has been dealt with) when given,
// as is Ctrl+Q in one of them.
// Menus of those windows whose entries (in a menu bar or a parent menu) were disabled stay
// disabled: Qt enables a menu's entry with the menu when the window is enabled again.
class WindowDisabler {
public:
    explicit WindowDisabler(const QWidget* except = nullptr, std::function<void(QWidget*)> onCloseRequest = {});
    ~WindowDisabler();
    WindowDisabler(const WindowDisabler&) = delete;
    WindowDisabler& operator=(const WindowDisabler&) = delete;

private:
    class CloseBlocker : public QObject {
    public:
        std::function<void(QWidget*)> onCloseRequest;
        QList<QPointer<QWidget>> windows;   // the disabled ones

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    QPointer<QWidget> active_;
    QList<QPointer<QWidget>> disabled_;
    QList<QPointer<QMenu>> disabledMenus_;
    CloseBlocker closeBlocker_;
};

} // namespace platform
