/*
 * Reads an icon file into the best image it holds. The directory gives only the place and length
 * of each image; size and depth come from the image's own header, and entries with an unusable
 * header are dropped. The rest are sorted best first and decoded in turn, as PNG or as a bitmap
 * with a mask, until one succeeds. The entries are views into the loaded file, so its bytes must
 * outlive them.
 */
#include "platform/pictures/IconMetafileReaders.h"

#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/PictureMemory.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
namespace {

// Icons are small; a file larger than this is no icon.
constexpr qint64 kMaxIconFileBytes = qint64{64} * 1024 * 1024;
constexpr int kMaxIconSide = 4096;
// Limits decoding attempts, not entries: repeats of data already tried are skipped without
// counting.
constexpr std::size_t kMaxTries = 8;

Error iconError(const QString& fileName, const QString& reason)
{
    return Error(QStringLiteral("Cannot read the icon %1: %2").arg(fileName, reason));
}

// A view of bytes it does not own. Reads outside it give 0 instead of failing, so headers can be
// parsed before their length is checked, but a 0 may mean missing data.
class Bytes {
public:
    Bytes(const char* d, qsizetype size) : d_(reinterpret_cast<const unsigned char*>(d)), size_(size) {}
    qsizetype size() const { return size_; }
    unsigned at(qsizetype i) const { return i >= 0 && i < size_ ? d_[i] : 0u; }
    std::uint32_t le16(qsizetype i) const { return at(i) | at(i + 1) << 8; }
    std::uint32_t le32(qsizetype i) const { return le16(i) | le16(i + 2) << 16; }
    std::uint32_t be32(qsizetype i) const
    {
        return at(i) << 24 | at(i + 1) << 16 | at(i + 2) << 8 | at(i + 3);
    }
    // Both numbers come from the file, so they are clamped: offset 100 and length 50 in a 120-byte
    // file give the last 20 bytes, and an offset past the end gives an empty view.
    Bytes slice(qsizetype from, qsizetype length) const
    {
        from = std::clamp<qsizetype>(from, 0, size_);
        return {reinterpret_cast<const char*>(d_) + from, std::clamp<qsizetype>(length, 0, size_ - from)};
    }
    const unsigned char* data() const { return d_; }

private:
    const unsigned char* d_;
    qsizetype size_;
};

bool isPng(const Bytes& b)
{
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach to the end of the width and height fields that describe() reads at 16 and 20.
    return b.size() >= 24 && std::equal(signature, signature + 8, b.data());
}

// One image of the file as its own header describes it.
struct Entry {
    Bytes data;
    int width = 0;
    int height = 0;
    int depth = 0;
    int order = 0;
};

std::optional<Entry> describe(const Bytes& data, int order)
{
    Entry e{data, 0, 0, 0, order};
    if (isPng(data)) {
        // Capped one above the limit before the cast: a huge unsigned value would turn negative as
        // an int, while 4097 is simply refused below.
        e.width = static_cast<int>(std::min<std::uint32_t>(data.be32(16), kMaxIconSide + 1));
        e.height = static_cast<int>(std::min<std::uint32_t>(data.be32(20), kMaxIconSide + 1));
        // Samples per pixel, indexed by PNG colour type, 0 for types that do not exist. Type 6
        // with 8 bits a sample gives 8 * 4 = 32, comparable with a bitmap's depth when sorting.
        const int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const unsigned type = data.at(25);
        e.depth = static_cast<int>(data.at(24)) * (type < 7 ? channels[type] : 0);
    } else {
        if (data.le32(0) < 40)
            return std::nullopt;
        const auto width = static_cast<std::int32_t>(data.le32(4));
        // The header's height counts the colour rows and the mask rows together, so a
        // 32-pixel-high icon stores 64. A value of 1 halves to 0 and is refused by the last check.
        const auto doubled = static_cast<std::int32_t>(data.le32(8));
        if (width <= 0 || width > kMaxIconSide || doubled <= 0 || doubled / 2 > kMaxIconSide)
            return std::nullopt;
        e.width = width;
        e.height = doubled / 2;
        e.depth = static_cast<int>(data.le16(14));
    }
    if (e.width <= 0 || e.height <= 0 || e.width > kMaxIconSide || e.height > kMaxIconSide)
        return std::nullopt;
    return e;
}

std::optional<QImage> decodePng(const Entry& e)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(e.data.data()), e.data.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The limit is in megabytes: 4096 * 4096 * 4 bytes is 64, plus one to spare.
    reader.setAllocationLimit(static_cast<int>(qint64{kMaxIconSide} * kMaxIconSide * 4 / (1024 * 1024)) + 1);
    QImage image;
    if (!reader.read(&image) || image.size() != QSize(e.width, e.height))
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A bitmap image: colours (1, 4, 8, 24 or 32 bits a pixel) bottom-up, then the transparency
// mask, one bit a pixel, set where the image is transparent. 32-bit colours carry their own
// alpha; where that is 0 everywhere, the mask gives the transparency instead.
std::optional<QImage> decodeBitmap(const Entry& e)
{
    const Bytes& b = e.data;
    const std::uint32_t headerSize = b.le32(0);
    const int bits = e.depth;
    if (b.le32(16) != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return std::nullopt;
    std::array<QRgb, 256> palette;
    palette.fill(qRgb(0, 0, 0));
    // Starts just after the header, and the palette loop moves it on, so that it ends at the first
    // colour row.
    qsizetype at = headerSize;
    if (bits <= 8) {
        const std::uint32_t used = b.le32(32);
        // A count of 0 means a full palette. The cap keeps the index inside the array: at 4 bits
        // no more than 16 entries are read.
        const std::uint32_t entries = std::min<std::uint32_t>(used != 0 ? used : 1u << bits, 1u << bits);
        for (std::uint32_t i = 0; i < entries; ++i, at += 4)
            palette[i] = qRgb(static_cast<int>(b.at(at + 2)), static_cast<int>(b.at(at + 1)),
                              static_cast<int>(b.at(at)));
    }
    // Rows are padded to whole 4-byte units: 10 pixels of 4 bits are 40 bits, so 8 bytes, while
    // their mask row takes 4.
    const qsizetype stride = (qsizetype{e.width} * bits + 31) / 32 * 4;
    const qsizetype maskStride = (qsizetype{e.width} + 31) / 32 * 4;
    const qsizetype maskAt = at + stride * e.height;
    if (maskAt > b.size())
        return std::nullopt; // colours cut off
    // A cut-off mask is tolerated, unlike cut-off colours: the image then comes out opaque unless
    // it has its own alpha.
    const bool hasMask = maskAt + maskStride * e.height <= b.size();
    QImage image = allocatePicture(e.width, e.height, QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    bool anyAlpha = false;
    for (int row = 0; row < e.height; ++row) {
        const qsizetype in = at + stride * row;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(e.height - 1 - row));
        for (int x = 0; x < e.width; ++x) {
            if (bits == 32) {
                const qsizetype p = in + 4 * qsizetype{x};
                out[x] = qRgba(static_cast<int>(b.at(p + 2)), static_cast<int>(b.at(p + 1)),
                               static_cast<int>(b.at(p)), static_cast<int>(b.at(p + 3)));
                anyAlpha = anyAlpha || b.at(p + 3) != 0;
            } else if (bits == 24) {
                const qsizetype p = in + 3 * qsizetype{x};
                out[x] = qRgb(static_cast<int>(b.at(p + 2)), static_cast<int>(b.at(p + 1)),
                              static_cast<int>(b.at(p)));
            } else {
                const qsizetype bit = qsizetype{x} * bits;
                const unsigned byte = b.at(in + bit / 8);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                out[x] = palette[index];
            }
        }
    }
    if (bits == 32 && anyAlpha)
        return image;
    for (int row = 0; row < e.height; ++row) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(e.height - 1 - row));
        for (int x = 0; x < e.width; ++x) {
            const bool transparent = hasMask
                && (b.at(maskAt + maskStride * row + x / 8) >> (7 - x % 8) & 1) != 0;
            // Opacity is forced because 32-bit pixels reaching this point all have alpha 0 and
            // would otherwise stay invisible.
            out[x] = transparent ? 0u : (out[x] | 0xFF000000u);
        }
    }
    return image;
}

} // namespace

QImage readIcon(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw iconError(fileName, QStringLiteral("there is no such file"));
    const auto file = FileBytes::read(fileName, kMaxIconFileBytes);
    if (!file)
        throw iconError(fileName, QStringLiteral("the file cannot be read"));
    const Bytes b(file->data(), file->size());
    const unsigned count = b.le16(4);
    // A 6-byte header and 16 bytes per entry must fit: three images need at least 54 bytes.
    if (b.size() < 6 + 16 || b.le16(0) != 0 || b.le16(2) != 1 || count == 0
        || 6 + 16 * qsizetype{count} > b.size())
        throw iconError(fileName, QStringLiteral("it is not an icon file"));
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * qsizetype{i};
        const Bytes data = b.slice(b.le32(at + 12), b.le32(at + 8));
        if (auto e = describe(data, static_cast<int>(i)))
            entries.push_back(*e);
    }
    // The largest image first, the deepest colours among images of one size, then file order.
    std::sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) {
        const qint64 la = qint64{l.width} * l.height;
        const qint64 ra = qint64{r.width} * r.height;
        if (la != ra)
            return la > ra;
        if (l.depth != r.depth)
            return l.depth > r.depth;
        // std::sort is not stable, so file order has to be compared explicitly to settle ties.
        return l.order < r.order;
    });
    // A damaged image gives way to the best one that is whole; a few tries, each image's data
    // once, so that a directory of many entries naming one damaged image costs no more.
    std::vector<const unsigned char*> tried;
    for (const Entry& e : entries) {
        // Data is recognised by its start address, so entries sharing an offset count as one even
        // if their lengths differ.
        if (std::find(tried.begin(), tried.end(), e.data.data()) != tried.end())
            continue;
        if (tried.size() == kMaxTries)
            break;
        tried.push_back(e.data.data());
        if (auto image = isPng(e.data) ? decodePng(e) : decodeBitmap(e))
            return *image;
    }
    throw iconError(fileName, QStringLiteral("it holds no readable image"));
}

} // namespace platform
