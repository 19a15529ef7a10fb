#pragma once
// What the picture decoders' module (a shared library loaded on first use) offers the program:
// one exported function, named kDecoderEntryName, returning this table. The table's functions
// never throw; on failure they return false and set *error to the reason.
#include <QImage>
#include <QString>
#include <QtGlobal>

namespace platform {

inline constexpr int kDecoderTableVersion = 1;
inline constexpr char kDecoderEntryName[] = "quorvel_decoder_table";

struct DecoderTable {
    int version;
    // Decodes size bytes at data with the picture library's coder named by magick ("BMP",
    // "GIF", ...), first frame only, within the picture limits.
    bool (*decodePicture)(const char* data, qint64 size, const char* magick, QImage* image,
                          QString* error) noexcept;
    // Draws the Windows metafile of size bytes at data at its natural size.
    bool (*drawMetafile)(const unsigned char* data, qint64 size, QImage* image,
                         QString* error) noexcept;
};

using DecoderEntry = const DecoderTable* (*)();

} // namespace platform

extern "C" Q_DECL_EXPORT const platform::DecoderTable* quorvel_decoder_table();
