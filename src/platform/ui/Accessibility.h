#pragma once
#include <QAccessible>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class QAbstractItemView;
class QObject;
class QWidget;

namespace platform {

// The name and the description that assistive technology reads for a control.
void setAccessible(QWidget* widget, const QString& name, const QString& description = {});

// Tell assistive technology that object's name (the text it shows) or its value changed.
void announceName(QObject* object);
void announceValue(QObject* object, const QVariant& value);

// Runs action when Enter or Return is pressed in widget without a modifier; the key goes no
// further. The action's errors go to the standard error box.
void onEnterKey(QWidget* widget, std::function<void()> action);

// Assistive technology reads a list's current item as focused whether or not the list has
// the focus. While view does not have it, its current item is put aside (the selection stays)
// and given back when the focus comes in, so that only what has the focus reads as focused.
// Call once the view has its model.
void currentItemOnlyWhileFocused(QAbstractItemView* view);

// Whether Tab may give widget the focus now: shown, enabled and taking focus from Tab.
bool takesTabFocus(const QWidget* widget);

// Moves the focus to the next (or previous) widget of order that takes Tab focus now, after
// the one holding the focus (or inside whose focus proxy it is), going round at the ends, so
// that Tab and Shift+Tab walk one cycle. With the focus outside order, the first (or last)
// takes it. False when none of order can take it.
bool cycleFocus(const std::vector<QWidget*>& order, bool next);

} // namespace platform
