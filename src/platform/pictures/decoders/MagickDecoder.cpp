#include "platform/pictures/decoders/Decoders.h"

#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/PictureMemory.h"

#include <Magick++.h>

#include <QPainter>

#include <mutex>

namespace platform::decoders {
namespace {

// The library refuses larger pictures before allocating their pixels, and never moves its
// pixel cache to disk.
void initialisePictureLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace MagickLib;
        // The library must not take over the process's signal handling.
        ExceptionInfo exception;
        GetExceptionInfo(&exception);
        InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
        DestroyExceptionInfo(&exception);
        SetMagickResourceLimit(WidthResource, kMaxPictureSide);
        SetMagickResourceLimit(HeightResource, kMaxPictureSide);
        SetMagickResourceLimit(PixelsResource, kMaxPicturePixels);
        SetMagickResourceLimit(MemoryResource, 4 * kMaxPictureBytes);
        SetMagickResourceLimit(MapResource, 4 * kMaxPictureBytes);
        SetMagickResourceLimit(DiskResource, 0);
        SetMagickResourceLimit(ReadResource, kMaxPictureFileBytes);
    });
}

int toByte(Magick::Quantum q)
{
    return ScaleQuantumToChar(q);
}

// Converts rows of the library's pixels to 32-bit pixels, transparency kept or dropped.
void convertRows(const Magick::PixelPacket* in, QImage& image, int firstRow, int rows, bool alpha)
{
    const int width = image.width();
    for (int y = firstRow; y < firstRow + rows; ++y, in += width) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (alpha) {
            for (int x = 0; x < width; ++x)
                out[x] = qRgba(toByte(in[x].red), toByte(in[x].green), toByte(in[x].blue),
                               255 - toByte(in[x].opacity));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(toByte(in[x].red), toByte(in[x].green), toByte(in[x].blue));
        }
    }
}

// Copies the library's pixels into a 32-bit image made by make, keeping transparency.
QImage toQImage(const Magick::Image& picture, const MakeOutput& make)
{
    const auto width = static_cast<int>(picture.columns());
    const auto height = static_cast<int>(picture.rows());
    const bool alpha = picture.matte();
    QImage image = make(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw Error(QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));
    // Pixels held in memory come in one piece; others a row at a time.
    if (const Magick::PixelPacket* all = picture.getConstPixels(0, 0, picture.columns(), picture.rows())) {
        convertRows(all, image, 0, height, alpha);
        return image;
    }
    for (int y = 0; y < height; ++y) {
        const Magick::PixelPacket* row = picture.getConstPixels(0, y, picture.columns(), 1);
        if (row == nullptr)
            throw Error(QStringLiteral("Cannot read the picture's pixels"));
        convertRows(row, image, y, 1, alpha);
    }
    return image;
}

// Where a frame goes on its logical screen.
struct Page {
    QPoint offset;
    QSize size;
};

// The screen a frame is placed on when it is smaller than it or offset on it; an empty size
// when the frame fills its screen (or the screen is beyond the limits).
Page pagePlacement(const Magick::Image& picture)
{
    const Magick::Geometry page = picture.page();
    if (!page.isValid())
        return {};
    const auto pageWidth = static_cast<qint64>(page.width());
    const auto pageHeight = static_cast<qint64>(page.height());
    const qint64 x = page.xNegative() ? -qint64{page.xOff()} : qint64{page.xOff()};
    const qint64 y = page.yNegative() ? -qint64{page.yOff()} : qint64{page.yOff()};
    const bool fits = pageWidth <= kMaxPictureSide && pageHeight <= kMaxPictureSide
        && pageWidth * pageHeight <= kMaxPicturePixels;
    const auto columns = static_cast<qint64>(picture.columns());
    const auto rows = static_cast<qint64>(picture.rows());
    if (!fits || (pageWidth <= columns && pageHeight <= rows && x == 0 && y == 0)
        || pageWidth == 0 || pageHeight == 0)
        return {};
    return {QPoint(static_cast<int>(x), static_cast<int>(y)),
            QSize(static_cast<int>(pageWidth), static_cast<int>(pageHeight))};
}

// The frame on a transparent screen of the page's size, at the page's offset.
QImage onPage(const QImage& frame, const Page& page, const MakeOutput& make)
{
    QImage screen = make(page.size.width(), page.size.height(), QImage::Format_ARGB32);
    if (screen.isNull())
        throw Error(QStringLiteral("Not enough memory for a %1 x %2 picture").arg(page.size.width()).arg(page.size.height()));
    screen.fill(Qt::transparent);
    QPainter painter(&screen);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(page.offset, frame);
    painter.end();
    return screen;
}

} // namespace

void prepareMagick(const char* magick)
{
    initialisePictureLibrary();
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    MagickLib::GetMagickInfo(magick, &exception);
    MagickLib::DestroyExceptionInfo(&exception);
}

QImage decodeWithMagick(const char* data, qint64 size, const char* magick, const MakeOutput& output)
{
    initialisePictureLibrary();
    Magick::Image options;
    options.magick(magick);
    options.subImage(0);
    options.subRange(1);
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    // Read straight from the caller's bytes, without the copy a Magick::Blob would make.
    MagickLib::Image* read = MagickLib::BlobToImage(options.constImageInfo(), data,
                                                    static_cast<size_t>(size), &exception);
    const bool failed = read == nullptr || exception.severity >= MagickLib::ErrorException;
    const QString reason = QString::fromLocal8Bit(exception.reason != nullptr ? exception.reason : "")
        + (exception.description != nullptr && *exception.description != '\0'
               ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(exception.description))
               : QString());
    MagickLib::DestroyExceptionInfo(&exception);
    if (read != nullptr && read->next != nullptr) {
        read->next->previous = nullptr;
        MagickLib::DestroyImageList(read->next);
        read->next = nullptr;
    }
    Magick::Image picture(read); // owns what was read from here on
    if (failed)
        throw Error(reason.isEmpty() ? QStringLiteral("The picture cannot be decoded") : reason);
    if (picture.columns() == 0 || picture.rows() == 0)
        throw Error(QStringLiteral("The picture holds no image"));
    if (picture.colorSpace() == Magick::CMYKColorspace)
        picture.colorSpace(Magick::RGBColorspace);
    const Page page = pagePlacement(picture);
    if (page.size.isEmpty())
        return toQImage(picture, output);
    return onPage(toQImage(picture, allocatePicture), page, output);
}

} // namespace platform::decoders
