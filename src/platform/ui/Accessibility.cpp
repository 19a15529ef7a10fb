/*
 * Gives widgets their accessible texts, reports changes to assistive technology and ties the Enter
 * key to an action. The announce functions build their event on the stack and return early while
 * accessibility is inactive. The key binding is an event filter that runs its action through
 * guarded, so an exception ends in the error box.
 */
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace platform {
namespace {

class EnterKeyFilter final : public QObject {
public:
    EnterKeyFilter(QWidget* widget, std::function<void()> action)
        : QObject(widget), action_(std::move(action))
    {
        // The widget is also the filter's parent and deletes it, so onEnterKey keeps no pointer.
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter carries KeypadModifier, so that bit is masked out; Shift+Enter still goes
        // through.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        guarded(action_);
        return true;
    }

private:
    std::function<void()> action_;
};

} // namespace

void setAccessible(QWidget* widget, const QString& name, const QString& description)
{
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

void announceName(QObject* object)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(object, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void announceValue(QObject* object, const QVariant& value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(object, value);
    QAccessible::updateAccessibility(&event);
}

void onEnterKey(QWidget* widget, std::function<void()> action)
{
    new EnterKeyFilter(widget, std::move(action));
}

} // namespace platform
