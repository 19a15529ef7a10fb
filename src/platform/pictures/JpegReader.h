#pragma once
#include <QByteArrayView>
#include <QImage>
#include <QtGlobal>
#include <optional>

namespace platform {

// Decodes JPEG data straight into 24-bit RGB pixels. Returns nullopt for the colour spaces it
// leaves to the picture library (CMYK, YCCK). Throws platform::Error when the data is damaged
// or cut short (a file that lacks only its end-of-image marker is whole), or the picture is
// larger than maxSide per side or maxPixels in all.
std::optional<QImage> decodeJpeg(QByteArrayView data, int maxSide, qint64 maxPixels);

} // namespace platform
