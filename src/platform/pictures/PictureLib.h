#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes the picture file fileName (a bare name is resolved against the current directory)
// into an image: BMP, DIB with or without its file header, run-length compressed bitmaps,
// GIF (first frame), JPEG, PCX and TGA, recognised by content. JPEG and the bitmaps are
// decoded here; GIF, PCX and TGA, and the bitmaps and JPEG colour spaces not decoded here, by
// the picture library in a decoder process (platform/pictures/DecoderProcess.h). flag is 0 for
// the start-up picture and 1 for a file the user opened. With 0, a GIF whose first frame fills
// its logical screen is decoded by Qt's own reader (first frame, transparency kept), and by
// the picture library only when that reader refuses it, so that an ordinary start starts no
// decoder process; with 1, and for other GIFs, the picture library decodes GIF.
// Returns a null image, and shows nothing, when the file cannot be decoded (or the decoder
// process cannot be started) or is larger than the limits; a JPEG file cut short gives the
// part it holds.
QImage NViewLibLoad(const QString& fileName, int flag);

namespace platform {

struct PictureOutcome {
    QImage image;
    // Why the image is null ("Cannot show x.jpg: not a JPEG file"), or that it is incomplete
    // ("x.jpg is incomplete: ..."); empty for a whole picture.
    QString problem;
};

// Decodes as NViewLibLoad does, and says what went wrong, naming the file as shownName. Safe to
// call from any thread.
PictureOutcome loadPicture(const QString& fileName, int flag, const QString& shownName);

// Largest picture decoded, per side and in pixels.
inline constexpr int kMaxPictureSide = 32768;
inline constexpr qint64 kMaxPicturePixels = qint64{8192} * 8192;
// The largest picture's 32-bit pixels, and the largest picture file read: compressed data is
// at most about twice the size of the pixels it holds.
inline constexpr qint64 kMaxPictureBytes = kMaxPicturePixels * 4;
inline constexpr qint64 kMaxPictureFileBytes = 2 * kMaxPictureBytes;

// Decodes data with the picture library's coder named by magick ("BMP", "GIF", ...), within
// the limits above, in a decoder process (platform/pictures/DecoderProcess.h). Throws
// platform::Error with the library's reason when it cannot, or a DecoderStartError naming the
// decoder program and why when that cannot be started.
QImage decodeWithPictureLibrary(const QByteArray& data, const char* magick);

} // namespace platform
