/*
 * Draws a Windows metafile through libwmf's GD device and returns it as a QImage. A session
 * creates the library's handle, opens the caller's bytes, scans them for the picture's bounds,
 * settles the pixel size, plays the records into a GD picture and converts its pixels. The order
 * matters, since each step needs what the one before left in the handle. A library error code
 * becomes a thrown Error carrying a readable reason, and the destructors release the handle and
 * the picture as it unwinds.
 */
#include "platform/pictures/decoders/Decoders.h"

#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/PictureMemory.h"

#include <QElapsedTimer>

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform::decoders {
namespace {

// Used for a placeable metafile, whose header gives a physical size; any other file is sized at
// kPointsPerInch instead.
constexpr double kScreenDpi = 96.0;
// libwmf's coordinates for a placeable metafile are in points.
constexpr double kPointsPerInch = 72.0;
// A metafile that takes longer than this to draw is given up.
constexpr qint64 kMaxDrawMilliseconds = 20000;

// The text becomes the message of the Error that check throws. The switch has no default, so a
// code it does not list falls through to the last return.
QString describe(wmf_error_t error)
{
    switch (error) {
    case wmf_E_None:
        return QStringLiteral("no error");
    case wmf_E_InsMem:
        return QStringLiteral("not enough memory");
    case wmf_E_BadFile:
        return QStringLiteral("the file cannot be read");
    case wmf_E_BadFormat:
        return QStringLiteral("it is not a valid metafile");
    case wmf_E_EOF:
        return QStringLiteral("the file ends too early");
    case wmf_E_DeviceError:
    case wmf_E_Glitch:
    case wmf_E_Assert:
        return QStringLiteral("it cannot be drawn");
    // The library reports this code when checkTime has returned a nonzero value.
    case wmf_E_UserExit:
        return QStringLiteral("it takes too long to draw");
    }
    return QStringLiteral("unknown error");
}

// Stops the drawing of a metafile that takes too long.
int checkTime(void* context, float)
{
    // The context is the address of the session's clock_, as registered in the constructor. A
    // nonzero result asks the library to stop; the progress fraction it passes is ignored.
    return static_cast<QElapsedTimer*>(context)->elapsed() > kMaxDrawMilliseconds ? 1 : 0;
}

// Frees a picture the metafile library's drawing device hands over to its caller. The library
// does not export its own release for these pictures, so this frees their parts as it would.
struct DrawnPictureFree {
    // unique_ptr calls this only for a non-null picture, so the pointer itself needs no test.
    // Parts go before what points to them: rows before pixels, the list before clip, the picture
    // last.
    void operator()(gdImage* picture) const
    {
        if (picture->pixels != nullptr) {
            for (int y = 0; y < picture->sy; ++y)
                std::free(picture->pixels[y]);
            std::free(picture->pixels);
        }
        std::free(picture->tpixels);
        std::free(picture->_tpixels);
        std::free(picture->polyInts);
        std::free(picture->style);
        if (picture->clip != nullptr) {
            std::free(picture->clip->list);
            std::free(picture->clip);
        }
        std::free(picture);
    }
};
using DrawnPicture = std::unique_ptr<gdImage, DrawnPictureFree>;

// The metafile library's session over a file's bytes; closed on every path.
class MetafileSession {
public:
    MetafileSession()
    {
        // Value-initialised, so every option not set here is zero; WMF_OPT_FUNCTION in the flags
        // is what makes the library read the function field.
        wmfAPI_Options options{};
        options.function = wmf_gd_function;
        const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL
            | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        check(wmf_api_create(&api_, flags, &options));
        // Started here, so the time limit counts from the session's creation and not from the
        // start of playing.
        clock_.start();
        wmf_status_function(api_, &clock_, checkTime);
    }
    ~MetafileSession()
    {
        // The stream is closed only if wmf_mem_open succeeded, and before the handle it belongs to
        // is destroyed.
        if (opened_)
            wmf_mem_close(api_);
        if (api_ != nullptr)
            wmf_api_destroy(api_);
    }
    // A copy would destroy the same handle twice, and the library holds the address of this
    // object's clock_.
    MetafileSession(const MetafileSession&) = delete;
    MetafileSession& operator=(const MetafileSession&) = delete;

    // The library reads the bytes and never writes them.
    void open(const unsigned char* data, qint64 size)
    {
        // The library reads from this buffer while it scans and plays, so the bytes must outlive
        // the session.
        check(wmf_mem_open(api_, const_cast<unsigned char*>(data), static_cast<long>(size)));
        opened_ = true;
    }

    QImage draw()
    {
        wmfD_Rect box{};
        check(wmf_scan(api_, 0, &box));
        const bool placeable = api_->File->placeable != 0 && api_->File->pmh != nullptr
            && api_->File->pmh->Inch != 0;
        // The declared frame replaces the scanned bounds; frame divides by Inch, which the test
        // above has shown to be nonzero.
        if (placeable)
            box = frame(*api_->File->pmh);
        unsigned int width = 0;
        unsigned int height = 0;
        const double dpi = placeable ? kScreenDpi : kPointsPerInch;
        check(wmf_display_size(api_, &width, &height, dpi, dpi));
        if (width == 0 || height == 0 || box.BR.x <= box.TL.x || box.BR.y <= box.TL.y)
            throw Error(QStringLiteral("it has no size"));
        // Checked before playing, so that an oversized picture is refused before it is drawn. The
        // product is taken in 64 bits and cannot overflow.
        if (width > static_cast<unsigned>(kMaxPictureSide)
            || height > static_cast<unsigned>(kMaxPictureSide)
            || qint64{width} * qint64{height} > kMaxPicturePixels)
            throw Error(QStringLiteral("%1 x %2 is too large").arg(width).arg(height));
        auto* device = WMF_GD_GetData(api_);
        device->type = wmf_gd_image;
        device->bbox = box;
        device->width = width;
        device->height = height;
        // The result is held back until the picture has an owner, so a picture left by a failed
        // play is freed as well.
        const wmf_error_t played = wmf_play(api_, 0, &box);
        const DrawnPicture picture(static_cast<gdImage*>(device->gd_image));
        // Ownership has passed to picture, so the device must not keep a pointer to it.
        device->gd_image = nullptr;
        check(played);
        const int* pixels = picture ? wmf_gd_image_pixels(picture.get()) : nullptr;
        if (pixels == nullptr)
            throw Error(QStringLiteral("it cannot be drawn"));
        return toImage(pixels, static_cast<int>(width), static_cast<int>(height));
    }

private:
    static void check(wmf_error_t error)
    {
        if (error != wmf_E_None)
            throw Error(describe(error));
    }

    // The frame a placeable metafile declares, in libwmf's coordinates.
    static wmfD_Rect frame(const wmfPlaceableMetaHeader& header)
    {
        // With Inch at 1440, a Right of 2880 becomes 144 points, which is two inches. Taking min
        // and max below accepts corners given in either order.
        const double scale = kPointsPerInch / header.Inch;
        wmfD_Rect r{};
        r.TL.x = static_cast<float>(std::min(header.Left, header.Right) * scale);
        r.TL.y = static_cast<float>(std::min(header.Top, header.Bottom) * scale);
        r.BR.x = static_cast<float>(std::max(header.Left, header.Right) * scale);
        r.BR.y = static_cast<float>(std::max(header.Top, header.Bottom) * scale);
        return r;
    }

    // The drawing's pixels: red, green and blue with a 7-bit transparency above them.
    static QImage toImage(const int* pixels, int width, int height)
    {
        QImage image = allocatePicture(width, height, QImage::Format_ARGB32);
        if (image.isNull())
            throw Error(QStringLiteral("not enough memory"));
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            const int* in = pixels + qsizetype{y} * width;
            for (int x = 0; x < width; ++x) {
                const auto p = static_cast<unsigned>(in[x]);
                const unsigned transparency = (p >> 24) & 0x7F;
                // Turns 0 (opaque) to 127 (clear) into 255 to 0, rounded: 0 gives 255, 64 gives
                // 255 - 129 = 126, and 127 gives 0.
                const unsigned alpha = 255 - (transparency * 255 + 63) / 127;
                out[x] = (alpha << 24) | (p & 0xFFFFFF);
            }
        }
        return image;
    }

    wmfAPI* api_ = nullptr;
    // Set only after a successful open; tells the destructor whether there is a stream to close.
    bool opened_ = false;
    QElapsedTimer clock_;
};

} // namespace

QImage drawMetafile(const unsigned char* data, qint64 size)
{
    MetafileSession session;
    session.open(data, size);
    return session.draw();
}

} // namespace platform::decoders
