#pragma once
#include <QApplication>
#include <QString>

class QWindow;
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace platform {

// The application object: title, message loop, and the standard error report for an error
// that leaves an event handler. Made where no window can be shown (no display), it ends the
// program with one line on standard error and status 1.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

void setApplicationTitle(const QString& title);
QString applicationTitle();

// Shows the standard error box for the exception in flight (call from a catch block).
void reportCurrentException();

// Runs fn; an error escaping it ends fn and is shown by the standard error box.
template <typename Fn>
void guarded(Fn&& fn)
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        reportCurrentException();
    }
}

// Wraps a handler so that it can be connected to a signal: errors are reported, not thrown.
// A handler that takes no arguments ignores the signal's.
template <typename Fn>
auto handler(Fn fn)
{
    return [fn = std::move(fn)]<typename... Args>(Args&&... args) {
        if constexpr (std::is_invocable_v<const Fn&, Args...>)
            guarded([&] { fn(std::forward<Args>(args)...); });
        else
            guarded(fn);
    };
}

// Asks the application to end through its normal quit path once its message loop runs; start-up
// goes on until then. A request that reaches an earlier loop (events processed or a message box
// shown during start-up) is repeated until the message loop takes it.
void postQuitRequest();

// Runs call once window is first on the screen: on its first expose, the call is queued behind
// the paint that the expose brings. Nothing runs if the window goes first.
void afterFirstExpose(QWindow* window, std::function<void()> call);

// Lets the application handle the events that are waiting (repaints, timers, input).
void processPendingEvents();

// Shows the busy cursor for its lifetime and restores the previous one on every path.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace platform
