#pragma once
// The module's decoders; both throw platform::Error (or the libraries' exceptions) on failure.
#include <QImage>
#include <QtGlobal>

namespace platform::decoders {

// Decodes data with GraphicsMagick's coder named by magick, first frame only. A frame smaller
// than its logical screen is placed on a transparent screen.
QImage decodeWithMagick(const char* data, qint64 size, const char* magick);

// Draws a Windows metafile at its natural size with libwmf. The error's message is the reason
// alone ("it is not a valid metafile"); the caller names the file.
QImage drawMetafile(const unsigned char* data, qint64 size);

} // namespace platform::decoders
