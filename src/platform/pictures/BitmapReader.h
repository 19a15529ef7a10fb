#pragma once
#include <QByteArrayView>
#include <QImage>

#include <optional>

namespace platform {

// Decodes the bitmaps (with their 14-byte file header) that are ours to decode: 16- and
// 32-bit pixels, uncompressed or with bit-field masks, stored bottom-up or top-down, their
// channels scaled exactly to 8 bits (a 5-bit 31 is 255); and 4- and 8-bit run-length
// compressed ones, where a bitmap whose data ends early, or moves past its last row, keeps
// the rest in colour 0 of its palette. Nullopt for other bitmaps and for uncompressed ones
// whose rows are not all in the data. Throws platform::Error for a header it cannot take
// (a size beyond maxSide per side or maxPixels in all, masks that overlap).
std::optional<QImage> decodeOwnBitmap(QByteArrayView bmp, int maxSide, qint64 maxPixels);

// Reads an uncompressed 24-bit bitmap, the regular file of fileSize bytes open as fd whose first
// bytes are head (its file and info headers), straight from the file into the lines of a
// 24-bit picture, whose bytes are the bitmap's own. Nullopt for other bitmaps, those larger
// than maxSide per side or maxPixels in all, and those whose rows are not all in the file.
// Throws platform::Error when the file cannot be read or becomes shorter meanwhile.
std::optional<QImage> readUncompressedBitmap(int fd, qint64 fileSize, QByteArrayView head, int maxSide,
                                             qint64 maxPixels);

} // namespace platform
