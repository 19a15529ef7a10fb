/*
 * The constructor records what it changes and the destructor undoes just that, so windows disabled
 * beforehand stay disabled and nested instances unwind in reverse order. Windows and menus deleted
 * meanwhile read as null and are skipped.
 */
#include "platform/ui/WindowDisabler.h"

#include <QAction>
#include <QApplication>
#include <QEvent>

namespace platform {

bool WindowDisabler::CloseBlocker::eventFilter(QObject* watched, QEvent* event)
{
    // Spontaneous events come from the window system; a close() made by the program still goes
    // through.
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
            // Must come before setEnabled(false), which disables the menus' entries too and would
            // hide which were disabled already.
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
    // Must follow the loop above, since enabling a window turns these entries on again.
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
