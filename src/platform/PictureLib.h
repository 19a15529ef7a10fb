#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes the picture file fileName (a bare name is resolved against the current directory)
// into an image: BMP, DIB with or without its file header, run-length compressed bitmaps,
// GIF (first frame), JPEG, PCX and TGA, recognised by content. flag is 0 for the start-up
// picture and 1 for a file the user opened; it does not change the decoding. Returns a null
// image, and shows nothing, when the file cannot be decoded or is larger than the limits.
QImage NViewLibLoad(const QString& fileName, int flag);

namespace platform {

// Largest picture decoded, per side and in pixels.
inline constexpr int kMaxPictureSide = 32768;
inline constexpr qint64 kMaxPicturePixels = qint64{8192} * 8192;

// Decodes data with the picture library's coder named by magick ("BMP", "WMF", ...), within
// the limits above. Throws platform::Error with the library's reason when it cannot.
QImage decodeWithPictureLibrary(const QByteArray& data, const char* magick);

} // namespace platform
