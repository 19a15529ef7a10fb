/*
 * Answers each query by reading the application's Qt style, font and primary screen at the time of
 * the call, with fixed numbers for sizes it does not ask Qt about. Nothing is cached, so a change
 * of style or screen shows in the next result. Callers need a QApplication to exist already.
 */
#include "platform/ui/SystemMetrics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>

namespace platform {
namespace {
int pm(QStyle::PixelMetric m)
{
    return QApplication::style()->pixelMetric(m);
}
QSize available()
{
    // Null when no screen is attached; the fixed size then gives the full-screen metrics something
    // to work from.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(640, 480);
}
} // namespace

int systemMetric(Metric metric)
{
    switch (metric) {
    // A font 16 high with a vertical margin of 2 gives 16 + 4 + 6 = 26.
    case Metric::MenuHeight: return QFontMetrics(QApplication::font()).height() + 2 * pm(QStyle::PM_MenuBarVMargin) + 6;
    case Metric::CaptionHeight: return pm(QStyle::PM_TitleBarHeight);
    case Metric::BorderX:
    case Metric::BorderY: return 1;
    case Metric::FrameX:
    case Metric::FrameY: return pm(QStyle::PM_DefaultFrameWidth) + 2;
    case Metric::DlgFrameX:
    case Metric::DlgFrameY: return pm(QStyle::PM_DefaultFrameWidth);
    case Metric::CaptionButtonX:
    case Metric::CaptionButtonY: return pm(QStyle::PM_TitleBarButtonSize);
    case Metric::HScrollX:
    case Metric::HScrollY:
    case Metric::VScrollX:
    case Metric::VScrollY: return pm(QStyle::PM_ScrollBarExtent);
    case Metric::ThumbX:
    case Metric::ThumbY: return pm(QStyle::PM_ScrollBarSliderMin);
    case Metric::FullScreenX: return available().width();
    // The available area already excludes desktop panels; 1040 less a title bar of 24 gives 1016.
    case Metric::FullScreenY: return available().height() - pm(QStyle::PM_TitleBarHeight);
    case Metric::MinX:
    case Metric::MinTrackX: return 100;
    case Metric::MinY:
    case Metric::MinTrackY: return pm(QStyle::PM_TitleBarHeight) + 2;
    case Metric::CursorX:
    case Metric::CursorY: return 32;
    case Metric::IconX:
    case Metric::IconY: return pm(QStyle::PM_LargeIconSize);
    case Metric::DoubleClickX:
    // The drag distance counts one way from the press, so doubling it spans both sides: 10 gives
    // 20.
    case Metric::DoubleClickY: return 2 * QGuiApplication::styleHints()->startDragDistance();
    case Metric::IconSpacingX:
    case Metric::IconSpacingY: return pm(QStyle::PM_LargeIconSize) + 32;
    }
    // Reached only by a value outside the enumerators, as each of them has a case.
    return 0;
}

int screenBitsPerPixel()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 8;
}

int screenPlanes()
{
    return 1;
}

} // namespace platform
