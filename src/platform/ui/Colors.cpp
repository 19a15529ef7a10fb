/*
 * Turns a TColor into a QColor, taking negative values from the application's palette.
 */
#include "platform/ui/Colors.h"

#include <QApplication>
#include <QPalette>

namespace platform {

QColor toQColor(TColor color)
{
    if (color >= 0)
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    const QPalette palette = QApplication::palette();
    // Undoes -(index + 1): clBtnFace is -16, giving 15 and the Button colour.
    switch (-color - 1) {
    case 5: return palette.color(QPalette::Base);
    case 6: return palette.color(QPalette::WindowText);
    case 15: return palette.color(QPalette::Button);
    default: return palette.color(QPalette::Window);
    }
}

} // namespace platform
