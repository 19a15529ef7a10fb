/*
 * Disables the visible, enabled top-level windows except one for as long as the object lives, and
 * restores them on destruction. Meanwhile its event filter refuses the user's attempts to close
 * them and, if a handler was given, hands it the window concerned. The constructor records what it
 * changed, windows as well as menus, and the destructor undoes just that.
 */
#include "platform/ui/WindowDisabler.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace platform {

bool WindowDisabler::CloseBlocker::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Q, which the disabled windows' shortcuts cannot take, is a close request as well.
    if (event->type() == QEvent::KeyPress && onCloseRequest) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = widget ? widget->window() : nullptr;
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q) && window
            && windows.contains(window)) {
            QPointer<QWidget> target = window;
            // Runs once control is back in the event loop. With this as context the call is
            // dropped if the blocker is destroyed first, and target turns null if the window is.
            QTimer::singleShot(0, this, [this, target] {
                if (target && onCloseRequest)
                    onCloseRequest(target);
            });
            return true;
        }
    }
    // The application's filter sees the events of every object: only those of the disabled
    // windows themselves are taken.
    if (event->type() == QEvent::Close && event->spontaneous() && windows.contains(qobject_cast<QWidget*>(watched))) {
        // Only spontaneous closes, those coming from the window system, get here; a close() called
        // by the program goes through.
        event->ignore();
        if (onCloseRequest) {
            // Not from inside the event's delivery: the handler may ask the user.
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            QTimer::singleShot(0, this, [this, window] {
                if (window && onCloseRequest)
                    onCloseRequest(window);
            });
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

WindowDisabler::WindowDisabler(const QWidget* except, std::function<void(QWidget*)> onCloseRequest)
    : active_(QApplication::activeWindow())
{
    closeBlocker_.onCloseRequest = std::move(onCloseRequest);
    // Needed for Ctrl+Q, whose key press goes to whichever object has the focus. Without a handler
    // the filter on each window is enough to refuse closes.
    if (closeBlocker_.onCloseRequest)
        qApp->installEventFilter(&closeBlocker_);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows already disabled are left out, so with two disablers nested the inner one does
        // not enable what the outer one disabled.
        if (window != except && window->isVisible() && window->isEnabled()) {
            // Must be noted before setEnabled(false), which disables the menus' actions along with
            // the window and hides which were off already.
            for (QMenu* menu : window->findChildren<QMenu*>()) {
                if (!menu->menuAction()->isEnabled())
                    disabledMenus_.append(menu);
            }
            window->setEnabled(false);
            window->installEventFilter(&closeBlocker_);
            disabled_.append(window);
            closeBlocker_.windows.append(window);
        }
    }
}

WindowDisabler::~WindowDisabler()
{
    qApp->removeEventFilter(&closeBlocker_);
    for (const QPointer<QWidget>& window : disabled_) {
        if (window) {
            window->removeEventFilter(&closeBlocker_);
            window->setEnabled(true);
        }
    }
    // Enabling a window enables its menus' actions too, so those that were off before are switched
    // off again afterwards.
    for (const QPointer<QMenu>& menu : disabledMenus_) {
        if (menu)
            menu->menuAction()->setEnabled(false);
    }
    // Comes after the enabling, since a disabled window cannot take keyboard input.
    if (active_) {
        active_->activateWindow();
        QApplication::setActiveWindow(active_);
    }
}

} // namespace platform
