#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/Error.h"

#include <QCursor>
#include <QtGlobal>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

class FirstExpose : public QObject {
public:
    FirstExpose(QWindow* window, std::function<void()> call) : QObject(window), call_(std::move(call))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::move(call_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> call_;
};

// While the application object connects to the window system, the platform's messages are
// held back. When it cannot connect (no display, or one that refuses), Qt ends the program
// with a fatal message and an abort; instead the program names the cause in one line and ends
// with status 1. The held messages are passed on once the connection stands.
struct HeldMessage {
    QtMsgType type;
    const char* file;  // the context's texts are the program's literals
    int line;
    const char* function;
    const char* category;
    QString text;
};
QtMessageHandler passOn = nullptr;
std::vector<HeldMessage> held;
QByteArray programName;

bool isPlatformMessage(const QMessageLogContext& context)
{
    return context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0;
}

void whileConnecting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const auto first = std::find_if(held.begin(), held.end(), [](const HeldMessage& m) { return m.type != QtDebugMsg; });
        QString cause = first != held.end() ? first->text : text.section(QLatin1Char('\n'), 0, 0);
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            cause = QStringLiteral("no display (DISPLAY is not set)");
        std::fprintf(stderr, "%s: cannot show a window: %s\n", programName.constData(), cause.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (isPlatformMessage(context))
        held.push_back({type, context.file, context.line, context.function, context.category, text});
    else
        passOn(type, context, text);
}

// Set before the application object exists: menus stay in their window (no global menu bar,
// whose look-up on the session bus also slows the start).
int& beforeConnecting(int& argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    programName = argc > 0 ? QByteArray(slash != nullptr ? slash + 1 : argv[0]) : QByteArray("quorvel");
    passOn = qInstallMessageHandler(whileConnecting);
    return argc;
}

void connected()
{
    qInstallMessageHandler(passOn);
    for (const HeldMessage& m : held)
        passOn(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    held.clear();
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

Application::Application(int& argc, char** argv) : QApplication(beforeConnecting(argc, argv), argv)
{
    connected();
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

// The name alone: a display name set would be appended to every window's caption other than
// its own ("About — Quorvel").
void setApplicationTitle(const QString& value)
{
    QApplication::setApplicationName(value);
}

QString applicationTitle()
{
    return QApplication::applicationDisplayName();  // the application's name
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

void afterFirstExpose(QWindow* window, std::function<void()> call)
{
    new FirstExpose(window, std::move(call));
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
