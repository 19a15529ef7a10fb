#include "platform/pictures/JpegReader.h"

#include "platform/core/Error.h"
#include "platform/files/SystemCalls.h"
#include "platform/pictures/PictureMemory.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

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
    bool cutShort = false; // the decoder ran out of data it needed
    JDIMENSION rowsWhenCut = 0; // rows handed out by then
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

// Warnings are tolerated. The decoder warns that it hit a marker where it needed more of a
// scan's data, which it then makes up: the picture is incomplete. The end of the data alone is
// no such warning, as the file may lack no more than its end-of-image marker.
void onMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER && !errors->cutShort) {
        errors->cutShort = true;
        errors->rowsWhenCut = reinterpret_cast<j_decompress_ptr>(info)->output_scanline;
    }
}

// A progressive picture holds something once a scan gave each component its DC coefficients.
bool anyScanRead(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c)
        if (info.comp_info[c].quant_table == nullptr || info.coef_bits[c][0] < 0)
            return false;
    return true;
}

// True when every component had its scans, and in a progressive picture every coefficient all
// its bits.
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

// Feeds the decoder from a file in pieces, read with pread (the file's offset is left alone):
// the file is not copied whole into memory first, nor mapped, so a file that another program
// cuts short meanwhile only ends early. Its end, like the end of the data in a memory source,
// is followed by an end-of-image marker, with the decoder's warning.
struct FileSource {
    static constexpr std::size_t kPiece = std::size_t{256} * 1024;

    jpeg_source_mgr base{};
    int fd = -1;
    off_t at = 0;
    std::vector<JOCTET> buffer;

    explicit FileSource(int file) : fd(file), buffer(kPiece)
    {
        base.init_source = [](j_decompress_ptr) {};
        base.fill_input_buffer = fill;
        base.skip_input_data = skip;
        base.resync_to_restart = jpeg_resync_to_restart;
        base.term_source = [](j_decompress_ptr) {};
    }

    static boolean fill(j_decompress_ptr info)
    {
        auto* self = reinterpret_cast<FileSource*>(info->src);
        const ssize_t n = retryOnInterrupt(
            [self] { return ::pread(self->fd, self->buffer.data(), self->buffer.size(), self->at); });
        if (n < 0) {
            auto* errors = reinterpret_cast<ErrorManager*>(info->err);
            std::snprintf(errors->message, sizeof errors->message, "the file cannot be read: %s",
                          std::strerror(errno));
            fail(reinterpret_cast<j_common_ptr>(info));
        }
        if (n == 0) {
            static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
            WARNMS(info, JWRN_JPEG_EOF);
            self->base.next_input_byte = endOfImage;
            self->base.bytes_in_buffer = 2;
            return TRUE;
        }
        self->at += n;
        self->base.next_input_byte = self->buffer.data();
        self->base.bytes_in_buffer = static_cast<std::size_t>(n);
        return TRUE;
    }

    static void skip(j_decompress_ptr info, long count)
    {
        if (count <= 0)
            return;
        auto* self = reinterpret_cast<FileSource*>(info->src);
        const auto bytes = static_cast<std::size_t>(count);
        if (bytes <= self->base.bytes_in_buffer) {
            self->base.next_input_byte += bytes;
            self->base.bytes_in_buffer -= bytes;
            return;
        }
        self->at += static_cast<off_t>(bytes - self->base.bytes_in_buffer);
        self->base.bytes_in_buffer = 0;
        fill(info);
    }
};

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
Outcome run(Decompressor& d, FileSource& source, int maxSide, qint64 maxPixels, QImage& out)
{
    if (setjmp(d.errors.jump) != 0)
        return Outcome::Failed;
    d.info.src = &source.base;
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
    // What the checks read is released by the finish.
    if (!allScansRead(d.info))
        d.errors.cutShort = true;
    // Data that breaks off before its first rows (or its first progressive scan) shows nothing
    // but grey: a few bytes would claim a picture of any size.
    const bool nothing = d.info.progressive_mode ? !anyScanRead(d.info)
                                                  : d.errors.cutShort && d.errors.rowsWhenCut == 0;
    jpeg_finish_decompress(&d.info);
    if (nothing) {
        std::snprintf(d.errors.message, sizeof d.errors.message, "the file ends before its picture begins");
        return Outcome::Failed;
    }
    return Outcome::Decoded;
}

} // namespace

std::optional<JpegPicture> decodeJpeg(int fd, int maxSide, qint64 maxPixels)
{
    Decompressor decompressor;
    FileSource source(fd);
    QImage image;
    switch (run(decompressor, source, maxSide, maxPixels, image)) {
    case Outcome::Decoded:
        return JpegPicture{std::move(image), decompressor.errors.cutShort};
    case Outcome::LeftToLibrary:
        return std::nullopt;
    case Outcome::Failed:
        break;
    }
    throw Error(QString::fromLocal8Bit(decompressor.errors.message));
}

} // namespace platform
