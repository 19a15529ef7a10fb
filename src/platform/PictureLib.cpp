#include "platform/PictureLib.h"

#include "platform/Error.h"

#include <Magick++.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

namespace platform {
namespace {

constexpr qint64 kMaxFileBytes = qint64{768} * 1024 * 1024;
constexpr qint64 kMaxPictureBytes = kMaxPicturePixels * 4;

// The picture library's limits: larger pictures are refused before their pixels are
// allocated, and its pixel cache never spills to disk.
void initialisePictureLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        using namespace MagickLib;
        SetMagickResourceLimit(WidthResource, kMaxPictureSide);
        SetMagickResourceLimit(HeightResource, kMaxPictureSide);
        SetMagickResourceLimit(PixelsResource, kMaxPicturePixels);
        SetMagickResourceLimit(MemoryResource, 3 * kMaxPictureBytes);
        SetMagickResourceLimit(MapResource, 3 * kMaxPictureBytes);
        SetMagickResourceLimit(DiskResource, 0);
        SetMagickResourceLimit(ReadResource, kMaxFileBytes);
    });
}

// Copies the library's pixels into a 32-bit image, keeping transparency.
QImage toQImage(const Magick::Image& picture)
{
    const auto width = static_cast<int>(picture.columns());
    const auto height = static_cast<int>(picture.rows());
    const bool alpha = picture.matte();
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw Error(QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));
    for (int y = 0; y < height; ++y) {
        const Magick::PixelPacket* row = picture.getConstPixels(0, y, picture.columns(), 1);
        if (row == nullptr)
            throw Error(QStringLiteral("Cannot read the picture's pixels"));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto& p = row[x];
            const int a = alpha ? 255 - ScaleQuantumToChar(p.opacity) : 255;
            out[x] = qRgba(ScaleQuantumToChar(p.red), ScaleQuantumToChar(p.green),
                           ScaleQuantumToChar(p.blue), a);
        }
    }
    return image;
}

enum class Format { Unknown, Bmp, Dib, Gif, Jpeg, Pcx, Tga };

std::uint32_t le32(const QByteArray& d, qsizetype at)
{
    if (d.size() < at + 4)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
        | std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const QByteArray& d, qsizetype at)
{
    if (d.size() < at + 2)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

unsigned char byteAt(const QByteArray& d, qsizetype at)
{
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
}

bool isDibHeader(const QByteArray& d)
{
    const std::uint32_t size = le32(d, 0);
    if (size == 12)
        return le16(d, 8) == 1;
    const bool known = size == 40 || size == 52 || size == 56 || size == 64 || size == 108
        || size == 124;
    return known && le16(d, 12) == 1;
}

bool isPcxHeader(const QByteArray& d)
{
    const unsigned char version = byteAt(d, 1);
    const unsigned char bits = byteAt(d, 3);
    return d.size() >= 128 && byteAt(d, 0) == 0x0A
        && (version == 0 || version == 2 || version == 3 || version == 4 || version == 5)
        && byteAt(d, 2) <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

bool isTgaHeader(const QByteArray& d)
{
    const unsigned char mapType = byteAt(d, 1);
    const unsigned char type = byteAt(d, 2);
    const unsigned char depth = byteAt(d, 16);
    const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10
        || type == 11;
    return d.size() >= 18 && mapType <= 1 && knownType
        && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)
        && le16(d, 12) > 0 && le16(d, 14) > 0;
}

bool hasTgaFooter(const QByteArray& d)
{
    static constexpr char signature[] = "TRUEVISION-XFILE.";
    return d.size() >= 26 + 18 && std::memcmp(d.constData() + d.size() - 18, signature, 17) == 0;
}

Format sniff(const QByteArray& d, const QString& fileName)
{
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

// A bitmap without its file header gets one, so that the bitmap coders can read it.
QByteArray withFileHeader(const QByteArray& dib)
{
    const std::uint32_t infoSize = le32(dib, 0);
    std::uint32_t paletteBytes = 0;
    if (infoSize == 12) {
        const std::uint16_t bits = le16(dib, 10);
        paletteBytes = bits <= 8 ? 3u << bits : 0;
    } else {
        const std::uint16_t bits = le16(dib, 14);
        const std::uint32_t compression = le32(dib, 16);
        const std::uint32_t used = le32(dib, 32);
        const std::uint32_t entries = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
        paletteBytes = 4 * std::min<std::uint32_t>(entries, 256);
        if (infoSize == 40 && (compression == 3 || compression == 6))
            paletteBytes += compression == 3 ? 12 : 16;
    }
    const std::uint32_t offBits = 14 + infoSize + paletteBytes;
    const auto total = static_cast<std::uint32_t>(14 + dib.size());
    QByteArray file;
    file.reserve(14 + dib.size());
    file.append("BM", 2);
    for (std::uint32_t v : {total, std::uint32_t{0}, offBits})
        for (int i = 0; i < 4; ++i)
            file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    file.append(dib);
    return file;
}

} // namespace

QImage decodeWithPictureLibrary(const QByteArray& data, const char* magick)
{
    initialisePictureLibrary();
    try {
        Magick::Image picture;
        picture.magick(magick);
        picture.subImage(0);
        picture.subRange(1);
        picture.read(Magick::Blob(data.constData(), static_cast<size_t>(data.size())));
        return toQImage(picture);
    } catch (const Magick::Exception& e) {
        throw Error(QString::fromStdString(e.what()));
    }
}

namespace {

std::optional<QImage> decodeWithQt(const QByteArray& data, const char* format)
{
    QByteArray copy = QByteArray::fromRawData(data.constData(), data.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide
        || qint64{size.width()} * size.height() > kMaxPicturePixels)
        return std::nullopt;
    reader.setAllocationLimit(static_cast<int>(kMaxPictureBytes / (1024 * 1024)));
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image;
}

QImage decode(const QByteArray& data, Format format)
{
    switch (format) {
    case Format::Jpeg:
        return decodeWithQt(data, "jpeg").value_or(QImage());
    case Format::Bmp:
        return decodeWithPictureLibrary(data, "BMP");
    case Format::Dib:
        return decodeWithPictureLibrary(withFileHeader(data), "BMP");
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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > platform::kMaxFileBytes)
        return {};
    const QByteArray data = file.readAll();
    try {
        return platform::decode(data, platform::sniff(data, fileName));
    } catch (const std::exception&) {
        return {};
    }
}
