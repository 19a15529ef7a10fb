#include "components/xPrgExec.h"

#include "platform/ui/WindowDisabler.h"

#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QTimer>

#include <cerrno>

namespace {
constexpr int kPollMs = 1000;
// How often a waiting Execute looks for the end: often enough to notice it at once, while
// nothing else happens in the application.
constexpr int kWaitCheckMs = 100;
} // namespace

TStartRefused::TStartRefused(int code, const QString& commandLine, const QString& reason)
    : platform::IOError(code, QStringLiteral("Cannot start %1: %2").arg(commandLine, reason)),
      commandLine_(commandLine), reason_(reason)
{
}

TxProgExec::TxProgExec(QObject* owner) : QObject(owner), pollTimer_(new QTimer(this))
{
    pollTimer_->setInterval(kPollMs);
    connect(pollTimer_, &QTimer::timeout, this, &TxProgExec::CheckDone);
}

TxProgExec::~TxProgExec() = default;

void TxProgExec::setCmdLine(const QString& value)
{
    if (value != cmdLine_)
        cmdLine_ = value;
}

void TxProgExec::setWindowState(TWindowExecState value)
{
    windowState_ = value;
}

void TxProgExec::setWaiting(bool value)
{
    waiting_ = value;
}

bool TxProgExec::Execute()
{
    if (running_) {
        startFailure_.emplace(EBUSY, cmdLine_, QStringLiteral("the program started before is still running"));
        return false;
    }
    startFailure_.reset();
    fire(OnBeforeExec, this);
    program_ = platform::ProgramInstance::start(cmdLine_);
    if (!program_.started()) {
        instanceHandle_ = static_cast<std::uint32_t>(program_.error());
        startFailure_.emplace(program_.error(), cmdLine_, program_.refusalReason());
        return false;
    }
    instanceHandle_ = static_cast<std::uint32_t>(program_.pid());
    running_ = true;
    if (waiting_) {
        waitForEnd();
        CheckDone();
        // Another copy started since the wait ended, or a quit request ended the wait early:
        // watch on, so the end is still reported.
        if (running_)
            pollTimer_->start();
    } else {
        pollTimer_->start();
    }
    return true;
}

void TxProgExec::waitForEnd()
{
    QPointer<QWidget> toClose;
    {
        QEventLoop loop;
        const platform::WindowDisabler disabled(nullptr, [this, &loop, &toClose](QWidget* window) {
            if (!toClose && OnCloseWhileWaiting && OnCloseWhileWaiting()) {
                toClose = window;
                loop.quit();
            }
        });
        if (!program_.inUse())
            return;
        QTimer check;
        check.setInterval(kWaitCheckMs);
        connect(&check, &QTimer::timeout, &loop, [this, &loop] {
            if (!program_.inUse())
                loop.quit();
        });
        check.start();
        loop.exec();
    }
    // Enabled again: the close goes through as the user asked, after Execute has returned.
    if (toClose)
        QTimer::singleShot(0, toClose, [toClose] {
            if (toClose)
                toClose->close();
        });
}

void TxProgExec::CheckDone()
{
    if (!running_ || program_.inUse())
        return;
    pollTimer_->stop();
    try {
        fire(OnAfterExec, this);
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
}
