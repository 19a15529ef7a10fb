/*
 * Lets tests wait for asynchronous work by running the event loop, and collects the output of
 * helper programs.
 */
#include "Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

bool waitUntil(const std::function<bool()>& done, int ms, WaitPace pace)
{
    const QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // ms at 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (pace.eventsMs > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, pace.eventsMs);
        else
            QCoreApplication::processEvents();
        if (pace.napMs > 0)
            QThread::msleep(static_cast<unsigned long>(pace.napMs));
    }
    return true;
}

QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
