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

} // namespace platform
