#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace platform {

// A hint text: short part, '|', long part; a text without '|' is both.
QString shortHint(const QString& hint);
QString longHint(const QString& hint);

// The hint of a control or menu action.
void setHint(QObject* object, const QString& hint);
QString hint(const QObject* object);

// The tooltip switch: on, the short part pops up as a tooltip.
void setShowHint(QWidget* widget, bool show);

// The long part of the first non-empty hint of widget or one of its parents; empty if none.
QString longHintOf(const QWidget* widget);

// Keeps the application's current hint: the long part of the first non-empty hint of the
// control under the mouse or one of its parents; while a menu item is highlighted, the long
// part of that item's hint. One listener hears every change.
class HintRouter : public QObject {
    Q_OBJECT
public:
    static HintRouter& instance();

    using Listener = std::function<void(const QString& hint)>;
    // Replaces any previous listener; owner identifies it for clearListener.
    void setListener(const QObject* owner, Listener listener);
    void clearListener(const QObject* owner);

    // Sets the current hint and tells the listener when it changed.
    void setCurrentHint(const QString& hint);
    // Re-reads the hint of the control under the mouse pointer.
    void updateFromPointer();
    // Routes the hints of a menu's items while they are highlighted.
    void watchMenu(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HintRouter();
    QString current_;
    const QObject* owner_ = nullptr;
    Listener listener_;
    bool updatePending_ = false;
    bool menuActive_ = false;
};

} // namespace platform
