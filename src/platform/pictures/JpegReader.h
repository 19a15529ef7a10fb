#pragma once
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

// Decodes the JPEG file open as fd, from its start, straight into 24-bit RGB pixels. The file
// is read in pieces as the decoder needs them; one that becomes shorter meanwhile comes out
// incomplete. Returns nullopt for the colour spaces it leaves to the picture library (CMYK,
// YCCK). Throws platform::Error with the reason when the file is no JPEG picture, its headers
// are damaged, it cannot be read, or the picture is larger than maxSide per side or maxPixels
// in all.
std::optional<JpegPicture> decodeJpeg(int fd, int maxSide, qint64 maxPixels);

} // namespace platform
