/*
 * Decodes picture files into QImage by looking at their first bytes. NViewLibLoad reads the file,
 * sniff names the format, and decode sends the data to the JPEG reader, Qt's bitmap reader or the
 * Magick library. JPEG and bitmap data fall back to Magick when the quicker reader declines, while
 * GIF, PCX and TGA go there directly. Helpers signal failure by throwing or by an empty optional,
 * and NViewLibLoad turns failures into a null image. The side and pixel limits are applied on both
 * the Qt and the Magick path.
 */
#include "platform/PictureLib.h"

#include "platform/Error.h"
#include "platform/JpegReader.h"
#include "platform/PictureMemory.h"

#include <Magick++.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Four bytes a pixel: 8192 x 8192 x 4 is 268435456 bytes, or 256 MiB, which makes the file limit
// below 512 MiB.
constexpr qint64 kMaxPictureBytes = kMaxPicturePixels * 4;
// Compressed data is at most about twice the size of the pixels it holds.
constexpr qint64 kMaxFileBytes = 2 * kMaxPictureBytes;

// The library refuses larger pictures before allocating their pixels, and never moves its
// pixel cache to disk.
void initialisePictureLibrary()
{
    // Limits are global to the library, so they are set once, even if several threads decode their
    // first picture together.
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
        // Four times the final image size, 1 GiB, because the library may hold its channels in
        // more than 8 bits each and needs working space.
        SetMagickResourceLimit(MemoryResource, 4 * kMaxPictureBytes);
        SetMagickResourceLimit(MapResource, 4 * kMaxPictureBytes);
        SetMagickResourceLimit(DiskResource, 0);
        SetMagickResourceLimit(ReadResource, kMaxFileBytes);
    });
}

int toByte(Magick::Quantum q)
{
    // Scales whatever channel depth the library was built with down to 0..255.
    return ScaleQuantumToChar(q);
}

// Converts rows of the library's pixels to 32-bit pixels, transparency kept or dropped.
void convertRows(const Magick::PixelPacket* in, QImage& image, int firstRow, int rows, bool alpha)
{
    const int width = image.width();
    // The input advances by exactly one image width per row, so the rows passed in must lie back
    // to back.
    for (int y = firstRow; y < firstRow + rows; ++y, in += width) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (alpha) {
            // The library stores opacity, where 0 is solid, and Qt stores alpha, where 255 is
            // solid; hence 255 minus the value.
            for (int x = 0; x < width; ++x)
                out[x] = qRgba(toByte(in[x].red), toByte(in[x].green), toByte(in[x].blue),
                               255 - toByte(in[x].opacity));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(toByte(in[x].red), toByte(in[x].green), toByte(in[x].blue));
        }
    }
}

// Copies the library's pixels into a 32-bit image, keeping transparency.
QImage toQImage(const Magick::Image& picture)
{
    const auto width = static_cast<int>(picture.columns());
    const auto height = static_cast<int>(picture.rows());
    const bool alpha = picture.matte();
    QImage image = allocatePicture(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw Error(QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));
    // Pixels held in memory come in one piece; others a row at a time.
    if (const Magick::PixelPacket* all = picture.getConstPixels(0, 0, picture.columns(), picture.rows())) {
        convertRows(all, image, 0, height, alpha);
        return image;
    }
    for (int y = 0; y < height; ++y) {
        // The row pointer is used before the next request, which may reuse the same memory.
        const Magick::PixelPacket* row = picture.getConstPixels(0, y, picture.columns(), 1);
        if (row == nullptr)
            throw Error(QStringLiteral("Cannot read the picture's pixels"));
        convertRows(row, image, y, 1, alpha);
    }
    return image;
}

// A frame smaller than its logical screen is placed on a transparent screen.
QImage onPage(QImage frame, const Magick::Geometry& page)
{
    const auto pageWidth = static_cast<qint64>(page.width());
    const auto pageHeight = static_cast<qint64>(page.height());
    // The library keeps an offset as a magnitude with a separate sign flag, so the two are joined
    // here.
    const qint64 x = page.xNegative() ? -qint64{page.xOff()} : qint64{page.xOff()};
    const qint64 y = page.yNegative() ? -qint64{page.yOff()} : qint64{page.yOff()};
    const bool fits = pageWidth <= kMaxPictureSide && pageHeight <= kMaxPictureSide
        && pageWidth * pageHeight <= kMaxPicturePixels;
    // The frame is returned as it is when the screen is empty or over the limits, or when the
    // frame already covers it without an offset. A 50 x 40 frame at 10,5 on a 100 x 80 screen goes
    // on to be placed.
    if (!fits || (pageWidth <= frame.width() && pageHeight <= frame.height() && x == 0 && y == 0)
        || pageWidth == 0 || pageHeight == 0)
        return frame;
    QImage screen(static_cast<int>(pageWidth), static_cast<int>(pageHeight),
                  QImage::Format_ARGB32);
    if (screen.isNull())
        return frame;
    screen.fill(Qt::transparent);
    QPainter painter(&screen);
    // Source mode copies the frame's pixels with their alpha instead of blending them with the
    // screen.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(static_cast<int>(x), static_cast<int>(y)), frame);
    return screen;
}

} // namespace

QImage decodeWithPictureLibrary(const QByteArray& data, const char* magick)
{
    initialisePictureLibrary();
    Magick::Image options;
    options.magick(magick);
    // Start at picture 0 and take one, so an animation yields its first frame only.
    options.subImage(0);
    options.subRange(1);
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    // Read straight from the caller's bytes, without the copy a Magick::Blob would make.
    MagickLib::Image* read = MagickLib::BlobToImage(options.constImageInfo(), data.constData(),
                                                    static_cast<size_t>(data.size()), &exception);
    // Warnings are let through, and the picture is still used; only severities from ErrorException
    // upwards count as failure.
    const bool failed = read == nullptr || exception.severity >= MagickLib::ErrorException;
    // The text is copied now because the exception's strings are freed just below.
    const QString reason = QString::fromLocal8Bit(exception.reason != nullptr ? exception.reason : "")
        + (exception.description != nullptr
               ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(exception.description))
               : QString());
    MagickLib::DestroyExceptionInfo(&exception);
    // Further pictures in the list are freed here, leaving a single one to own. The back link is
    // cut first so that the list being destroyed starts at the second picture.
    if (read != nullptr && read->next != nullptr) {
        read->next->previous = nullptr;
        MagickLib::DestroyImageList(read->next);
        read->next = nullptr;
    }
    Magick::Image picture(read); // owns what was read from here on
    // Thrown only after picture has taken ownership, so a partly read image is released as well.
    if (failed)
        throw Error(reason.isEmpty() ? QStringLiteral("The picture cannot be decoded") : reason);
    if (picture.columns() == 0 || picture.rows() == 0)
        throw Error(QStringLiteral("The picture holds no image"));
    // toQImage reads the channels as red, green and blue, so CMYK must be converted before it
    // runs.
    if (picture.colorSpace() == Magick::CMYKColorspace)
        picture.colorSpace(Magick::RGBColorspace);
    QImage image = toQImage(picture);
    const Magick::Geometry page = picture.page();
    if (page.isValid())
        image = onPage(std::move(image), page);
    return image;
}

namespace {

enum class Format { Unknown, Bmp, Dib, Gif, Jpeg, Pcx, Tga };

// Reads a little-endian value byte by byte, at any alignment. An offset beyond the data gives 0,
// which lets the header checks fail on short files without testing the length first.
std::uint32_t le32(const QByteArray& d, qsizetype at)
{
    if (at < 0 || d.size() < at + 4)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
        | std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const QByteArray& d, qsizetype at)
{
    if (at < 0 || d.size() < at + 2)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

unsigned byteAt(const QByteArray& d, qsizetype at)
{
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0u;
}

// The first field is the header's own size, which decides where the plane count sits: offset 8 in
// the 12-byte header, 12 in the longer ones. That count must be 1.
bool isDibHeader(const QByteArray& d)
{
    const std::uint32_t size = le32(d, 0);
    if (size == 12)
        return le16(d, 8) == 1;
    const bool known = size == 40 || size == 52 || size == 56 || size == 64 || size == 108
        || size == 124;
    return known && le16(d, 12) == 1;
}

// The leading byte 0x0A is also a plain line feed, so version, encoding and bit depth must all be
// plausible too, and the full 128-byte header present.
bool isPcxHeader(const QByteArray& d)
{
    const unsigned version = byteAt(d, 1);
    const unsigned bits = byteAt(d, 3);
    return d.size() >= 128 && byteAt(d, 0) == 0x0A
        && (version == 0 || version == 2 || version == 3 || version == 4 || version == 5)
        && byteAt(d, 2) <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// TGA has no signature at its start, so this only tests whether the fields are plausible. sniff
// therefore also asks for the file name or the footer.
bool isTgaHeader(const QByteArray& d)
{
    const unsigned mapType = byteAt(d, 1);
    const unsigned type = byteAt(d, 2);
    const unsigned depth = byteAt(d, 16);
    const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10
        || type == 11;
    return d.size() >= 18 && mapType <= 1 && knownType
        && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)
        && le16(d, 12) > 0 && le16(d, 14) > 0;
}

bool hasTgaFooter(const QByteArray& d)
{
    static constexpr char signature[] = "TRUEVISION-XFILE.";
    // The minimum of 44 bytes is an 18-byte header plus the 26-byte footer. The signature fills
    // the footer's last 18 bytes, of which the 17 visible characters are compared.
    return d.size() >= 26 + 18 && std::memcmp(d.constData() + d.size() - 18, signature, 17) == 0;
}

// The content decides; the name only tells a headerless TGA from random bytes.
Format sniff(const QByteArray& d, const QString& fileName)
{
    // Fixed signatures are tried first and the looser header checks after them, with TGA, the
    // weakest, last.
    if (d.startsWith("BM"))
        return Format::Bmp;
    if (d.startsWith("GIF87a") || d.startsWith("GIF89a"))
        return Format::Gif;
    if (d.startsWith("\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (isPcxHeader(d))
        return Format::Pcx;
    if (isDibHeader(d))
        return Format::Dib;
    const bool tgaName = fileName.endsWith(QLatin1String(".tga"), Qt::CaseInsensitive);
    if ((tgaName || hasTgaFooter(d)) && isTgaHeader(d))
        return Format::Tga;
    return Format::Unknown;
}

// A bitmap without its file header gets one, so that the bitmap readers take it.
QByteArray withFileHeader(const QByteArray& dib)
{
    // The file header must say where the pixels start, which is worked out from the info header,
    // palette and colour masks. With a 40-byte header, 8 bits and no colour count, the palette has
    // 256 entries of 4 bytes, so the pixels start at 14 + 40 + 1024 = 1078.
    const std::uint32_t infoSize = le32(dib, 0);
    std::uint32_t paletteBytes = 0;
    if (infoSize == 12) {
        const std::uint16_t bits = le16(dib, 10);
        // Palette entries take 3 bytes after the 12-byte header, so 8 bits give 3 << 8 = 768
        // bytes.
        paletteBytes = bits <= 8 ? 3u << bits : 0;
    } else {
        const std::uint16_t bits = le16(dib, 14);
        const std::uint32_t compression = le32(dib, 16);
        const std::uint32_t used = le32(dib, 32);
        const std::uint32_t entries = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
        paletteBytes = 4 * std::min<std::uint32_t>(entries, 256);
        // Only the 40-byte header is followed by separate colour masks, three or four of 4 bytes
        // each; longer headers contain them.
        if (infoSize == 40 && (compression == 3 || compression == 6))
            paletteBytes += compression == 3 ? 12 : 16;
    }
    const std::uint32_t offBits = 14 + infoSize + paletteBytes;
    const auto total = static_cast<std::uint32_t>(14 + dib.size());
    QByteArray file;
    file.reserve(14 + dib.size());
    file.append("BM", 2);
    // Writes file size, a reserved zero and pixel offset, each with its lowest byte first.
    for (std::uint32_t v : {total, std::uint32_t{0}, offBits})
        for (int i = 0; i < 4; ++i)
            file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    file.append(dib);
    return file;
}

// True for an uncompressed bitmap whose pixel rows are all in the file: the toolkit's reader
// takes those, and would show a cut-off file as if it were whole.
bool isCompleteUncompressedBitmap(const QByteArray& bmp)
{
    // Offsets here are 14 higher than in withFileHeader, because this data begins with the file
    // header.
    const std::uint32_t offBits = le32(bmp, 10);
    const std::uint32_t infoSize = le32(bmp, 14);
    qint64 width = 0;
    qint64 height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12) {
        width = le16(bmp, 18);
        height = le16(bmp, 20);
        bits = le16(bmp, 24);
    } else {
        width = static_cast<std::int32_t>(le32(bmp, 18));
        height = static_cast<std::int32_t>(le32(bmp, 22));
        bits = le16(bmp, 28);
        compression = le32(bmp, 30);
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || width <= 0 || height == 0 || bits == 0 || bits > 32)
        return false;
    // A negative height marks rows stored from the top down; the amount of data is the same.
    height = height < 0 ? -height : height;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return qint64{offBits} + stride * height <= bmp.size();
}

// An empty result means that another decoder should be tried, not that the picture is bad.
std::optional<QImage> decodeWithToolkit(const QByteArray& data, const char* format)
{
    // Shares the caller's bytes without a copy, so data must outlive the reader, as it does within
    // this call.
    QByteArray view = QByteArray::fromRawData(data.constData(), data.size());
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The size comes from the header, so an oversized picture is refused before its pixels are
    // allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide
        || qint64{size.width()} * size.height() > kMaxPicturePixels)
        return std::nullopt;
    // The limit is in megabytes: 256 + 1 = 257, just above the largest picture allowed.
    reader.setAllocationLimit(static_cast<int>(kMaxPictureBytes / (1024 * 1024)) + 1);
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image;
}

QImage decodeBitmap(const QByteArray& bmp)
{
    // Incomplete or compressed bitmaps skip the toolkit, and so do those it fails to read.
    if (isCompleteUncompressedBitmap(bmp))
        if (auto image = decodeWithToolkit(bmp, "bmp"))
            return *image;
    return decodeWithPictureLibrary(bmp, "BMP");
}

QImage decode(const QByteArray& data, Format format)
{
    switch (format) {
    case Format::Jpeg:
        // An empty result from the JPEG reader leads to a second try with the library.
        if (auto image = decodeJpeg(data, kMaxPictureSide, kMaxPicturePixels))
            return *image;
        return decodeWithPictureLibrary(data, "JPEG");
    case Format::Bmp:
        return decodeBitmap(data);
    case Format::Dib:
        return decodeBitmap(withFileHeader(data));
    case Format::Gif:
        return decodeWithPictureLibrary(data, "GIF");
    case Format::Pcx:
        return decodeWithPictureLibrary(data, "PCX");
    case Format::Tga:
        return decodeWithPictureLibrary(data, "TGA");
    case Format::Unknown:
        break;
    }
    return {};
}

} // namespace
} // namespace platform

QImage NViewLibLoad(const QString& fileName, int flag)
{
    Q_UNUSED(flag);
    const auto bytes = platform::FileBytes::read(fileName, platform::kMaxFileBytes);
    if (!bytes)
        return {};
    const QByteArray data = bytes->view();
    try {
        // The name is passed along only for the TGA test. Anything thrown that derives from
        // std::exception, running out of memory included, becomes a null image.
        return platform::decode(data, platform::sniff(data, fileName));
    } catch (const std::exception&) {
        return {};
    }
}
