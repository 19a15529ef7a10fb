/*
 * The constructor records the windows it disables as guarded pointers, so the destructor enables
 * just those, skips the ones destroyed meanwhile, and activates last, because the formerly active
 * window may itself be disabled.
 */
#include "platform/WindowDisabler.h"

#include <QApplication>

namespace platform {

WindowDisabler::WindowDisabler(const QWidget* except) : active_(QApplication::activeWindow())
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != except && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            disabled_.append(window);
        }
    }
}

WindowDisabler::~WindowDisabler()
{
    for (const QPointer<QWidget>& window : disabled_)
        if (window)
            window->setEnabled(true);
    if (active_) {
        active_->activateWindow();
        QApplication::setActiveWindow(active_);
    }
}

} // namespace platform
