#pragma once
#include "platform/core/Error.h"
#include "platform/core/NotifyEvent.h"
#include "platform/os/Process.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

// How a started program's main window is asked to show. Kept for the owner: X11 and Wayland
// programs choose their own first window state and are not told one.
enum TWindowExecState : std::uint8_t { wsNormal, wsMinimized, wsMaximized, wsShowNoActivate, wsHide };

// Why Execute could not start a command line: the start error number (see
// platform::startErrorNumber, or EBUSY while a started program is still watched), the line and
// the reason in words; the message is "Cannot start <line>: <reason>".
class TStartRefused : public platform::IOError {
public:
    TStartRefused(int code, const QString& commandLine, const QString& reason);
    const QString& commandLine() const { return commandLine_; }
    const QString& reason() const { return reason_; }

private:
    QString commandLine_;
    QString reason_;
};

// Starts a program from a command line and tells its owner when the program has ended: the
// end is the moment the started process and the processes of its session have all ended (other
// runs of the same program, started elsewhere, do not count). Either Execute waits for it, with
// the application's windows disabled but painted and its timers running, or it returns at once
// and PollTimer watches once a second.
class TxProgExec : public QObject {
    Q_OBJECT
public:
    explicit TxProgExec(QObject* owner = nullptr);
    ~TxProgExec() override;

    QString CmdLine() const { return cmdLine_; }
    void setCmdLine(const QString& value);
    TWindowExecState WindowState() const { return windowState_; }
    void setWindowState(TWindowExecState value);
    bool Waiting() const { return waiting_; }
    void setWaiting(bool value);

    TNotifyEvent OnBeforeExec;   // before each start attempt
    TNotifyEvent OnAfterExec;    // once, after a started program has ended
    // Asked when a window gets a close request while Execute waits: true stops the wait, and
    // the window is closed once its windows are enabled again (the program is then watched
    // by PollTimer). Unset, or false: the request is refused and the wait goes on.
    std::function<bool()> OnCloseWhileWaiting;

    const QTimer* PollTimer() const { return pollTimer_; }
    // The pid of the started program, or the start error number (1..31, see
    // platform::startErrorNumber) of a refused start; Running tells the two apart.
    std::uint32_t InstanceHandle() const { return instanceHandle_; }
    bool Running() const { return running_; }
    // Why the last Execute returned false; nothing after a start.
    const std::optional<TStartRefused>& StartFailure() const { return startFailure_; }

    // Starts CmdLine. True when started (when waiting: started and ended); false when the start
    // was refused or a started program is still being watched.
    bool Execute();
    // Raises OnAfterExec and stops watching once the started program has ended.
    void CheckDone();

private:
    void waitForEnd();

    QString cmdLine_;
    TWindowExecState windowState_ = wsNormal;
    bool waiting_ = false;
    QTimer* pollTimer_;
    std::uint32_t instanceHandle_ = 0;
    bool running_ = false;
    std::optional<TStartRefused> startFailure_;
    platform::ProgramInstance program_;
};
