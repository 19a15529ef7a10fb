#include "platform/ui/WindowDisabler.h"

#include <QApplication>
#include <QEvent>

namespace platform {

bool WindowDisabler::CloseBlocker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && event->spontaneous()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

WindowDisabler::WindowDisabler(const QWidget* except) : active_(QApplication::activeWindow())
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != except && window->isVisible() && window->isEnabled()) {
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
    if (active_) {
        active_->activateWindow();
        QApplication::setActiveWindow(active_);
    }
}

} // namespace platform
