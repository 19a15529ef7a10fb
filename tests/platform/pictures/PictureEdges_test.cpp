#include "platform/pictures/PictureLib.h"

#include "platform/pictures/JpegReader.h"

#include "support/PictureFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using fixtures::put16;
using fixtures::samePixels;

namespace {

class PictureEdges : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Returns the full path, so that a call can stand directly as the loader's argument.
    QString write(const QString& name, const QByteArray& bytes)
    {
        fixtures::writeBytes(path(name), bytes);
        return path(name);
    }

    QByteArray read(const QString& file)
    {
        QFile f(file);
        // A non-fatal check, as gtest's fatal ones need a function returning void; a file that
        // does not open is reported and gives empty bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        return f.readAll();
    }

    // A JPEG of a picture with detail in every block, made by ImageMagick.
    QByteArray jpeg(const QStringList& options)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        // Red and green stay within a byte (63 * 4 = 252, 47 * 5 = 235); the product for blue
        // needs the remainder, which adds sharp jumps.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
        fixtures::writePng(picture, path("detail.png"));
        EXPECT_TRUE(fixtures::runTool("convert", QStringList{path("detail.png")} + options
                                                     + QStringList{path("made.jpg")}));
        return read(path("made.jpg"));
    }

    // djpeg's decoding of file (it exits with 2 after a warning, the picture written).
    QImage djpeg(const QString& file)
    {
        const QString pnm = file + ".pnm";
        // An output left by an earlier call for the same name must go first: the tool's result is
        // ignored because of exit code 2, so only a null image can reveal that nothing was
        // written.
        QFile::remove(pnm);
        fixtures::runTool("djpeg", {"-pnm", "-outfile", pnm, file});
        return QImage(pnm);
    }

    QTemporaryDir dir_;
};

// ---- JPEG ending ----------------------------------------------------------------------------

// Where the second scan of a progressive JPEG begins.
qsizetype secondScan(const QByteArray& jpeg)
{
    // FF DA starts a scan. Compressed data follows an FF byte with a zero or a restart marker, so
    // the search does not stop inside a scan. The result is -1 if there is no second scan.
    const qsizetype first = jpeg.indexOf("\xFF\xDA");
    return jpeg.indexOf("\xFF\xDA", first + 2);
}

TEST_F(PictureEdges, AcceptsAJpegThatLacksOnlyItsEndMarker)
{
    struct Case {
        const char* label;
        QStringList options;
    };
    const Case cases[] = {
        {"baseline", {"-quality", "90"}},
        {"progressive", {"-interlace", "Plane"}},
        {"grey", {"-colorspace", "Gray"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray whole = jpeg(c.options);
        // Makes sure that the two bytes cut off next are exactly the end marker FF D9 and no
        // picture data.
        ASSERT_TRUE(whole.endsWith("\xFF\xD9"));
        const QString cut = write("cut.jpg", whole.left(whole.size() - 2));
        const QImage expected = djpeg(write("whole.jpg", whole));
        ASSERT_FALSE(expected.isNull());
        // Confirms the premise with the reference decoder before the loader is held to it: the
        // missing marker costs no pixels.
        EXPECT_TRUE(samePixels(djpeg(cut), expected)) << "djpeg decodes both alike";
        EXPECT_TRUE(samePixels(NViewLibLoad(cut, 1), expected));
    }
}

// A JPEG cut short shows what its data holds, as djpeg decodes it, and says it is incomplete;
// one whose data breaks off before its first rows shows nothing.
TEST_F(PictureEdges, ShowsThePartOfAJpegCutShortAndSaysItIsIncomplete)
{
    const QByteArray baseline = jpeg({"-quality", "90"});
    const QByteArray subsampled = jpeg({"-quality", "75", "-sampling-factor", "2x2"});
    const QByteArray progressive = jpeg({"-interlace", "Plane"});
    struct Case {
        const char* label;
        QByteArray bytes;
    };
    const Case cut[] = {
        {"baseline cut in half", baseline.left(baseline.size() / 2)},
        {"baseline cut in half, end marker added", baseline.left(baseline.size() / 2) + "\xFF\xD9"},
        {"subsampled cut at two thirds", subsampled.left(subsampled.size() * 2 / 3)},
        {"progressive cut after its first scan", progressive.left(secondScan(progressive))},
        {"progressive cut inside a later scan", progressive.left(secondScan(progressive) + 40)},
    };
    for (const Case& c : cut) {
        SCOPED_TRACE(c.label);
        const QString file = write("short.jpg", c.bytes);
        const QImage expected = djpeg(file);
        ASSERT_FALSE(expected.isNull());
        const platform::PictureOutcome outcome = platform::loadPicture(file, 1, QStringLiteral("short.jpg"));
        EXPECT_TRUE(samePixels(outcome.image, expected));
        EXPECT_EQ(outcome.problem, "short.jpg is incomplete: showing the part of the picture it holds");
    }

    // The small picture's header claiming 8000 x 8000: its data covers a sliver of its first rows.
    QByteArray claimsMore = baseline;
    const qsizetype frame = claimsMore.indexOf("\xFF\xC0");
    ASSERT_GT(frame, 0);
    for (qsizetype at : {frame + 5, frame + 7}) {
        claimsMore[at] = static_cast<char>(8000 >> 8);
        claimsMore[at + 1] = static_cast<char>(8000 & 0xFF);
    }
    const Case nothing[] = {
        {"header claiming 8000 x 8000", claimsMore},
        {"baseline cut after its scan header", baseline.left(baseline.indexOf("\xFF\xDA") + 20)},
        {"progressive cut before its first scan", progressive.left(progressive.indexOf("\xFF\xDA"))},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.label);
        const platform::PictureOutcome outcome
            = platform::loadPicture(write("short.jpg", c.bytes), 1, QStringLiteral("short.jpg"));
        EXPECT_TRUE(outcome.image.isNull());
        EXPECT_TRUE(outcome.problem.startsWith("Cannot show short.jpg: ")) << outcome.problem.toStdString();
    }
}

// The decoder reads the file in pieces of a quarter megabyte: a picture over many pieces, and
// markers it skips that reach across pieces, decode as djpeg decodes them.
TEST_F(PictureEdges, DecodesAJpegReadInPiecesAsDjpegDoes)
{
    ASSERT_TRUE(fixtures::runTool("convert", {"-size", "1100x1100", "xc:gray", "+noise", "Random", "-quality", "97",
                                              path("noise.jpg")}));
    const QByteArray noise = read(path("noise.jpg"));
    ASSERT_GT(noise.size(), 3 * 256 * 1024);
    // Six comments of 60000 bytes after the start of the image, each skipped unread.
    QByteArray comments;
    for (int i = 0; i < 6; ++i) {
        comments.append("\xFF\xFE", 2);
        comments.append(static_cast<char>(60002 >> 8));
        comments.append(static_cast<char>(60002 & 0xFF));
        comments.append(QByteArray(60000, static_cast<char>('a' + i)));
    }
    const QByteArray small = jpeg({"-quality", "90"});
    const QByteArray commented = small.left(2) + comments + small.mid(2);
    struct Case {
        const char* label;
        QByteArray bytes;
    };
    const Case cases[] = {{"1100 x 1100 noise", noise}, {"long comments", commented}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = write("pieces.jpg", c.bytes);
        const QImage expected = djpeg(file);
        ASSERT_FALSE(expected.isNull());
        const platform::PictureOutcome outcome = platform::loadPicture(file, 1, QStringLiteral("pieces.jpg"));
        EXPECT_TRUE(samePixels(outcome.image, expected));
        EXPECT_TRUE(outcome.problem.isEmpty()) << outcome.problem.toStdString();
    }
}

// A JPEG that another program cuts short after it was opened (a download started again) comes
// out as the part it still holds, never as a crash: the file is read, not mapped.
TEST_F(PictureEdges, ShowsTheRestOfAJpegCutShortWhileItIsOpen)
{
    const QByteArray whole = jpeg({"-quality", "90"});
    const QString file = write("growing.jpg", whole);
    QFile open(file);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    ASSERT_TRUE(QFile::resize(file, whole.size() / 2));
    const auto decoded = platform::decodeJpeg(open.handle(), 1000, 1000000);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->incomplete);
    EXPECT_TRUE(samePixels(decoded->image, djpeg(write("half.jpg", whole.left(whole.size() / 2)))));
}

// The memory of a picture given up is used again for the next: nothing of the one before may
// show through, in a picture decoded whole or in one cut short.
TEST_F(PictureEdges, ShowsNothingOfThePictureBeforeInItsMemory)
{
    ASSERT_TRUE(fixtures::runTool("convert", {"-size", "1400x1400", "xc:gray", "+noise", "Random", "-quality", "90",
                                              path("before.jpg")}));
    ASSERT_TRUE(fixtures::runTool("convert", {"-size", "1400x1400", "gradient:red-blue", path("after.png")}));
    ASSERT_TRUE(fixtures::runTool("convert", {path("after.png"), "-quality", "90", path("after.jpg")}));
    ASSERT_TRUE(fixtures::runTool("convert", {path("after.png"), "-type", "truecolor", "bmp3:" + path("after.bmp")}));
    const QByteArray afterJpeg = read(path("after.jpg"));
    const QString cut = write("cut.jpg", afterJpeg.left(afterJpeg.size() / 2));
    struct Case {
        const char* label;
        QString file;
        QImage expected;
    };
    const Case cases[] = {
        {"jpeg cut short", cut, djpeg(cut)},
        {"24-bit bitmap", path("after.bmp"), QImage(path("after.png"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(NViewLibLoad(path("before.jpg"), 1).isNull());
        EXPECT_TRUE(samePixels(NViewLibLoad(c.file, 1), c.expected));
    }
}

// ---- GIF logical screen ---------------------------------------------------------------------

// A GIF with a two-colour palette (black, red) whose one frame is a red w x h rectangle at
// (left, top) of a screenWidth x screenHeight logical screen.
QByteArray gif(int screenWidth, int screenHeight, int left, int top, int w, int h)
{
    QByteArray d("GIF89a");
    put16(d, screenWidth);
    put16(d, screenHeight);
    // 0x80 announces a global palette of two colours; background index and aspect ratio are 0. The
    // explicit lengths here are needed because the literals contain zero bytes.
    d.append("\x80\0\0", 3);
    d.append("\0\0\0\xFF\0\0", 6);
    d.append('\x2C');
    for (int v : {left, top, w, h})
        put16(d, v);
    d.append('\0');
    // Code size 2: clear, then colour 1 for each pixel one code at a time, each code three
    // bits wide until the table grows (kept small by a clear after every code).
    QByteArray codes;
    unsigned buffer = 0;
    int bits = 0;
    auto output = [&](unsigned code) {
        // Codes are packed from the lowest bit up. A 1 x 1 frame outputs 4, 1 and 5: 4 + (1 << 3)
        // + (5 << 6) = 0x14C, so the bytes are 4C and, from the leftover bit, 01.
        buffer |= code << bits;
        bits += 3;
        while (bits >= 8) {
            codes.append(static_cast<char>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (int i = 0; i < w * h; ++i) {
        // With code size 2, code 4 clears the table and 5 ends the data. The first code after a
        // clear adds no table entry, so the width stays at three bits however large the frame is.
        output(4);
        output(1);
    }
    output(5);
    if (bits > 0)
        codes.append(static_cast<char>(buffer & 0xFF));
    d.append('\2');
    // A block's length is a single byte, hence at most 255 bytes each; the zero length after the
    // loop ends the chain. The 600 x 600 frame takes 270001 bytes in 1059 blocks.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        d.append(static_cast<char>(block.size()));
        d.append(block);
    }
    d.append('\0');
    d.append('\x3B');
    return d;
}

TEST_F(PictureEdges, ShowsAFrameFarSmallerThanItsScreenAtItsOwnSize)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        QSize size;
        QPoint frameAt;
    };
    // The first two frames cover so little of their screen that the result is the frame alone, its
    // offset dropped. One pixel in 1,000,000 is still placed on the full screen, while 4 in
    // 12,000,000 are not.
    const Case cases[] = {
        {"1 x 1 frame, 8192 x 8192 screen", gif(8192, 8192, 0, 0, 1, 1), {1, 1}, {0, 0}},
        {"2 x 2 frame at (3000, 100), 4000 x 3000 screen", gif(4000, 3000, 3000, 100, 2, 2), {2, 2}, {0, 0}},
        {"1 x 1 frame at (5, 6) of a 1000 x 1000 screen: placed", gif(1000, 1000, 5, 6, 1, 1),
         {1000, 1000}, {5, 6}},
        {"600 x 600 frame, 2000 x 2000 screen: placed", gif(2000, 2000, 10, 20, 600, 600),
         {2000, 2000}, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage image = NViewLibLoad(write("screen.gif", c.bytes), 1);
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(fixtures::argbAt(image, c.frameAt.x(), c.frameAt.y()), 0xFFFF0000u);
        // Only the placed cases have screen outside the frame; there the far corner must be
        // transparent. The 600 x 600 frame ends at (609, 619), well short of (1999, 1999).
        if (c.size.width() > 2) {
            EXPECT_EQ(qAlpha(fixtures::argbAt(image, c.size.width() - 1, c.size.height() - 1)), 0);
        }
    }
}

// ---- TGA row order --------------------------------------------------------------------------

// A 3 x 2 TGA whose pixels, in file order, are colours 0..5, stored as the descriptor says.
QByteArray tga(unsigned descriptor, bool runLength)
{
    QByteArray d;
    d.append('\0');
    d.append('\0');
    // Type 2 is plain true colour and 10 its run-length form. The header adds up to 18 bytes: 3
    // here, 5 for the unused colour map, 8 for origin and size, then depth and descriptor.
    d.append(static_cast<char>(runLength ? 10 : 2));
    d.append(QByteArray(5, '\0'));
    put16(d, 0);
    put16(d, 0);
    put16(d, 3);
    put16(d, 2);
    d.append('\x18');
    d.append(static_cast<char>(descriptor));
    for (int i = 0; i < 6; ++i) {
        // A packet starts with each row of three, so none crosses a row end.
        if (runLength && i % 3 == 0)
            d.append('\2'); // a raw packet of three pixels
        d.append(static_cast<char>(40 * i));     // blue
        d.append(static_cast<char>(255 - 40 * i)); // green
        d.append(static_cast<char>(i * i * 7));  // red
    }
    return d;
}

// Must stay in step with the bytes tga() writes, where the order is blue, green, red.
QRgb tgaColour(int i)
{
    return qRgb(i * i * 7, 255 - 40 * i, 40 * i);
}

TEST_F(PictureEdges, HeedsBothTgaRowDirections)
{
    struct Case {
        const char* label;
        unsigned descriptor;
        bool rightToLeft;
        bool topDown;
    };
    const Case cases[] = {
        {"bottom-up, left to right", 0x00, false, false},
        {"bottom-up, right to left", 0x10, true, false},
        {"top-down, left to right", 0x20, false, true},
        {"top-down, right to left", 0x30, true, true},
    };
    for (const Case& c : cases)
        for (bool runLength : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (runLength ? ", run-length" : ""));
            QImage expected(3, 2, QImage::Format_RGB32);
            for (int i = 0; i < 6; ++i) {
                const int x = c.rightToLeft ? 2 - i % 3 : i % 3;
                const int y = c.topDown ? i / 3 : 1 - i / 3;
                expected.setPixel(x, y, tgaColour(i));
            }
            const QString file = write("order.tga", tga(c.descriptor, runLength));
            const QImage image = NViewLibLoad(file, 1);
            EXPECT_TRUE(samePixels(image, expected));
        }
}

} // namespace

namespace {

// A colour-mapped TGA file (made by ImageMagick) with its map moved to start at entry `start`
// and every pixel's index moved with it: the same picture, as ImageMagick shows it.
QByteArray withMapStartingAt(QByteArray tga, int start)
{
    const auto u8 = [&](qsizetype at) { return static_cast<unsigned char>(tga[at]); };
    const int entries = u8(5) | u8(6) << 8;
    const qsizetype pixelsAt = 18 + u8(0) + qsizetype{entries} * ((u8(7) + 7) / 8);
    const qsizetype pixels = qsizetype{u8(12) | u8(13) << 8} * (u8(14) | u8(15) << 8);
    tga[3] = static_cast<char>(start & 0xFF);
    tga[4] = static_cast<char>(start >> 8);
    const auto shift = [&](qsizetype at) { tga[at] = static_cast<char>(u8(at) + start); };
    if (u8(2) == 1) {
        for (qsizetype i = 0; i < pixels; ++i)
            shift(pixelsAt + i);
        return tga;
    }
    // Run-length packets: a count byte, then one index (a run) or count indices.
    qsizetype at = pixelsAt;
    for (qsizetype done = 0; done < pixels;) {
        const int count = (u8(at) & 0x7F) + 1;
        const bool run = (u8(at) & 0x80) != 0;
        ++at;
        for (int i = 0; i < (run ? 1 : count); ++i)
            shift(at++);
        done += count;
    }
    return tga;
}

TEST_F(PictureEdges, DecodesAColourMappedTgaWhoseMapStartsBeyondEntryZero)
{
    fixtures::writePng(fixtures::knownPixels(), path("known.png"));
    for (const char* compression : {"None", "RLE"}) {
        SCOPED_TRACE(compression);
        ASSERT_TRUE(fixtures::runTool("convert", {path("known.png"), "-type", "Palette", "-compress",
                                                  compression, path("map.tga")}));
        const QByteArray made = read(path("map.tga"));
        ASSERT_EQ(static_cast<int>(made[1]), 1) << "ImageMagick wrote no colour map";
        // ImageMagick and GraphicsMagick read the rows of its colour-mapped files in opposite
        // orders; the picture as the map at entry 0 gives it is the truth here.
        const QImage expected = NViewLibLoad(path("map.tga"), 1);
        ASSERT_TRUE(samePixels(expected, fixtures::knownPixels())
                    || samePixels(expected.mirrored(false, true), fixtures::knownPixels()));
        for (int start : {1, 100, 239}) {
            SCOPED_TRACE(start);
            const QString file = write("moved.tga", withMapStartingAt(made, start));
            const platform::PictureOutcome outcome = platform::loadPicture(file, 1, QStringLiteral("moved.tga"));
            EXPECT_TRUE(samePixels(outcome.image, expected)) << outcome.problem.toStdString();
        }
    }
}

} // namespace
