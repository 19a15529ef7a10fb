/*
 * Picks the family by face and then applies size and weight on top, with style hints steering Qt's
 * substitute when a Liberation family is not installed.
 */
#include "platform/ui/Fonts.h"

#include <QFontDatabase>

namespace platform {

QFont font(Face face, int pixels, bool bold, bool italic)
{
    QFont result;
    switch (face) {
    case Face::Arial:
        result = QFont(QStringLiteral("Liberation Sans"));
        result.setStyleHint(QFont::SansSerif);
        break;
    case Face::CourierNew:
        result = QFont(QStringLiteral("Liberation Mono"));
        result.setStyleHint(QFont::Monospace);
        result.setFixedPitch(true);
        break;
    case Face::System:
    case Face::SansSerif:
    case Face::SmallFonts:
        result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        break;
    }
    // Set after the switch, because each case replaces the whole font, including the size the
    // system font brings along.
    result.setPixelSize(pixels);
    result.setBold(bold);
    result.setItalic(italic);
    return result;
}

} // namespace platform
