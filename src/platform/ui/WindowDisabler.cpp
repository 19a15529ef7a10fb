#include "platform/ui/WindowDisabler.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace platform {

bool WindowDisabler::CloseBlocker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && event->spontaneous()) {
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
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != except && window->isVisible() && window->isEnabled()) {
            for (QMenu* menu : window->findChildren<QMenu*>()) {
                if (!menu->menuAction()->isEnabled())
                    disabledMenus_.append(menu);
            }
            window->setEnabled(false);
            window->installEventFilter(&closeBlocker_);
            disabled_.append(window);
        }
    }
}

WindowDisabler::~WindowDisabler()
{
    for (const QPointer<QWidget>& window : disabled_) {
        if (window) {
            window->removeEventFilter(&closeBlocker_);
            window->setEnabled(true);
        }
    }
    for (const QPointer<QMenu>& menu : disabledMenus_) {
        if (menu)
            menu->menuAction()->setEnabled(false);
    }
    if (active_) {
        active_->activateWindow();
        QApplication::setActiveWindow(active_);
    }
}

} // namespace platform
