#pragma once
#include <QAccessible>
#include <QString>
#include <QVariant>
#include <functional>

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

} // namespace platform
