/*
 * Decodes Windows bitmaps in two ways. decodeOwnBitmap takes a whole bitmap in memory and handles
 * 16- and 32-bit pixels and run-length data; readUncompressedBitmap takes the start of a file and
 * reads 24-bit rows from the descriptor straight into the picture. Both read the header through
 * Bytes and check the size before they allocate. An empty result means that the bitmap is not one
 * they take, while an exception means that decoding one they do take failed.
 */
#include "platform/pictures/BitmapReader.h"

#include "platform/core/Error.h"
#include "platform/files/SystemCalls.h"
#include "platform/pictures/PictureMemory.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <climits>
#include <sys/uio.h>

namespace platform {
namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// A view of the data, which must outlive it. Reads through at() beyond either end give 0, so
// header fields can be fetched without a test; data() has no such guard, and who uses it must have
// checked the range.
class Bytes {
public:
    explicit Bytes(QByteArrayView d) : d_(reinterpret_cast<const unsigned char*>(d.data())), size_(d.size()) {}
    qsizetype size() const { return size_; }
    unsigned at(qsizetype i) const { return i >= 0 && i < size_ ? d_[i] : 0u; }
    // Put together byte by byte, lowest first, so neither alignment nor the machine's byte order
    // matters: 28 00 00 00 is 40.
    std::uint32_t le16(qsizetype i) const { return at(i) | at(i + 1) << 8; }
    std::uint32_t le32(qsizetype i) const { return le16(i) | le16(i + 2) << 16; }
    const unsigned char* data() const { return d_; }

private:
    const unsigned char* d_;
    qsizetype size_;
};

Error bitmapError(const QString& reason)
{
    return Error(QStringLiteral("Cannot decode the bitmap: %1").arg(reason));
}

struct Header {
    std::uint32_t offBits = 0;
    std::uint32_t infoSize = 0;
    // Wider than the 32 bits stored, so that negating the lowest possible height cannot overflow.
    qint64 width = 0;
    qint64 height = 0; // negative: top-down
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours = 0;
};

Header readHeader(const Bytes& b)
{
    Header h;
    h.offBits = b.le32(10);
    h.infoSize = b.le32(14);
    // Through a signed 32-bit type first: FF FF FF FF has to become -1, not 4294967295.
    h.width = static_cast<std::int32_t>(b.le32(18));
    h.height = static_cast<std::int32_t>(b.le32(22));
    h.bits = b.le16(28);
    h.compression = b.le32(30);
    h.colours = b.le32(46);
    return h;
}

void checkSize(qint64 width, qint64 height, int maxSide, qint64 maxPixels)
{
    // The height is expected without its sign; callers turn a top-down one positive first.
    if (width <= 0 || height <= 0)
        throw bitmapError(QStringLiteral("its size %1 x %2 is not a picture's").arg(width).arg(height));
    // The sides are compared before the product is formed; with both within an int, it fits 64
    // bits.
    if (width > maxSide || height > maxSide || width * height > maxPixels)
        throw bitmapError(QStringLiteral("%1 x %2 is too large").arg(width).arg(height));
}

QImage allocate(qint64 width, qint64 height, QImage::Format format)
{
    // The casts to int rely on a size check that has passed.
    QImage image = allocatePicture(static_cast<int>(width), static_cast<int>(height), format);
    if (image.isNull())
        throw bitmapError(QStringLiteral("not enough memory"));
    return image;
}

// ---- 16- and 32-bit pixels -------------------------------------------------------------------

// One channel's mask, and the exact scale of its values to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0; // largest value; 0 for an absent channel

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        // The mask 0x07E0 has shift 5 and max 63.
        max = m >> shift;
    }
    unsigned scale(std::uint32_t pixel) const
    {
        // Needs a present channel, since max is the divisor. Half of max is added to round: with
        // max 63, the value 32 gives (8160 + 31) / 63 = 130. 64 bits are needed because a channel
        // may be up to 32 bits wide.
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<unsigned>((v * 255 + max / 2) / max);
    }
};

struct Masks {
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// The masks the header gives, or those of uncompressed pixels: 5-5-5 and 8-8-8, with alpha
// only where a header of 56 bytes or more names the fourth byte of 32-bit pixels alpha.
Masks masksOf(const Bytes& b, const Header& h)
{
    // A 40-byte header is followed by its masks; larger ones hold them.
    const qsizetype at = 14 + 40;
    if (h.compression == kRgb) {
        if (h.bits == 16)
            return {0x7C00, 0x03E0, 0x001F, 0};
        // The alpha mask lies at 66 to 69 of the data, which only a header of 56 bytes or more (14
        // + 56 = 70) covers.
        const bool alpha = h.infoSize >= 56 && b.le32(at + 12) == 0xFF000000;
        return {0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0};
    }
    Masks m{b.le32(at), b.le32(at + 4), b.le32(at + 8), 0};
    // Behind a 40-byte header with three masks the next four bytes are something else, so they are
    // not taken for alpha.
    const bool alphaStored = h.compression == kAlphaBitFields || h.infoSize >= 56;
    if (alphaStored)
        m.alpha = b.le32(at + 12);
    return m;
}

void checkMasks(const Masks& m, std::uint32_t bits)
{
    // A mask of zero passes: that channel is simply absent. What is refused is a bit outside the
    // pixel or one that two channels claim.
    const std::uint32_t all = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::uint32_t masks[] = {m.red, m.green, m.blue, m.alpha};
    std::uint32_t seen = 0;
    for (std::uint32_t mask : masks) {
        if ((mask & ~all) != 0 || (mask & seen) != 0)
            throw bitmapError(QStringLiteral("its colour masks overlap or exceed its pixels"));
        seen |= mask;
    }
}

template <typename Pixel, typename Convert>
void convertRows(const Bytes& b, const Header& h, qsizetype stride, QImage& image, Convert convert)
{
    const qint64 rows = image.height();
    const int width = image.width();
    for (qint64 row = 0; row < rows; ++row) {
        // Not bounds-checked; the caller has made sure that offBits plus all rows lies within the
        // data.
        const unsigned char* in = b.data() + h.offBits + row * stride;
        const int y = static_cast<int>(h.height < 0 ? row : rows - 1 - row);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            Pixel p;
            // Copied because the pixel data may start at any offset, so a direct read could be
            // misaligned.
            std::memcpy(&p, in + sizeof(Pixel) * static_cast<unsigned>(x), sizeof(Pixel));
            out[x] = convert(qFromLittleEndian(p));
        }
    }
}

QImage decodeDirectColour(const Bytes& b, const Header& h, int maxSide, qint64 maxPixels)
{
    const qint64 height = h.height < 0 ? -h.height : h.height;
    checkSize(h.width, height, maxSide, maxPixels);
    // Rows are padded to four bytes: three 16-bit pixels take 48 bits, (48 + 31) / 32 * 4 = 8
    // bytes.
    const qsizetype stride = (h.width * h.bits + 31) / 32 * 4;
    if (qint64{h.offBits} + stride * height > b.size())
        throw bitmapError(QStringLiteral("its pixel rows are not all there"));
    const Masks m = masksOf(b, h);
    checkMasks(m, h.bits);
    const Channel red(m.red), green(m.green), blue(m.blue), alpha(m.alpha);
    QImage image = allocate(h.width, height, m.alpha != 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    auto argb = [&](std::uint32_t p) {
        const unsigned a = m.alpha != 0 ? alpha.scale(p) : 255u;
        // An absent colour counts as 0, and the test keeps scale() from dividing by zero. Absent
        // alpha is full opacity instead.
        const auto part = [p](const Channel& c) { return c.max != 0 ? c.scale(p) : 0u; };
        return qRgba(static_cast<int>(part(red)), static_cast<int>(part(green)),
                     static_cast<int>(part(blue)), static_cast<int>(a));
    };
    if (h.bits == 16) {
        // Every 16-bit value once, then one look-up per pixel.
        std::vector<QRgb> table(65536);
        for (std::uint32_t p = 0; p < table.size(); ++p)
            table[p] = argb(p);
        convertRows<std::uint16_t>(b, h, stride, image, [&](std::uint16_t p) { return table[p]; });
    } else if (m.red == 0xFF0000 && m.green == 0xFF00 && m.blue == 0xFF
               && (m.alpha == 0 || m.alpha == 0xFF000000)) {
        // These masks are the layout of QRgb itself, so the pixel can be taken over whole; without
        // alpha the top byte is set, as its content has no meaning.
        const std::uint32_t opaque = m.alpha == 0 ? 0xFF000000u : 0u;
        convertRows<std::uint32_t>(b, h, stride, image, [opaque](std::uint32_t p) { return p | opaque; });
    } else {
        convertRows<std::uint32_t>(b, h, stride, image, argb);
    }
    return image;
}

// ---- Run-length compression ------------------------------------------------------------------

// The colour table of an 8- or 4-bit bitmap; the colours it leaves out are black.
std::array<QRgb, 256> runLengthPalette(const Bytes& b, const Header& h)
{
    std::array<QRgb, 256> palette;
    palette.fill(qRgb(0, 0, 0));
    // A count of 0 stands for the full table, 256 or 16 colours. The upper limit also keeps a
    // larger count from running past the array.
    const std::uint32_t entries = std::min<std::uint32_t>(h.colours != 0 ? h.colours : 1u << h.bits,
                                                          1u << h.bits);
    const qsizetype paletteAt = 14 + h.infoSize;
    // Stops before an entry that the data holds only in part.
    for (std::uint32_t i = 0; i < entries && paletteAt + 4 * (i + 1) <= b.size(); ++i) {
        const qsizetype at = paletteAt + 4 * i;
        // An entry is stored as blue, green, red and an unused byte.
        palette[i] = qRgb(static_cast<int>(b.at(at + 2)), static_cast<int>(b.at(at + 1)),
                          static_cast<int>(b.at(at)));
    }
    return palette;
}

// Where a run-length stream draws: a pen that moves right along a row, rows counted from the
// bottom. Pixels beyond the picture are passed over.
class RunLengthCanvas {
public:
    // Image and palette are kept by reference and must outlive the canvas.
    RunLengthCanvas(QImage& image, const std::array<QRgb, 256>& palette, bool fourBits)
        : image_(image), palette_(palette), four_(fourBits), width_(image.width()), height_(image.height())
    {
    }

    bool pastLastRow() const { return y_ >= height_; }

    // count pixels of one colour, or with four bits a byte's two colours in turn.
    void run(unsigned count, unsigned value)
    {
        for (unsigned i = 0; i < count && x_ < width_; ++i)
            put(colourAt(value, i));
    }

    // count pixels from the bytes at at; the bytes they take, padded to a 16-bit boundary.
    qsizetype literal(const Bytes& b, qsizetype at, unsigned count)
    {
        for (unsigned i = 0; i < count && x_ < width_; ++i)
            put(colourAt(b.at(at + (four_ ? i / 2 : i)), i));
        // Counted from the full count even when pixels were cut off at the right edge, so that the
        // stream goes on at the right place. Five 4-bit pixels take 3 bytes, padded to 4; three
        // 8-bit ones also take 4.
        const qsizetype bytes = four_ ? (count + 1) / 2 : count;
        return (bytes + 1) / 2 * 2;
    }

    void endOfLine()
    {
        x_ = 0;
        ++y_;
    }

    void move(unsigned right, unsigned up)
    {
        // May lead beyond the picture; put() then draws nothing, and a row past the last ends the
        // decoding.
        x_ += right;
        y_ += up;
    }

private:
    unsigned colourAt(unsigned byte, unsigned i) const
    {
        if (!four_)
            return byte;
        // The high half comes first: a run of 5 with the value 0x12 draws 1, 2, 1, 2, 1.
        return i % 2 == 0 ? byte >> 4 : byte & 0xF;
    }

    void put(unsigned index)
    {
        // Row 0 is the bottom one, so it maps to line height_ - 1. The index needs no check: it
        // comes from one byte, and the palette has 256 entries.
        if (x_ < width_ && y_ < height_)
            reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(height_ - 1 - y_)))[x_] = palette_[index];
        ++x_;
    }

    QImage& image_;
    const std::array<QRgb, 256>& palette_;
    const bool four_;
    const qint64 width_;
    const qint64 height_;
    qint64 x_ = 0;
    qint64 y_ = 0;
};

QImage decodeRunLength(const Bytes& b, const Header& h, int maxSide, qint64 maxPixels)
{
    if (h.height < 0)
        throw bitmapError(QStringLiteral("a compressed bitmap cannot be stored top-down"));
    checkSize(h.width, h.height, maxSide, maxPixels);
    const std::array<QRgb, 256> palette = runLengthPalette(b, h);
    QImage image = allocate(h.width, h.height, QImage::Format_RGB32);
    // The stream may skip pixels by moves, early line ends or an early end; those keep the first
    // colour.
    image.fill(palette[0]);
    RunLengthCanvas canvas(image, palette, h.compression == kRle4);
    // Every step reads at least two bytes, so a hostile stream ends with its data.
    qsizetype at = h.offBits;
    // Both bytes of a step must be there. Data that runs out before the end mark is no error: what
    // was drawn so far is returned.
    while (at + 1 < b.size() && !canvas.pastLastRow()) {
        const unsigned count = b.at(at);
        const unsigned value = b.at(at + 1);
        at += 2;
        if (count > 0) {
            canvas.run(count, value);
        } else if (value == 0) { // end of line
            canvas.endOfLine();
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // move right and up
            // The two distances follow the code itself and are skipped after use; beyond the data
            // they read as 0.
            canvas.move(b.at(at), b.at(at + 1));
            at += 2;
        } else { // value pixels as they are
            at += canvas.literal(b, at, value);
        }
    }
    return image;
}

} // namespace

std::optional<QImage> decodeOwnBitmap(QByteArrayView bmp, int maxSide, qint64 maxPixels)
{
    const Bytes b(bmp);
    // 14 bytes of file header and 40 of the smallest info header accepted here; with less, the
    // fields could not all be read.
    if (b.size() < 14 + 40 || b.at(0) != 'B' || b.at(1) != 'M')
        return std::nullopt;
    const Header h = readHeader(b);
    // The field at 26 is the number of colour planes, which the format fixes at 1.
    if (h.infoSize < 40 || h.infoSize > 124 || b.le16(26) != 1)
        return std::nullopt;
    const bool direct = (h.bits == 16 || h.bits == 32)
        && (h.compression == kRgb || h.compression == kBitFields || h.compression == kAlphaBitFields);
    if (direct) {
        const qint64 height = h.height < 0 ? -h.height : h.height;
        checkSize(h.width, height, maxSide, maxPixels);
        const qsizetype stride = (h.width * h.bits + 31) / 32 * 4;
        // Missing rows give an empty result here, whereas a bad or too large size has thrown just
        // above.
        if (qint64{h.offBits} + stride * height > b.size())
            return std::nullopt;
        return decodeDirectColour(b, h, maxSide, maxPixels);
    }
    // Each of the two compressions goes with one pixel depth; another pairing is not taken.
    const bool runLength = (h.compression == kRle8 && h.bits == 8) || (h.compression == kRle4 && h.bits == 4);
    if (runLength)
        return decodeRunLength(b, h, maxSide, maxPixels);
    return std::nullopt;
}

namespace {

// Reads the rows of the file open as fd into the picture's lines, in the file's order: every
// read fills as many lines as one call takes. A file that became shorter since its size was
// taken is refused: what is read is no longer the bitmap whose header was read.
void readRows(int fd, qint64 offset, qsizetype rowBytes, bool bottomUp, QImage& image)
{
    const int height = image.height();
    // The pointers lead into the picture's own buffer, so the image must not be copied or detached
    // until the reads are done.
    std::vector<iovec> lines(static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        lines[static_cast<std::size_t>(row)] = {image.scanLine(bottomUp ? height - 1 - row : row),
                                                 static_cast<std::size_t>(rowBytes)};
    std::size_t next = 0;
    auto at = static_cast<off_t>(offset);
    while (next < lines.size()) {
        // preadv accepts at most IOV_MAX lines in one call, so a tall picture takes several.
        const int count = static_cast<int>(std::min<std::size_t>(IOV_MAX, lines.size() - next));
        const ssize_t n = retryOnInterrupt([&] { return ::preadv(fd, &lines[next], count, at); });
        if (n < 0)
            throw bitmapError(QStringLiteral("the file cannot be read: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            throw bitmapError(QStringLiteral("the file became shorter while it was read"));
        at += n;
        // Past the lines filled, into the one filled in part.
        auto left = static_cast<std::size_t>(n);
        // With lines of 12 bytes and 30 read, two lines are done and 6 bytes are left; the third
        // then goes on 6 bytes in, with 6 to fill. Testing left first keeps lines[next] from being
        // read when all are filled.
        while (left > 0 && left >= lines[next].iov_len)
            left -= lines[next++].iov_len;
        if (left > 0) {
            lines[next].iov_base = static_cast<char*>(lines[next].iov_base) + left;
            lines[next].iov_len -= left;
        }
    }
}

} // namespace

std::optional<QImage> readUncompressedBitmap(int fd, qint64 fileSize, QByteArrayView head, int maxSide,
                                             qint64 maxPixels)
{
    const Bytes b(head);
    if (b.size() < 14 + 40 || b.at(0) != 'B' || b.at(1) != 'M')
        return std::nullopt;
    const Header h = readHeader(b);
    // Header fields are the only thing taken from head; the pixels come from fd, whose file
    // position preadv does not change.
    if (h.infoSize < 40 || h.infoSize > 124 || b.le16(26) != 1 || h.bits != 24 || h.compression != kRgb)
        return std::nullopt;
    const qint64 height = h.height < 0 ? -h.height : h.height;
    // A size out of bounds gives an empty result here, not an exception as in decodeOwnBitmap.
    if (h.width <= 0 || height == 0 || h.width > maxSide || height > maxSide || h.width * height > maxPixels)
        return std::nullopt;
    // The lines of a 24-bit picture are padded to four bytes as the bitmap's rows are.
    const qsizetype stride = (h.width * 24 + 31) / 32 * 4;
    // The rows must begin behind the header and end within the file, so this is settled before
    // memory is allocated.
    if (h.offBits < 14 + h.infoSize || qint64{h.offBits} + stride * height > fileSize)
        return std::nullopt;
    // This format stores blue, green, red as the file does, so the bytes can be read in place
    // without conversion.
    QImage image = allocate(h.width, height, QImage::Format_BGR888);
    readRows(fd, h.offBits, stride, h.height > 0, image);
    return image;
}

} // namespace platform
