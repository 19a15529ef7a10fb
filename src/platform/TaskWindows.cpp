#include "platform/TaskWindows.h"

#include <QApplication>

namespace platform {

DisabledTaskWindows::DisabledTaskWindows() : active_(QApplication::activeWindow())
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            disabled_.emplace_back(window);
        }
    }
}

DisabledTaskWindows::~DisabledTaskWindows()
{
    for (const QPointer<QWidget>& window : disabled_) {
        if (window)
            window->setEnabled(true);
    }
    if (active_)
        active_->activateWindow();
}

} // namespace platform
