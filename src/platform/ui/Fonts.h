#pragma once
#include <QFont>

// The font faces the windows are laid out for, mapped to what a Linux desktop has: Liberation Sans for Arial,
// Liberation Mono for Courier New, the desktop's default sans for System, MS Sans Serif
// and Small Fonts. Sizes are in pixels unless the name says points.
namespace platform {

enum class Face { System, Arial, CourierNew, SansSerif, SmallFonts };

QFont font(Face face, int pixels, bool bold = false, bool italic = false);

} // namespace platform
