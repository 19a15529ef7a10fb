/*
 * The constructor records each window it disables and puts one shared event filter on it; the
 * destructor undoes both for the recorded windows that still exist.
 */
#include "platform/TaskWindows.h"

#include <QApplication>
#include <QEvent>

namespace platform {

bool DisabledTaskWindows::CloseBlocker::eventFilter(QObject* watched, QEvent* event)
{
    // A spontaneous close comes from the window system; a close() call made by the program is not
    // spontaneous and passes.
    if (event->type() == QEvent::Close && event->spontaneous()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

DisabledTaskWindows::DisabledTaskWindows() : active_(QApplication::activeWindow())
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            window->installEventFilter(&closeBlocker_);
            disabled_.emplace_back(window);
        }
    }
}

DisabledTaskWindows::~DisabledTaskWindows()
{
    for (const QPointer<QWidget>& window : disabled_) {
        if (window) {
            window->removeEventFilter(&closeBlocker_);
            window->setEnabled(true);
        }
    }
    if (active_)
        active_->activateWindow();
}

} // namespace platform
