/*
 * Keeps hint texts as dynamic properties on objects and derives tooltips, accessible descriptions
 * and the application's current hint from them. An application-wide event filter turns pointer
 * events into one deferred look at the widget under the cursor, while a highlighted menu item
 * takes precedence until its menu hides. Both routes end in setCurrentHint, which passes only real
 * changes to the single listener.
 */
#include "platform/ui/Hints.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace platform {
namespace {
constexpr const char* hintProperty = "quorvelHint";
constexpr const char* showHintProperty = "quorvelShowHint";
} // namespace

QString shortHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString longHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // Only the first bar splits: "Open|Open a file" gives "Open a file", and "a|b|c" gives "b|c".
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void setHint(QObject* object, const QString& hint)
{
    object->setProperty(hintProperty, hint);
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        // What the status line shows of a control is also what a screen reader describes.
        widget->setAccessibleDescription(longHint(hint));
        // With the switch off the tooltip is left alone; setShowHint builds it later from the
        // stored hint, so the two calls may come in either order.
        if (widget->property(showHintProperty).toBool())
            widget->setToolTip(shortHint(hint));
    }
}

QString hint(const QObject* object)
{
    return object->property(hintProperty).toString();
}

void setShowHint(QWidget* widget, bool show)
{
    widget->setProperty(showHintProperty, show);
    widget->setToolTip(show ? shortHint(hint(widget)) : QString());
}

QString longHintOf(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QString text = hint(widget);
        if (!text.isEmpty())
            return longHint(text);
    }
    return {};
}

HintRouter& HintRouter::instance()
{
    static HintRouter* router = new HintRouter;  // lives as long as the application
    return *router;
}

HintRouter::HintRouter()
{
    // Needs a living QApplication, so the first call of instance() must come after it has been
    // created.
    qApp->installEventFilter(this);
}

void HintRouter::setListener(const QObject* owner, Listener listener)
{
    owner_ = owner;
    listener_ = std::move(listener);
}

void HintRouter::clearListener(const QObject* owner)
{
    // A late call from an owner that has already been replaced must not remove its successor's
    // listener.
    if (owner_ == owner) {
        owner_ = nullptr;
        listener_ = nullptr;
    }
}

void HintRouter::setCurrentHint(const QString& hint)
{
    if (hint == current_)
        return;
    current_ = hint;
    if (listener_)
        listener_(current_);
}

void HintRouter::updateFromPointer()
{
    // Cleared before the menu check; otherwise a read skipped during a menu would leave the flag
    // set and no further read would be scheduled.
    updatePending_ = false;
    if (menuActive_)
        return;
    setCurrentHint(longHintOf(QApplication::widgetAt(QCursor::pos())));
}

void HintRouter::watchMenu(QMenu* menu)
{
    connect(menu, &QMenu::hovered, this, [this](QAction* action) {
        // Holds back pointer reads, which would overwrite the item's hint. An item without a hint
        // sets an empty text.
        menuActive_ = true;
        setCurrentHint(longHint(hint(action)));
    });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        menuActive_ = false;
        // Deferred because the menu is still on screen when it announces its hiding, and the
        // lookup could find the menu itself.
        QTimer::singleShot(0, this, &HintRouter::updateFromPointer);
    });
}

bool HintRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
        // Coalesced: read once when the application falls idle.
        if (!updatePending_) {
            updatePending_ = true;
            QTimer::singleShot(0, this, &HintRouter::updateFromPointer);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
