#include "platform/pictures/PictureLib.h"

#include "platform/core/Error.h"
#include "platform/pictures/BitmapReader.h"
#include "platform/pictures/DecoderProcess.h"
#include "platform/pictures/JpegReader.h"
#include "platform/pictures/PictureMemory.h"
#include "platform/pictures/PictureTypes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace platform {

QImage decodeWithPictureLibrary(const QByteArray& data, const char* magick)
{
    return decodeInProcess(magick, data.constData(), data.size());
}

namespace {

enum class Format { Unknown, Bmp, Dib, Gif, Jpeg, Pcx, Tga };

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
    const unsigned version = byteAt(d, 1);
    const unsigned bits = byteAt(d, 3);
    return d.size() >= 128 && byteAt(d, 0) == 0x0A
        && (version == 0 || version == 2 || version == 3 || version == 4 || version == 5)
        && byteAt(d, 2) <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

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

// The last 18 bytes of a file of fileSize bytes end a TGA picture of the newer kind.
bool isTgaFooter(const QByteArray& last, qint64 fileSize)
{
    static constexpr char signature[] = "TRUEVISION-XFILE.";
    return fileSize >= 26 + 18 && last.size() == 18 && std::memcmp(last.constData(), signature, 17) == 0;
}

bool hasTgaFooter(const QByteArray& d)
{
    return isTgaFooter(d.right(18), d.size());
}

// The content decides; the name only tells a headerless TGA from random bytes. tgaFooter
// says whether the file ends as a TGA picture, when d is only the file's head.
Format sniff(const QByteArray& d, const QString& fileName, std::optional<bool> tgaFooter = std::nullopt)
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
    const PictureType* type = pictureType(fileName.mid(fileName.lastIndexOf(QLatin1Char('.'))));
    const bool tgaName = type != nullptr && type->name == QLatin1StringView("TGA");
    if ((tgaName || tgaFooter.value_or(hasTgaFooter(d))) && isTgaHeader(d))
        return Format::Tga;
    return Format::Unknown;
}

// Decodes data with the picture library. wholeFile is the file open, when data is that whole
// file unchanged: the decoder process then maps the file itself, and nothing is copied.
QImage decodeWithLibrary(const QByteArray& data, const char* magick, const FileBytes* wholeFile)
{
    if (wholeFile != nullptr && wholeFile->fd() >= 0)
        return decodeFileInProcess(magick, wholeFile->fd(), wholeFile->size());
    return decodeInProcess(magick, data.constData(), data.size());
}

// A bitmap without its file header gets one, so that the bitmap readers take it.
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

// True for an uncompressed bitmap whose pixel rows are all in the file: Qt's reader
// takes those, and would show a cut-off file as if it were whole.
bool isCompleteUncompressedBitmap(const QByteArray& bmp)
{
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
    height = height < 0 ? -height : height;
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return qint64{offBits} + stride * height <= bmp.size();
}

// Where a GIF's first image descriptor starts, or -1 when the data holds none.
qsizetype firstFrameAt(const QByteArray& gif)
{
    const unsigned flags = byteAt(gif, 10);
    qsizetype at = 13 + ((flags & 0x80) != 0 ? 3 * (qsizetype{2} << (flags & 7)) : 0);
    // Extension blocks (0x21, label, sub-blocks ending with an empty one) come first.
    while (byteAt(gif, at) == 0x21) {
        at += 2;
        while (at < gif.size() && byteAt(gif, at) != 0)
            at += 1 + byteAt(gif, at);
        ++at;
    }
    return byteAt(gif, at) == 0x2C && at + 9 <= gif.size() ? at : -1;
}

// True when a GIF's first frame covers its logical screen exactly. Qt's reader and the
// picture library then give the same pixels; for other frames the reader fills the rest of the
// screen with the background colour, the library leaves it transparent.
bool firstFrameFillsScreen(const QByteArray& gif)
{
    const qsizetype at = firstFrameAt(gif);
    return at >= 0 && le16(gif, at + 1) == 0 && le16(gif, at + 3) == 0
        && le16(gif, at + 5) == le16(gif, 6) && le16(gif, at + 7) == le16(gif, 8);
}

void putLe16(QByteArray& d, qsizetype at, std::uint16_t v)
{
    d[at] = static_cast<char>(v & 0xFF);
    d[at + 1] = static_cast<char>(v >> 8);
}

// A frame is placed on its logical screen, the rest left transparent; but a screen far larger
// than the first frame (a few bytes can claim 65535 x 65535) is not made: such a frame shows
// at its own size. Far larger: more than 16 times the frame's pixels, and more than a
// megapixel. Nullopt when the picture is taken as it is.
std::optional<QByteArray> withBoundedScreen(const QByteArray& gif)
{
    const qsizetype at = firstFrameAt(gif);
    if (at < 0)
        return std::nullopt;
    const qint64 screen = qint64{le16(gif, 6)} * le16(gif, 8);
    const qint64 frame = qint64{le16(gif, at + 5)} * le16(gif, at + 7);
    if (screen <= std::max<qint64>(16 * frame, qint64{1} << 20))
        return std::nullopt;
    QByteArray bounded(gif.constData(), gif.size());
    putLe16(bounded, 6, le16(gif, at + 5));
    putLe16(bounded, 8, le16(gif, at + 7));
    putLe16(bounded, at + 1, 0);
    putLe16(bounded, at + 3, 0);
    return bounded;
}

// A TGA picture whose descriptor says its rows run right to left, which the picture library
// does not heed.
bool runsRightToLeft(const QByteArray& tga)
{
    return (byteAt(tga, 17) & 0x10) != 0;
}

// A TGA picture as the library decodes it, its rows turned when they run right to left.
QImage facingRight(QImage image, const QByteArray& tga)
{
    return runsRightToLeft(tga) ? std::move(image).mirrored(true, false) : image;
}

// Where a colour-mapped TGA picture's map starts: pixels index its entries from there. The
// picture library takes only maps that start at entry 0.
unsigned tgaMapStart(const QByteArray& tga)
{
    const unsigned type = byteAt(tga, 2);
    return byteAt(tga, 1) == 1 && (type == 1 || type == 9) ? le16(tga, 3) : 0;
}

// The same picture with a map that starts at entry 0: the entries before the first are added,
// black. Empty when the map would grow beyond what its header can count.
QByteArray withMapFromZero(const QByteArray& tga)
{
    const unsigned start = tgaMapStart(tga);
    const unsigned entries = le16(tga, 5);
    const unsigned entryBytes = (byteAt(tga, 7) + 7) / 8;
    if (start + entries > 0xFFFF || entryBytes == 0 || entryBytes > 4)
        return {};
    const qsizetype mapAt = 18 + qsizetype{byteAt(tga, 0)};
    if (mapAt > tga.size())
        return {};
    QByteArray fixed = tga.left(mapAt);
    putLe16(fixed, 3, 0);
    putLe16(fixed, 5, static_cast<std::uint16_t>(start + entries));
    fixed.append(QByteArray(qsizetype{start} * entryBytes, '\0'));
    fixed.append(tga.constData() + mapAt, tga.size() - mapAt);
    return fixed;
}

QImage decodeTga(const QByteArray& tga, const FileBytes* wholeFile)
{
    if (tgaMapStart(tga) == 0)
        return facingRight(decodeWithLibrary(tga, "TGA", wholeFile), tga);
    const QByteArray fixed = withMapFromZero(tga);
    if (fixed.isEmpty())
        throw Error(QStringLiteral("its colour map is larger than a TGA file can hold"));
    return facingRight(decodeWithLibrary(fixed, "TGA", nullptr), tga);
}

std::optional<QImage> decodeWithQt(const QByteArray& data, const char* format)
{
    QByteArray view = QByteArray::fromRawData(data.constData(), data.size());
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Qt's bitmap reader gives a bitmap stored top-down a negative height.
    QSize size = reader.size();
    size.setHeight(std::abs(size.height()));
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide
        || qint64{size.width()} * size.height() > kMaxPicturePixels)
        return std::nullopt;
    reader.setAllocationLimit(static_cast<int>(kMaxPictureBytes / (1024 * 1024)) + 1);
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image;
}

QImage decodeBitmap(const QByteArray& bmp, const FileBytes* wholeFile)
{
    if (auto image = decodeOwnBitmap(bmp, kMaxPictureSide, kMaxPicturePixels))
        return *image;
    if (isCompleteUncompressedBitmap(bmp))
        if (auto image = decodeWithQt(bmp, "bmp"))
            return *image;
    return decodeWithLibrary(bmp, "BMP", wholeFile);
}

struct Decoded {
    QImage image;
    bool incomplete = false;
};

// Decodes data, the whole of file as it was read, as format; a start-up GIF is decoded by Qt's reader where
// that gives the library's pixels, so that an ordinary start does not start the picture
// library's decoder. JPEG pictures and uncompressed 24-bit bitmaps are read from the file
// before it is read whole (decodeFromFile).
Decoded decode(const QByteArray& data, const FileBytes& file, Format format, bool startUp)
{
    switch (format) {
    case Format::Jpeg:
        return {decodeWithLibrary(data, "JPEG", &file)};
    case Format::Bmp:
        return {decodeBitmap(data, &file)};
    case Format::Dib:
        return {decodeBitmap(withFileHeader(data), nullptr)};
    case Format::Gif:
        if (startUp && firstFrameFillsScreen(data))
            if (auto image = decodeWithQt(data, "gif"))
                return {*image};
        if (const auto bounded = withBoundedScreen(data))
            return {decodeWithLibrary(*bounded, "GIF", nullptr)};
        return {decodeWithLibrary(data, "GIF", &file)};
    case Format::Pcx:
        return {decodeWithLibrary(data, "PCX", &file)};
    case Format::Tga:
        return {decodeTga(data, &file)};
    case Format::Unknown:
        break;
    }
    return {};
}

// The pictures decoded from the open file itself, without reading it whole into memory first:
// a PCX or TGA picture, which only the picture library decodes, goes to the decoder process as
// the file; a JPEG picture is read in pieces as it is decoded; an uncompressed 24-bit bitmap is
// read straight into the picture's lines. Only the head and the tail that tell the format are
// read beforehand. Nullopt for any other file, which is then read whole.
std::optional<Decoded> decodeFromFile(const QString& fileName)
{
    const std::unique_ptr<QFile> opened = openRegularFile(fileName);
    if (!opened)
        return std::nullopt;
    QFile& file = *opened;
    const qint64 size = file.size();
    if (size > kMaxPictureFileBytes)
        return std::nullopt;
    const QByteArray head = file.read(128);
    QByteArray last;
    if (size > head.size() && file.seek(size - 18))
        last = file.read(18);
    const Format format = size > head.size() ? sniff(head, fileName, isTgaFooter(last, size))
                                             : sniff(head, fileName);
    const int fd = file.handle();
    switch (format) {
    case Format::Pcx:
        return Decoded{decodeFileInProcess("PCX", fd, size)};
    case Format::Tga:
        // A map that starts beyond entry 0 is rewritten, from the file's whole content.
        if (tgaMapStart(head) == 0)
            return Decoded{facingRight(decodeFileInProcess("TGA", fd, size), head)};
        break;
    case Format::Jpeg:
        if (auto jpeg = decodeJpeg(fd, kMaxPictureSide, kMaxPicturePixels))
            return Decoded{std::move(jpeg->image), jpeg->incomplete};
        return Decoded{decodeFileInProcess("JPEG", fd, size)};
    case Format::Bmp:
        if (auto image = readUncompressedBitmap(fd, size, head, kMaxPictureSide, kMaxPicturePixels))
            return Decoded{std::move(*image)};
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// What a file of this name should hold, for "not a JPEG file".
QString expectedKind(const QString& fileName)
{
    const PictureType* type = pictureType(fileName.mid(fileName.lastIndexOf(QLatin1Char('.'))));
    return type != nullptr ? QStringLiteral("a %1 file").arg(type->name) : QStringLiteral("a picture file");
}

QString unreadable(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("there is no such file");
    if (info.isFile() && info.size() > kMaxPictureFileBytes)
        return QStringLiteral("the file is larger than %1 MB").arg(kMaxPictureFileBytes >> 20);
    return QStringLiteral("the file cannot be read");
}

Decoded decodeFile(const QString& fileName, int flag)
{
    std::optional<Decoded> decoded = decodeFromFile(fileName);
    if (!decoded) {
        const auto bytes = FileBytes::read(fileName, kMaxPictureFileBytes);
        if (!bytes)
            throw Error(unreadable(fileName));
        const QByteArray data = bytes->view();
        const Format format = sniff(data, fileName);
        if (format == Format::Unknown)
            throw Error(QStringLiteral("not %1").arg(expectedKind(fileName)));
        decoded = decode(data, *bytes, format, flag == 0);
    }
    if (decoded->image.isNull())
        throw Error(QStringLiteral("the picture cannot be decoded"));
    return std::move(*decoded);
}

} // namespace

PictureOutcome loadPicture(const QString& fileName, int flag, const QString& shownName)
{
    // Said without an exception: a missing start-up picture is the common case.
    if (!QFileInfo::exists(fileName))
        return {{}, QStringLiteral("Cannot show %1: there is no such file").arg(shownName)};
    try {
        Decoded decoded = decodeFile(fileName, flag);
        PictureOutcome outcome{std::move(decoded.image), {}};
        if (decoded.incomplete)
            outcome.problem = QStringLiteral("%1 is incomplete: showing the part of the picture it holds")
                                  .arg(shownName);
        return outcome;
    } catch (const Error& e) {
        return {{}, QStringLiteral("Cannot show %1: %2").arg(shownName, e.message())};
    } catch (const std::bad_alloc&) {
        return {{}, QStringLiteral("Cannot show %1: not enough memory").arg(shownName)};
    } catch (const std::exception& e) {
        return {{}, QStringLiteral("Cannot show %1: %2").arg(shownName, QString::fromLocal8Bit(e.what()))};
    }
}

} // namespace platform

QImage NViewLibLoad(const QString& fileName, int flag)
{
    return platform::loadPicture(fileName, flag, fileName).image;
}
