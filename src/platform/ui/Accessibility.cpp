/*
 * Keeps keyboard focus and what assistive technology reads in step for Qt widgets. Two of the
 * functions install event filters that are children of the widget they watch, so they need no
 * other owner and go when it goes. The list filter moves a view's current item between its
 * selection model and a saved index as the focus comes and goes. The others act at once: they set
 * accessible texts, send change events or pick the next widget for Tab.
 */
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QWidget>

namespace platform {
namespace {

class EnterKeyFilter final : public QObject {
public:
    EnterKeyFilter(QWidget* widget, std::function<void()> action)
        : QObject(widget), action_(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter key carries KeypadModifier, so that bit is masked off before testing
        // for modifiers.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        guarded(action_);
        return true;
    }

private:
    std::function<void()> action_;
};

class CurrentItemKeeper final : public QObject {
public:
    explicit CurrentItemKeeper(QAbstractItemView* view) : QObject(view), view_(view)
    {
        view->installEventFilter(this);
        // A current item set while the list has no focus (a refill, a program's choice) is put
        // aside once the change is over, not from within the change's own signal.
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& now) {
                    // Putting the item aside raises this signal again with an invalid index; the
                    // validity test keeps that from queuing another round.
                    if (now.isValid() && !view_->hasFocus())
                        QTimer::singleShot(0, this, [this] { putAside(); });
                });
        if (!view->hasFocus())
            putAside();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A view being destroyed is no view any more when its focus goes.
        if (!qobject_cast<QAbstractItemView*>(watched))
            return QObject::eventFilter(watched, event);
        // Before the view's own handling: given no current item, it would take the first.
        if (event->type() == QEvent::FocusIn)
            giveBack();
        else if (event->type() == QEvent::FocusOut)
            putAside();
        return QObject::eventFilter(watched, event);
    }

private:
    void putAside()
    {
        QItemSelectionModel* selection = view_->selectionModel();
        // Checked again here because the focus may have come in between the queuing of the call
        // and its run.
        if (view_->hasFocus() || !selection || !selection->currentIndex().isValid())
            return;
        // Saved before the current index is cleared. The persistent index follows its row when
        // rows are inserted or moved, and turns invalid if the row is removed.
        kept_ = selection->currentIndex();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

    void giveBack()
    {
        QItemSelectionModel* selection = view_->selectionModel();
        // A current item set in the meantime wins over the saved one.
        if (!selection || selection->currentIndex().isValid() || !kept_.isValid())
            return;
        selection->setCurrentIndex(kept_, QItemSelectionModel::NoUpdate);
        kept_ = QPersistentModelIndex();
    }

    QAbstractItemView* view_;
    QPersistentModelIndex kept_;
};

} // namespace

void currentItemOnlyWhileFocused(QAbstractItemView* view)
{
    new CurrentItemKeeper(view);
}

void setAccessible(QWidget* widget, const QString& name, const QString& description)
{
    widget->setAccessibleName(name);
    // An empty description leaves one set earlier in place.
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

bool takesTabFocus(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

bool cycleFocus(const std::vector<QWidget*>& order, bool next)
{
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    if (count == 0)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    std::ptrdiff_t here = -1;
    for (std::ptrdiff_t i = 0; i < count && here < 0; ++i) {
        const QWidget* w = order[static_cast<std::size_t>(i)];
        // A widget with a focus proxy never holds the focus itself, so its proxy is compared too.
        if (w && focus && (w == focus || w->isAncestorOf(focus) || w->focusProxy() == focus))
            here = i;
    }
    // Start so that the first step lands on an end: with three widgets, forward goes from 2 to 0,
    // backward from 0 to 2.
    if (here < 0)
        here = next ? count - 1 : 0;
    // The last step comes back to the starting widget, so each entry is tried once.
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        // The remainder of a negative number is negative in C++, hence the added count: -1 % 3 is
        // -1, plus 3 gives 2.
        const std::ptrdiff_t i = ((here + (next ? step : -step)) % count + count) % count;
        QWidget* w = order[static_cast<std::size_t>(i)];
        if (takesTabFocus(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace platform
