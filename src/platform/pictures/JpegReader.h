#pragma once
#include <QByteArrayView>
#include <QImage>
#include <QtGlobal>
#include <optional>

namespace platform {

struct JpegPicture {
    QImage image;
    // The data ends (or breaks off at a marker) before the picture does: what is missing is
    // mid-grey, as the decoder fills it. A file that lacks only its end-of-image marker is whole.
    bool incomplete = false;
};

// Decodes JPEG data straight into 24-bit RGB pixels. Returns nullopt for the colour spaces it
// leaves to the picture library (CMYK, YCCK). Throws platform::Error with the reason when the
// data is no JPEG picture or its headers are damaged, or the picture is larger than maxSide per
// side or maxPixels in all.
std::optional<JpegPicture> decodeJpeg(QByteArrayView data, int maxSide, qint64 maxPixels);

} // namespace platform
