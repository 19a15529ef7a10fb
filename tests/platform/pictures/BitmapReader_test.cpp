/*
 * Feeds bitmaps built byte by byte to the picture loader and compares the result with colours
 * worked out on the test's side. bitmapFile joins headers, palette and pixel data; the pixel
 * functions give a colour for each position, from which both the stored rows and the expected
 * picture are made. Expected pictures are filled from the top row down while bitmaps are by
 * default stored from the bottom row up, so a mistake in row order shows. One test calls
 * readUncompressedBitmap directly, to pass a file size that differs from the real one.
 */
#include "platform/pictures/PictureLib.h"

#include "platform/core/Error.h"
#include "platform/pictures/BitmapReader.h"

#include "support/PictureFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using fixtures::put16;
using fixtures::put32;
using fixtures::samePixels;

namespace {

constexpr int kWidth = 5; // odd: 16-bit rows need padding
constexpr int kHeight = 3;

// A bitmap's header, palette and pixel data, with or without its 14-byte file header.
QByteArray bitmapFile(int headerSize, int width, int height, int bits, quint32 compression,
                      const std::vector<quint32>& masks, const QByteArray& palette,
                      const QByteArray& pixels, bool fileHeader = true)
{
    QByteArray info;
    put32(info, static_cast<quint32>(headerSize));
    put32(info, static_cast<quint32>(width));
    // A top-down bitmap is marked by a negative height; the cast keeps its two's complement bits,
    // so -3 is stored as 0xFFFFFFFD.
    put32(info, static_cast<quint32>(height));
    put16(info, 1);
    put16(info, bits);
    put32(info, compression);
    put32(info, static_cast<quint32>(pixels.size()));
    put32(info, 2835);
    put32(info, 2835);
    // A palette entry takes four bytes, so the 16 bytes of rlePalette count as 4 colours, and an
    // empty palette as 0.
    put32(info, static_cast<quint32>(palette.size() / 4));
    put32(info, 0);
    // After a 40-byte header the masks follow as data of their own, and only as many as are given.
    // The longer headers have four mask fields inside them, so those not given must be written as
    // 0 to keep the later fields in place.
    if (headerSize == 40) {
        for (quint32 m : masks)
            put32(info, m);
    } else {
        for (int i = 0; i < 4; ++i)
            put32(info, i < static_cast<int>(masks.size()) ? masks[static_cast<size_t>(i)] : 0);
        info.append("BGRs", 4);
        // The rest of the longer header, after 40 bytes of common fields, 16 of masks and 4 of
        // colour space: 48 bytes for a 108-byte header, 64 for a 124-byte one.
        info.append(QByteArray(headerSize - 40 - 20, '\0'));
    }
    const QByteArray dib = info + palette + pixels;
    if (!fileHeader)
        return dib;
    QByteArray file("BM");
    put32(file, static_cast<quint32>(14 + dib.size()));
    put32(file, 0);
    // The offset of the pixels from the start of the file. info already contains masks that follow
    // a 40-byte header, so three of them give 14 + 40 + 12 = 66.
    put32(file, static_cast<quint32>(14 + info.size() + palette.size()));
    return file + dib;
}

// Channel values of 5 and 6 bits, and what they are in 8 bits: v * 255 / max, rounded.
int exact(unsigned v, unsigned max)
{
    // 15 of 31 gives 123.39, so 123. Shifting left by three would give 120, and would turn the
    // full value 31 into 248 instead of 255.
    return static_cast<int>(std::lround(v * 255.0 / max));
}

// The 16-bit 5-6-5 pixel at (x, y): white at (0, 0), black at (1, 0), the rest a spread of
// values.
unsigned pixel565(int x, int y)
{
    if (y == 0 && x < 2)
        return x == 0 ? 0xFFFF : 0x0000;
    // The remainders keep each channel within its 5 or 6 bits, so none spills into its neighbour
    // when they are joined. At (2, 0) they are 14, 29 and 7, which makes 0x73A7.
    const auto r = static_cast<unsigned>((7 * x + 11 * y) % 32);
    const auto g = static_cast<unsigned>((13 * x + 5 * y + 3) % 64);
    const auto b = static_cast<unsigned>((3 * x + 17 * y + 1) % 32);
    return r << 11 | g << 5 | b;
}

QImage truth565()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned p = pixel565(x, y);
            // Shifts bind tighter than the bitwise and, so the middle term is the six green bits
            // moved down and then masked.
            image.setPixel(x, y, qRgb(exact(p >> 11, 31), exact(p >> 5 & 63, 63), exact(p & 31, 31)));
        }
    return image;
}

// The 32-bit pixel at (x, y) as 0x00RRGGBB; its fourth byte, 0, is no alpha.
QRgb pixel32(int x, int y)
{
    // For x up to 4 and y up to 2 the channels reach at most 167, 255 and 220, so none wraps. The
    // mask removes the opaque alpha that qRgb puts in the top byte.
    return qRgb(40 * x + 7, 255 - 60 * y, 30 * x + 50 * y) & 0xFFFFFF;
}

QImage truth32()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, pixel32(x, y) | 0xFF000000);
    return image;
}

// Rows in storage order: bottom row first, or top row first for a top-down bitmap.
QByteArray rows(int bits, bool topDown)
{
    QByteArray data;
    for (int i = 0; i < kHeight; ++i) {
        // Bottom-up, the first stored row is y = 2 and the last is y = 0.
        const int y = topDown ? i : kHeight - 1 - i;
        QByteArray row;
        for (int x = 0; x < kWidth; ++x)
            bits == 16 ? put16(row, static_cast<int>(pixel565(x, y))) : put32(row, pixel32(x, y));
        // Rows are filled up to a multiple of four bytes. Five 16-bit pixels take 10 bytes and get
        // 2 more; five 32-bit pixels take 20, and the outer remainder turns 4 into 0.
        row.append(QByteArray((4 - row.size() % 4) % 4, '\0'));
        data.append(row);
    }
    return data;
}

class Bitmaps : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        fixtures::writeBytes(dir_.filePath(name), bytes);
        return dir_.filePath(name);
    }

    QTemporaryDir dir_;
};

TEST_F(Bitmaps, DecodesSixteenAndThirtyTwoBitPixelsInEitherRowOrder)
{
    const std::vector<quint32> masks565{0xF800, 0x07E0, 0x001F};
    const std::vector<quint32> masks888{0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        const char* label;
        int headerSize;
        int bits;
        quint32 compression;
        std::vector<quint32> masks;
        bool fileHeader;
    };
    const Case cases[] = {
        {"16-bit 5-6-5 masks, 40-byte header", 40, 16, 3, masks565, true},
        {"16-bit 5-6-5 masks, 108-byte header", 108, 16, 3, masks565, true},
        {"16-bit 5-6-5 masks, 124-byte header", 124, 16, 3, masks565, true},
        {"16-bit 5-6-5 masks, no file header", 40, 16, 3, masks565, false},
        {"16-bit 5-6-5 masks, 124-byte header, no file header", 124, 16, 3, masks565, false},
        {"32-bit masks, 40-byte header", 40, 32, 3, masks888, true},
        {"32-bit masks, 108-byte header", 108, 32, 3, masks888, true},
        {"32-bit masks, 124-byte header", 124, 32, 3, masks888, true},
        {"32-bit masks, no file header", 40, 32, 3, masks888, false},
        {"32-bit uncompressed, fourth bytes 0", 40, 32, 0, {}, true},
        {"32-bit uncompressed, fourth bytes 0, no file header", 40, 32, 0, {}, false},
    };
    for (const Case& c : cases)
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (topDown ? ", top-down" : ", bottom-up"));
            // The sign of the height and the order of the rows must change together; then both
            // orders describe the same picture and share one truth.
            const QByteArray bytes = bitmapFile(c.headerSize, kWidth, topDown ? -kHeight : kHeight,
                                                c.bits, c.compression, c.masks, {},
                                                rows(c.bits, topDown), c.fileHeader);
            const QString file = write(c.fileHeader ? "pixels.bmp" : "pixels.dib", bytes);
            const QImage image = NViewLibLoad(file, 1);
            const QImage truth = c.bits == 16 ? truth565() : truth32();
            EXPECT_TRUE(samePixels(image, truth));
        }
}

// An uncompressed 24-bit bitmap of width x height whose pixel at (x, y) is pixel24(x, y), its
// rows padded to four bytes; and those pixels.
QRgb pixel24(int x, int y)
{
    // The remainders keep the channels within a byte for the tall picture too, where 11 * y alone
    // reaches 27489.
    return qRgb((37 * x + 11 * y) % 256, (5 * x + 101 * y + 7) % 256, (x * y + 3) % 256);
}

QByteArray bitmap24(int width, int height, bool topDown)
{
    QByteArray data;
    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        for (int x = 0; x < width; ++x) {
            const QRgb p = pixel24(x, y);
            // A pixel is stored as blue, green, red.
            data.append(static_cast<char>(qBlue(p)));
            data.append(static_cast<char>(qGreen(p)));
            data.append(static_cast<char>(qRed(p)));
        }
        // The filler is not zero, so a reader that took it for pixel data would give a visibly
        // wrong colour instead of black.
        data.append(QByteArray((4 - width * 3 % 4) % 4, '\x5A')); // padding, not a pixel
    }
    return bitmapFile(40, width, topDown ? -height : height, 24, 0, {}, {}, data);
}

QImage truth24(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pixel24(x, y));
    return image;
}

// 24-bit bitmaps are read from the file straight into the picture's lines: every padding,
// both row orders, and more rows than one read takes.
TEST_F(Bitmaps, ReadsTwentyFourBitRowsStraightFromTheFile)
{
    // Widths 1, 2, 3 and 4 need 1, 2, 3 and 0 bytes of padding for each row, and width 5 needs 1
    // again.
    const QSize sizes[] = {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 2}, {3, 2500}};
    for (const QSize size : sizes)
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height())
                         + (topDown ? ", top-down" : ", bottom-up"));
            const QString file = write("true.bmp", bitmap24(size.width(), size.height(), topDown));
            EXPECT_TRUE(samePixels(NViewLibLoad(file, 1), truth24(size.width(), size.height())));
        }
}

// A bitmap cut short while it is read (its size was taken before another program truncated
// it) is refused with the reason; one whose rows were never all in the file is left to the
// other readers.
TEST_F(Bitmaps, TellsATwentyFourBitBitmapCutShortWhileItIsRead)
{
    // Each row takes 15 bytes and 1 of padding, so the whole is 54 + 40 * 16 = 694 bytes. Half of
    // it, 347 bytes, ends inside the 19th stored row.
    const QByteArray whole = bitmap24(5, 40, false);
    const QString file = write("cut.bmp", whole.left(whole.size() / 2));
    QFile cut(file);
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    try {
        // The full 694 bytes are claimed for a file that holds 347, so the header agrees with the
        // claimed size and the shortage comes to light only while rows are read.
        platform::readUncompressedBitmap(cut.handle(), whole.size(), whole.left(128), 100, 10000);
        ADD_FAILURE() << "a cut-off file was read as whole";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), "Cannot decode the bitmap: the file became shorter while it was read");
    }
    // Given the real size, the reader can tell beforehand that the rows do not fit, and it answers
    // with an empty result instead of an exception.
    EXPECT_FALSE(platform::readUncompressedBitmap(cut.handle(), cut.size(), whole.left(128), 100, 10000));
}

// A 32-bit pixel's fourth byte is alpha only where the header names it so.
TEST_F(Bitmaps, TakesAlphaOnlyWhereTheHeaderNamesIt)
{
    struct Case {
        const char* label;
        int headerSize;
        quint32 compression;
        std::vector<quint32> masks;
        bool alpha;
    };
    const Case cases[] = {
        {"uncompressed, 40-byte header", 40, 0, {}, false},
        {"uncompressed, 124-byte header without an alpha mask", 124, 0, {0xFF0000, 0xFF00, 0xFF, 0}, false},
        {"uncompressed, 124-byte header with an alpha mask", 124, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
        {"masks, 124-byte header with an alpha mask", 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
        {"masks and alpha after a 40-byte header", 40, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
    };
    const quint32 alphas[] = {0x00, 0x10, 0x80, 0xFF};
    QByteArray pixels;
    // This format does not premultiply, so the pixel with alpha 0 keeps its colour in the expected
    // picture.
    QImage expected(2, 2, QImage::Format_ARGB32);
    for (int i = 0; i < 4; ++i) {
        const QRgb colour = pixel32(i, i);
        put32(pixels, (colour & 0xFFFFFF) | alphas[i] << 24);
        // The rows are stored bottom-up, so pixels 0 and 1 belong at y = 1, and pixels 2 and 3 at
        // y = 0.
        expected.setPixel(i % 2, 1 - i / 2, (colour & 0xFFFFFF) | alphas[i] << 24);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage image = NViewLibLoad(
            write("alpha.bmp", bitmapFile(c.headerSize, 2, 2, 32, c.compression, c.masks, {}, pixels)), 1);
        // Without an alpha mask the same colours are expected, but all opaque: the conversion
        // drops the fourth byte.
        QImage truth = expected;
        if (!c.alpha)
            truth = truth.convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(samePixels(image, truth));
    }
}

// White stays white: 16-bit channels are scaled, not shifted.
TEST_F(Bitmaps, WidensSixteenBitChannelsExactly)
{
    struct Case {
        const char* label;
        quint32 compression;
        std::vector<quint32> masks;
        unsigned white;
        unsigned grey; // every channel at half its largest value, rounded down
        // Below 0 where the channels differ in width and so have no common level: in 5-6-5, 15 of
        // 31 gives 123 but 31 of 63 gives 125.
        int greyLevel;
    };
    const Case cases[] = {
        {"uncompressed, 5-5-5", 0, {}, 0x7FFF, 15u << 10 | 15u << 5 | 15u, exact(15, 31)},
        {"masks 5-6-5", 3, {0xF800, 0x07E0, 0x001F}, 0xFFFF, 15u << 11 | 31u << 5 | 15u, -1},
        {"masks 4-4-4", 3, {0x0F00, 0x00F0, 0x000F}, 0x0FFF, 0x0777, exact(7, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray pixels;
        // Two 16-bit pixels fill four bytes exactly, so this row needs no padding.
        put16(pixels, static_cast<int>(c.white));
        put16(pixels, static_cast<int>(c.grey));
        const QImage image = NViewLibLoad(
            write("white.bmp", bitmapFile(40, 2, 1, 16, c.compression, c.masks, {}, pixels)), 1);
        ASSERT_EQ(image.size(), QSize(2, 1));
        EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
        const QRgb grey = image.pixel(1, 0);
        if (c.greyLevel >= 0)
            EXPECT_EQ(grey, qRgb(c.greyLevel, c.greyLevel, c.greyLevel));
        else
            EXPECT_EQ(grey, qRgb(exact(15, 31), exact(31, 63), exact(15, 31)));
    }
}

// ---- Run-length compression -----------------------------------------------------------------

// Four colours; colour 0 is what a bitmap whose data ends early keeps.
QByteArray rlePalette()
{
    QByteArray palette;
    // Entries are stored blue, green, red and a zero byte, so the first colour goes in as 1E 14 0A
    // 00.
    for (QRgb c : {0xFF0A141Eu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        palette.append(static_cast<char>(qBlue(c)));
        palette.append(static_cast<char>(qGreen(c)));
        palette.append(static_cast<char>(qRed(c)));
        palette.append('\0');
    }
    return palette;
}

// rows[y], top row first, as colour numbers.
QImage fromIndices(const std::vector<std::vector<int>>& rows)
{
    const QByteArray palette = rlePalette();
    QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The first byte of the entry, its blue; red lies two bytes further on. The casts
            // below matter where char is signed, as 0xFF would otherwise be read as -1.
            const int at = 4 * rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            image.setPixel(x, y, qRgb(static_cast<uchar>(palette[at + 2]), static_cast<uchar>(palette[at + 1]),
                                      static_cast<uchar>(palette[at])));
        }
    return image;
}

TEST_F(Bitmaps, DecodesRunLengthBitmapsThatEndEarly)
{
    struct Case {
        const char* label;
        int bits;
        QByteArray data; // from the bottom row up
        std::vector<std::vector<int>> expected;
    };
    // A nonzero first byte is a run length, followed by the colour. After a zero byte, 0 ends the
    // row, 1 ends the bitmap, 2 moves right and up by the next two bytes, and 3 or more announces
    // that many literal pixels. The lengths are given because the data contains zero bytes, where
    // a plain C string would end.
    const QByteArray endOfLine("\0\0", 2);
    const QByteArray endOfBitmap("\0\1", 2);
    // The move 1, 1 goes from the bottom left to column 1 of the middle row, so the run of two
    // gives 0 3 3 0. The move 0, 5 leaves the three rows, and the run after it draws nothing.
    // Literals are padded to an even number of bytes. With 4 bits a byte holds two pixels: a run
    // of 4 with 0x12 gives 1 2 1 2, and the literal 0x12 0x30 gives 1 2 3 and an unused half. The
    // cut literal announces four pixels but has one byte, so 1 2 is drawn and the rest keeps
    // colour 0.
    const Case cases[] = {
        {"8-bit, whole", 8,
         QByteArray("\4\1", 2) + endOfLine + QByteArray("\0\4\2\3\2\3", 6) + endOfLine
             + QByteArray("\4\3", 2) + endOfBitmap,
         {{3, 3, 3, 3}, {2, 3, 2, 3}, {1, 1, 1, 1}}},
        {"8-bit, end of bitmap after the first row", 8,
         QByteArray("\4\1", 2) + endOfLine + endOfBitmap, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"8-bit, no end marker", 8, QByteArray("\4\1", 2) + endOfLine + QByteArray("\2\2", 2),
         {{0, 0, 0, 0}, {2, 2, 0, 0}, {1, 1, 1, 1}}},
        {"8-bit, a move past the last rows", 8,
         QByteArray("\4\1", 2) + QByteArray("\0\2\0\5", 4) + QByteArray("\4\3", 2) + endOfBitmap,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"8-bit, a move within the picture", 8,
         QByteArray("\0\2\1\1", 4) + QByteArray("\2\3", 2) + endOfBitmap,
         {{0, 0, 0, 0}, {0, 3, 3, 0}, {0, 0, 0, 0}}},
        {"8-bit, an odd literal and its padding byte", 8,
         QByteArray("\0\3\1\2\3\0", 6) + QByteArray("\1\3", 2) + endOfBitmap,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 3}}},
        {"4-bit, an odd literal, then a run", 4,
         QByteArray("\0\3\x12\x30", 4) + QByteArray("\1\x33", 2) + endOfBitmap,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 3}}},
        {"4-bit, end of bitmap after the first row", 4,
         QByteArray("\4\x12", 2) + endOfLine + endOfBitmap, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 1, 2}}},
        {"4-bit, no end marker, cut inside a literal", 4,
         QByteArray("\4\x33", 2) + endOfLine + QByteArray("\0\4\x12", 3),
         {{0, 0, 0, 0}, {1, 2, 0, 0}, {3, 3, 3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Compression 1 is the run-length coding for 8-bit pixels, 2 the one for 4-bit pixels.
        const QString file = write("early.bmp", bitmapFile(40, 4, 3, c.bits, c.bits == 8 ? 1 : 2, {},
                                                            rlePalette(), c.data));
        const QImage image = NViewLibLoad(file, 1);
        EXPECT_TRUE(samePixels(image, fromIndices(c.expected)));
    }
}

} // namespace
