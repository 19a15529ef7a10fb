/*
 * Builds icon files in memory together with the pictures they should give, and checks
 * platform::readIcon against them. bitmapImage and pngImage each fill an IconImage with encoded
 * bytes and an expected picture drawn from the same colour formula, and iconFile puts a directory
 * in front of one or more of them. The fixture writes the result to a temporary directory, and the
 * test reads it back by path. The damage tests find the bytes to spoil by adding up sizes, so they
 * depend on the order in which the images were handed to iconFile.
 */
#include "platform/pictures/IconMetafileReaders.h"

#include "platform/core/Error.h"
#include "support/PictureFixtures.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using fixtures::argbAt;
using fixtures::put16;
using fixtures::put32;
using fixtures::samePixels;

namespace {

// The colour a palette entry or a truecolour pixel has at (x, y) of an icon image.
QRgb colourAt(int x, int y)
{
    // Palette entry i is colourAt(i, 0), that is (37 * i % 256, 5, 90). As 37 is odd, all 256 reds
    // differ, so a wrong palette index shows up as a wrong colour.
    return qRgb((37 * x + 11 * y) % 256, (53 * y + 5) % 256, (x * y + 90) % 256);
}

// Transparent where the mask has its bit set: a diagonal band and the left column.
bool maskedAt(int x, int y)
{
    return x == 0 || (x + y) % 5 == 0;
}

// A palette image uses colour (x + y) % entries of a palette of colourAt(i, 0).
int indexAt(int x, int y, int bits)
{
    // One bit gives a checkerboard. At 8 bits an 11-pixel image reaches only index 20, though the
    // file still carries all 256 entries.
    return (x + y) % (1 << bits);
}

struct IconImage {
    int size = 8;
    int bits = 24;
    bool alpha = false; // 32 bits: its own alpha (x * 16 + y), else all 0
    QByteArray bytes;
    QImage truth;
};

// A bitmap icon image of size x size pixels and its expected picture.
IconImage bitmapImage(int size, int bits, bool alpha = false)
{
    IconImage image{size, bits, alpha, {}, QImage(size, size, QImage::Format_ARGB32)};
    QByteArray& b = image.bytes;
    put32(b, 40);
    put32(b, static_cast<quint32>(size));
    // An icon's header counts the colour rows and the mask rows together, hence twice the height.
    put32(b, static_cast<quint32>(2 * size));
    put16(b, 1);
    put16(b, bits);
    // These zeros bring the header to its 40 bytes. They mean uncompressed data and, for the
    // number of colours used, the full palette of 1 << bits entries.
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            put32(b, colourAt(i, 0) & 0xFFFFFF);
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row;
        unsigned bitsFilled = 0;
        unsigned accumulator = 0;
        for (int x = 0; x < size; ++x) {
            const QRgb c = colourAt(x, y);
            if (bits == 32) {
                // The alpha must stay below 256: at size 11 the largest is 10 * 16 + 10 = 170, but
                // from x = 16 on it would spill out of its byte.
                put32(row, (c & 0xFFFFFF) | (alpha ? static_cast<quint32>(x * 16 + y) << 24 : 0u));
            } else if (bits == 24) {
                row.append(static_cast<char>(qBlue(c)));
                row.append(static_cast<char>(qGreen(c)));
                row.append(static_cast<char>(qRed(c)));
            } else {
                // The leftmost pixel ends up in the highest bits: at 4 bits, indices 3 and 4 make
                // the byte 0x34.
                accumulator = accumulator << bits | static_cast<unsigned>(indexAt(x, y, bits));
                bitsFilled += static_cast<unsigned>(bits);
                if (bitsFilled == 8) {
                    row.append(static_cast<char>(accumulator));
                    accumulator = bitsFilled = 0;
                }
            }
        }
        // Left-aligns a last partial byte. Eleven 1-bit pixels leave 3 bits over, which move up by
        // 5.
        if (bitsFilled != 0)
            row.append(static_cast<char>(accumulator << (8 - bitsFilled)));
        // Rows fill whole groups of 4 bytes: 33 bytes get 3 more. The outer % 4 keeps a row that
        // already fits from getting 4.
        row.append(QByteArray((4 - row.size() % 4) % 4, '\0'));
        b.append(row);
    }
    for (int y = size - 1; y >= 0; --y) {
        // The mask has one bit a pixel whatever the colour depth, in rows padded to 32 bits: 4
        // bytes for 11 pixels.
        QByteArray row((size + 31) / 32 * 4, '\0');
        for (int x = 0; x < size; ++x)
            if (maskedAt(x, y))
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        b.append(row);
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb c = bits <= 8 ? colourAt(indexAt(x, y, bits), 0) : colourAt(x, y);
            // An image's own alpha overrides the mask completely. Otherwise the mask alone decides
            // between 0 and 255, also for 32-bit pixels whose alpha is all 0.
            const int a = bits == 32 && alpha ? x * 16 + y : (maskedAt(x, y) ? 0 : 255);
            image.truth.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
        }
    return image;
}

// A compressed icon image.
IconImage pngImage(int size)
{
    IconImage image{size, 32, true, {}, QImage(size, size, QImage::Format_ARGB32)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.truth.setPixel(x, y, colourAt(x, y) | 0xFF000000);
    QBuffer buffer(&image.bytes);
    buffer.open(QIODevice::WriteOnly);
    image.truth.save(&buffer, "PNG");
    return image;
}

QByteArray iconFile(const std::vector<IconImage>& images)
{
    QByteArray directory;
    put16(directory, 0);
    put16(directory, 1);
    put16(directory, static_cast<int>(images.size()));
    // Image data starts after the 6-byte header and 16 bytes an entry, so at 38 for two images.
    qsizetype offset = 6 + 16 * static_cast<qsizetype>(images.size());
    QByteArray data;
    for (const IconImage& image : images) {
        directory.append(static_cast<char>(image.size % 256));
        directory.append(static_cast<char>(image.size % 256));
        // The count of colours has one byte, so 256 wraps to 0, as does a size of 256 above.
        directory.append(static_cast<char>(image.bits <= 8 ? (1 << image.bits) % 256 : 0));
        directory.append('\0');
        put16(directory, 1);
        put16(directory, image.bits);
        put32(directory, static_cast<quint32>(image.bytes.size()));
        // data does not hold this image yet, so its size is where the image will start.
        put32(directory, static_cast<quint32>(offset + data.size()));
        data.append(image.bytes);
    }
    return directory + data;
}

class Icons : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        fixtures::writeBytes(dir_.filePath(name), bytes);
        return dir_.filePath(name);
    }

    QTemporaryDir dir_;
};

TEST_F(Icons, MakesTransparentWhatTheMaskSays)
{
    struct Case {
        const char* label;
        int bits;
        bool alpha;
    };
    const Case cases[] = {
        {"1-bit", 1, false},
        {"4-bit", 4, false},
        {"8-bit", 8, false},
        {"24-bit", 24, false},
        {"32-bit whose alpha is all 0: the mask instead", 32, false},
        {"32-bit with alpha: the alpha", 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Eleven is a multiple of neither 8 nor 4, so partial bytes and row padding are exercised
        // as well.
        const IconImage image = bitmapImage(11, c.bits, c.alpha);
        const QString file = write("masked.ico", iconFile({image}));
        const QImage icon = platform::readIcon(file);
        EXPECT_TRUE(samePixels(icon, image.truth));
    }
}

// The largest image is damaged: the best whole one is shown instead.
TEST_F(Icons, ShowsTheBestWholeImageWhenTheLargestIsDamaged)
{
    const IconImage small = bitmapImage(16, 8);
    const IconImage medium = bitmapImage(24, 24);
    // Same size as medium but fewer colours, so depth has to decide between the two.
    const IconImage mediumShallow = bitmapImage(24, 4);
    struct Case {
        const char* label;
        std::function<void(QByteArray& file, qsizetype largestAt)> damage;
        IconImage largest;
    };
    const Case cases[] = {
        {"colours cut off", [](QByteArray& f, qsizetype at) { f.truncate(at + 40 + 100); },
         bitmapImage(32, 32)},
        {"placed beyond the end of the file",
         [](QByteArray& f, qsizetype at) { f.truncate(at); }, bitmapImage(32, 32)},
        {"unknown depth", [](QByteArray& f, qsizetype at) { f[at + 14] = 7; }, bitmapImage(32, 24)},
        {"compressed, its data damaged",
         [](QByteArray& f, qsizetype at) {
             // The first 40 bytes stay, which hold the PNG signature and the header chunk. The
             // image therefore still announces its 48 pixels and fails only when its data is
             // decoded.
             for (qsizetype i = at + 40; i < f.size(); ++i)
                 f[i] = static_cast<char>(i * 7);
         },
         pngImage(48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The largest last, so that damaging it leaves the others whole.
        QByteArray file = iconFile({small, mediumShallow, medium, c.largest});
        const qsizetype largestAt = 6 + 16 * 4 + small.bytes.size() + mediumShallow.bytes.size()
            + medium.bytes.size();
        c.damage(file, largestAt);
        EXPECT_TRUE(samePixels(platform::readIcon(write("damaged.ico", file)), medium.truth));
    }
}

// A directory of many entries naming one large image that fails only at its end: the image
// is tried once, not once per entry (which would hold the window for minutes).
TEST_F(Icons, TriesADamagedImageOnce)
{
    QImage flat(4096, 4096, QImage::Format_RGB32);
    flat.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(flat.save(&buffer, "PNG"));
    const qsizetype end = png.lastIndexOf("IEND");
    // The name is preceded by its chunk's 4-byte length, and that by the previous chunk's
    // checksum, whose last byte is at end - 5. The check also catches a search that found nothing
    // (-1).
    ASSERT_GT(end, 8);
    png[end - 5] = static_cast<char>(png[end - 5] ^ 0xFF); // the last data chunk's checksum
    constexpr int kEntries = 2000;
    QByteArray file;
    put16(file, 0);
    put16(file, 1);
    put16(file, kEntries);
    for (int i = 0; i < kEntries; ++i) {
        file.append(QByteArray(4, '\0'));
        put16(file, 1);
        put16(file, 32);
        put32(file, static_cast<quint32>(png.size()));
        put32(file, static_cast<quint32>(6 + 16 * kEntries));
    }
    file.append(png);
    const QString path = write("many.ico", file);
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(platform::readIcon(path), platform::Error);
    // 30 seconds over 2000 entries would leave 15 ms for each attempt, too little to decode 4096 x
    // 4096 pixels every time.
    EXPECT_LT(clock.elapsed(), 30000) << "tried the same image again and again";
}

TEST_F(Icons, RefusesAnIconWhoseImagesAreAllDamaged)
{
    QByteArray file = iconFile({bitmapImage(16, 24), bitmapImage(32, 32)});
    // Keeps the directory with its two entries, the first image's header and 20 bytes of its
    // colours. The second image then lies wholly beyond the end.
    file.truncate(6 + 32 + 40 + 20);
    const QString path = write("broken.ico", file);
    try {
        platform::readIcon(path);
        ADD_FAILURE() << "read a picture";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(path) && e.message().contains("no readable image"))
            << e.message().toStdString();
    }
}

} // namespace
