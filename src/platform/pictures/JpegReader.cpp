#include "platform/pictures/JpegReader.h"

#include "platform/core/Error.h"
#include "platform/pictures/PictureMemory.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace platform {
namespace {

// A progressive file may hold any number of scans; more than this is a hostile file.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    bool endOfData = false; // the data ended without its end-of-image marker
};

[[noreturn]] void fail(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

[[noreturn]] void onError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    fail(info);
}

// Warnings are tolerated, except data that runs out before the picture is complete (the
// decoder would make up the rest). The end of the data itself is only noted: the file may
// lack no more than its end-of-image marker.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    if (info->err->msg_code == JWRN_HIT_MARKER)
        onError(info);
    if (info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(info->err)->endOfData = true;
}

// After data that ended early: true when every component had its scans, and in a progressive
// picture every coefficient all its bits.
bool allScansRead(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c)
        if (info.comp_info[c].quant_table == nullptr)
            return false;
    if (info.progressive_mode)
        for (int c = 0; c < info.num_components; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (info.coef_bits[c][k] != 0)
                    return false;
    return true;
}

void onProgress(j_common_ptr info)
{
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
    if (decoder->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<ErrorManager*>(info->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        fail(info);
    }
}

// Owns the decompressor; destroyed on every path.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    jpeg_progress_mgr progress{};

    Decompressor()
    {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onError;
        errors.base.emit_message = onMessage;
        jpeg_create_decompress(&info);
        progress.progress_monitor = onProgress;
        info.progress = &progress;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

enum class Outcome { Decoded, LeftToLibrary, Failed };

// Holds the only setjmp: nothing with a destructor lives in this frame, the image is the
// caller's.
Outcome run(Decompressor& d, QByteArrayView data, int maxSide, qint64 maxPixels, QImage& out)
{
    if (setjmp(d.errors.jump) != 0)
        return Outcome::Failed;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.info, TRUE);
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return Outcome::LeftToLibrary;
    const JDIMENSION width = d.info.image_width;
    const JDIMENSION height = d.info.image_height;
    if (width > static_cast<JDIMENSION>(maxSide) || height > static_cast<JDIMENSION>(maxSide)
        || qint64{width} * qint64{height} > maxPixels) {
        std::snprintf(d.errors.message, sizeof d.errors.message, "%u x %u is too large", width,
                      height);
        return Outcome::Failed;
    }
    // Three bytes a pixel, as the decoder makes them: a quarter less memory to fill than 32-bit
    // pixels, and the pane draws them as they are.
    d.info.out_color_space = JCS_EXT_RGB;
    jpeg_start_decompress(&d.info);
    out = allocatePicture(static_cast<int>(d.info.output_width),
                          static_cast<int>(d.info.output_height), QImage::Format_RGB888);
    if (out.isNull()) {
        std::snprintf(d.errors.message, sizeof d.errors.message, "not enough memory");
        return Outcome::Failed;
    }
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW rows[kBatch];
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION first = d.info.output_scanline;
        const JDIMENSION count = std::min(kBatch, d.info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = out.scanLine(static_cast<int>(first + i));
        jpeg_read_scanlines(&d.info, rows, count);
    }
    // What the check reads is released by the finish, which may still meet the end of the data.
    const bool complete = allScansRead(d.info);
    jpeg_finish_decompress(&d.info);
    if (d.errors.endOfData && !complete) {
        std::snprintf(d.errors.message, sizeof d.errors.message, "the data ends before its last scan");
        return Outcome::Failed;
    }
    return Outcome::Decoded;
}

} // namespace

std::optional<QImage> decodeJpeg(QByteArrayView data, int maxSide, qint64 maxPixels)
{
    Decompressor decompressor;
    QImage image;
    switch (run(decompressor, data, maxSide, maxPixels, image)) {
    case Outcome::Decoded:
        return image;
    case Outcome::LeftToLibrary:
        return std::nullopt;
    case Outcome::Failed:
        break;
    }
    throw Error(QStringLiteral("Cannot decode the JPEG picture: %1")
                    .arg(QString::fromLocal8Bit(decompressor.errors.message)));
}

} // namespace platform
