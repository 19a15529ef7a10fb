/*
 * Wraps the Qt application so that exceptions leaving event handlers end in a message box, and
 * adds helpers for the title, quitting and the wait cursor. notify catches what a handler throws
 * and reportCurrentException picks the text by type.
 */
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"

#include <QCursor>
#include <QTimer>

namespace platform {
namespace {
QString& title()
{
    static QString value;
    return value;
}
} // namespace

namespace {
// Set before the application object exists: menus stay in their window (no global menu bar,
// whose look-up on the session bus also slows the start).
int& withAttributes(int& argc)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    return argc;
}
} // namespace

// The attribute is set while the base class's argument is evaluated, which is the last moment
// before QApplication is constructed.
Application::Application(int& argc, char** argv) : QApplication(withAttributes(argc), argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

void setApplicationTitle(const QString& value)
{
    title() = value;
    QApplication::setApplicationName(value);
    QApplication::setApplicationDisplayName(value);
}

QString applicationTitle()
{
    return title().isEmpty() ? QApplication::applicationName() : title();
}

void reportCurrentException()
{
    try {
        // Needs an exception in flight: call it only from within a catch block, since a bare throw
        // elsewhere ends the process.
        throw;
    } catch (const Error& e) {
        errorBox(e.message());
    } catch (const std::bad_alloc&) {
        errorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        errorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        errorBox(QStringLiteral("Unknown error"));
    }
}

void postQuitRequest()
{
    // One quit request can be refused or come too early, so it is repeated every 100 ms until
    // aboutToQuit stops the timer.
    auto* retry = new QTimer(qApp);
    retry->setInterval(100);
    QObject::connect(retry, &QTimer::timeout, qApp, &QCoreApplication::quit);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, retry, [retry] {
        retry->stop();
        retry->deleteLater();
    });
    retry->start();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace platform
