#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/Error.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QTimer>
#include <QWidget>

namespace platform {
namespace {
// Set before the application object exists: menus stay in their window (no global menu bar,
// whose look-up on the session bus also slows the start).
int& withAttributes(int& argc)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    return argc;
}
} // namespace

namespace {
// The desktop's style, except that the menu bar's overflow button gets a drawn chevron: the
// style's own picture is a file whose first read makes Qt load every picture-format
// plug-in it has, at start-up, for a button that a window this wide never shows.
class ApplicationStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        const int size = pixelMetric(PM_SmallIconSize, option, widget);
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(widget ? widget->palette().color(QPalette::ButtonText) : QColor(Qt::black), 1.5));
        const double s = size;
        for (const double x : {s * 0.25, s * 0.5}) {
            p.drawLine(QPointF(x, s * 0.3), QPointF(x + s * 0.2, s * 0.5));
            p.drawLine(QPointF(x + s * 0.2, s * 0.5), QPointF(x, s * 0.7));
        }
        return QIcon(pixmap);
    }
};
} // namespace

Application::Application(int& argc, char** argv) : QApplication(withAttributes(argc), argv)
{
    setStyle(new ApplicationStyle);  // the application owns it
}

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
    QApplication::setApplicationName(value);
    QApplication::setApplicationDisplayName(value);
}

QString applicationTitle()
{
    return QApplication::applicationDisplayName();  // the application's name until one is set
}

void reportCurrentException()
{
    try {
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
