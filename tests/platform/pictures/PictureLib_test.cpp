/*
 * Checks that NViewLibLoad turns bitmap, GIF, JPEG, PCX and TGA files into the right pixels, and
 * gives a null image for what it cannot decode. The fixture writes a few source PNGs to a
 * temporary directory, and the tests convert them with ImageMagick or GraphicsMagick and load the
 * result. Lossless formats must match the source exactly, whereas JPEG is compared with djpeg's
 * output, within a tolerance, or by size alone. Four-bit run-length bitmaps are assembled by hand,
 * with their expected picture computed beside them. Further tests cover animation, frame
 * placement, misleading extensions and relative names.
 */
#include "platform/pictures/PictureLib.h"

#include "support/PictureFixtures.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using fixtures::argbAt;
using fixtures::samePixels;
using fixtures::knownPixels;
using fixtures::put16;
using fixtures::put32;

namespace {

// Every channel within tolerance of the expected colour.
bool near(QRgb a, QRgb e, int tolerance)
{
    // The tolerance applies to the colour channels; alpha has to match exactly.
    return std::abs(qRed(a) - qRed(e)) <= tolerance && std::abs(qGreen(a) - qGreen(e)) <= tolerance
        && std::abs(qBlue(a) - qBlue(e)) <= tolerance && qAlpha(a) == qAlpha(e);
}

// Pictures of one colour per 16 x 16 block, which lossy coding keeps nearly exact.
QImage quadrants()
{
    QImage image(32, 32, QImage::Format_RGB32);
    const QRgb colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, colours[(y / 16) * 2 + x / 16]);
    return image;
}

// Shared by the bitmap writer and the expected picture, so a colour number means the same in both.
constexpr QRgb kRlePalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// A 7 x 3 bitmap with 4-bit run-length compression: bottom row a run alternating colours 1
// and 2, middle row literal colours 3..9, top row a run of colour 15. With fileHeader false,
// the same bitmap without its file header.
QByteArray rle4Bitmap(bool fileHeader)
{
    // Each nibble is one pixel. The first byte of a run is its length, and the two nibbles of the
    // second alternate until seven pixels are done.
    QByteArray data;
    data.append("\x07\x12", 2);                                 // run: 1 2 1 2 1 2 1
    data.append("\x00\x00", 2);                                 // end of line
    // A zero byte and a count of 3 or more introduce literal pixels. Seven nibbles fill four bytes
    // with the last nibble unused; four is even, so no padding byte has to follow.
    data.append("\x00\x07\x34\x56\x78\x90", 6);                 // literal: 3 4 5 6 7 8 9
    data.append("\x00\x00", 2);
    data.append("\x07\xFF", 2);                                 // run of 15
    data.append("\x00\x01", 2);                                 // end of bitmap
    QByteArray info;
    // The 40-byte info header: its own size, width, height, planes, bits per pixel, compression,
    // data size, resolution both ways, colours used and colours that matter. The positive height
    // means that the bottom row comes first.
    put32(info, 40);
    put32(info, 7);
    put32(info, 3);
    put16(info, 1);
    put16(info, 4);
    put32(info, 2); // BI_RLE4
    put32(info, static_cast<quint32>(data.size()));
    put32(info, 2835);
    put32(info, 2835);
    put32(info, 16);
    put32(info, 0);
    for (QRgb c : kRlePalette) {
        // Palette entries are stored as blue, green, red and a zero byte, the reverse of how QRgb
        // is written.
        info.append(static_cast<char>(qBlue(c)));
        info.append(static_cast<char>(qGreen(c)));
        info.append(static_cast<char>(qRed(c)));
        info.append('\0');
    }
    // Without the file header the bytes start directly with the info header, and nothing states
    // where the pixels begin; a reader has to work it out from the header and palette.
    if (!fileHeader)
        return info + data;
    QByteArray file("BM");
    // The info header and palette take 40 + 64 = 104 bytes and the data 16, so the file size is
    // 134 and the pixel offset, written last, is 118.
    put32(file, static_cast<quint32>(14 + info.size() + data.size()));
    put32(file, 0);
    put32(file, static_cast<quint32>(14 + info.size()));
    return file + info + data;
}

QImage rle4Expected()
{
    QImage image(7, 3, QImage::Format_RGB32);
    for (int x = 0; x < 7; ++x) {
        // y = 2 is the bottom row, the first in the data. Its run starts with colour 1, so even
        // columns have 1 and odd ones 2.
        image.setPixel(x, 2, kRlePalette[x % 2 == 0 ? 1 : 2]);
        image.setPixel(x, 1, kRlePalette[3 + x]);
        image.setPixel(x, 0, kRlePalette[15]);
    }
    return image;
}

// Fixture with one source PNG per need: opaque, on/off transparency, graded transparency, and
// large colour blocks for JPEG. Tests name a source and get their file from convert().
class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        fixtures::writePng(knownPixels(), path("opaque.png"));
        fixtures::writePng(binaryAlpha(), path("binary.png"));
        fixtures::writePng(knownPixels(true), path("alpha.png"));
        fixtures::writePng(quadrants(), path("quadrants.png"));
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Makes target ("[FORMAT:]name") from one of the sources with ImageMagick, or with
    // GraphicsMagick for TGA, which this ImageMagick writes upside down.
    QString convert(const QString& source, const QStringList& options, const QString& target)
    {
        // "bmp3:true.bmp" becomes the file true.bmp in the temporary directory and the destination
        // "bmp3:" plus that path. A target without a prefix leaves the format to the extension.
        const QString out = path(target.section(':', -1));
        const QString destination = target.contains(':') ? target.section(':', 0, 0) + ':' + out : out;
        const bool tga = out.endsWith(".tga", Qt::CaseInsensitive);
        const QStringList arguments = QStringList{path(source)} + options + QStringList{destination};
        // GraphicsMagick takes "convert" as its first argument, whereas for ImageMagick it is the
        // program itself. A failure is recorded but does not stop the test, and the path is
        // returned regardless.
        EXPECT_TRUE(tga ? fixtures::runTool("gm", QStringList{"convert"} + arguments)
                        : fixtures::runTool("convert", arguments))
            << "convert " << target.toStdString();
        return out;
    }

    // The known pixels with one fully transparent pixel: formats with on/off transparency.
    static QImage binaryAlpha()
    {
        QImage image = knownPixels(true);
        // Pixel (2, 0) is taken from the picture without transparency, because a GIF can mark a
        // pixel as transparent or not, with nothing in between.
        image.setPixel(2, 0, knownPixels().pixel(2, 0));
        return image;
    }

    QTemporaryDir dir_;
};

TEST_F(PictureFiles, DecodesEveryTypeToItsPixels)
{
    struct Case {
        const char* label;
        const char* source;
        QStringList options;
        const char* target;
    };
    // The prefix picks the variant where the extension cannot: bmp2 and bmp3 select header
    // versions, and dib leaves the file header out.
    const Case cases[] = {
        {"24-bit bitmap", "opaque.png", {"-type", "truecolor"}, "bmp3:true.bmp"},
        {"4-bit palette bitmap", "opaque.png", {"-type", "palette"}, "bmp3:pal4.bmp"},
        {"8-bit palette bitmap", "opaque.png", {"-type", "palette", "-colors", "200"}, "bmp3:pal8.bmp"},
        {"bitmap with an old core header", "opaque.png", {}, "bmp2:core.bmp"},
        {"bitmap with transparency", "alpha.png", {}, "bmp:alpha.bmp"},
        {"device-independent bitmap with file header", "opaque.png", {}, "bmp3:withheader.dib"},
        {"device-independent bitmap without file header", "opaque.png", {}, "dib:bare.dib"},
        {"palette bitmap without file header", "opaque.png", {"-type", "palette"}, "dib:barepal.dib"},
        {"8-bit run-length bitmap", "opaque.png", {"-type", "palette", "-compress", "RLE"}, "bmp3:rle8.rle"},
        {"gif", "opaque.png", {}, "plain.gif"},
        {"gif with a transparent colour", "binary.png", {}, "transparent.gif"},
        {"24-bit pcx", "opaque.png", {"-type", "truecolor"}, "true.pcx"},
        {"8-bit palette pcx", "opaque.png", {"-type", "palette"}, "pal.pcx"},
        {"uncompressed tga", "opaque.png", {"-type", "truecolor"}, "true.tga"},
        {"run-length tga", "opaque.png", {"-type", "truecolor", "-compress", "RLE"}, "rle.tga"},
        {"colour-mapped tga", "opaque.png", {"-type", "palette"}, "pal.tga"},
        {"tga with transparency", "alpha.png", {}, "alpha.tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = convert(c.source, c.options, c.target);
        // The source PNG itself is the expectation, which works because none of these conversions
        // may lose colour or, for the sources that have it, transparency.
        const QImage expected(path(c.source));
        EXPECT_TRUE(samePixels(NViewLibLoad(file, 1), expected));
    }
}

TEST_F(PictureFiles, DecodesHandMadeFourBitRunLengthBitmaps)
{
    for (bool header : {true, false}) {
        SCOPED_TRACE(header ? "with file header" : "without file header");
        // The extension changes along with the header, so the bare bitmap is read from a .dib
        // file.
        const QString file = path(header ? "rle4.rle" : "rle4.dib");
        fixtures::writeBytes(file, rle4Bitmap(header));
        EXPECT_TRUE(samePixels(NViewLibLoad(file, 1), rle4Expected()));
    }
}

// JPEG decodes exactly as libjpeg's own tool decodes the same file.
TEST_F(PictureFiles, DecodesJpegAsTheReferenceDecoder)
{
    struct Case {
        const char* label;
        QStringList options;
        const char* target;
    };
    const Case cases[] = {
        {"baseline", {"-quality", "85"}, "base.jpg"},
        {"progressive", {"-interlace", "Plane"}, "progressive.jpg"},
        {"grey", {"-colorspace", "Gray"}, "grey.jpg"},
        {"jif extension", {}, "jpeg:same.jif"},
        {"unsubsampled", {"-sampling-factor", "1x1"}, "full.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = convert("quadrants.png", c.options, c.target);
        const QString reference = file + ".pnm";
        // Comparing with djpeg instead of the source leaves out the coding loss, so the match can
        // be exact.
        ASSERT_TRUE(fixtures::runTool("djpeg", {"-pnm", "-outfile", reference, file}));
        EXPECT_TRUE(samePixels(NViewLibLoad(file, 1), QImage(reference)));
    }
}

TEST_F(PictureFiles, DecodesCmykJpegThroughTheLibrary)
{
    const QString file = convert("quadrants.png", {"-colorspace", "CMYK"}, "cmyk.jpg");
    const QImage image = NViewLibLoad(file, 1);
    ASSERT_EQ(image.size(), QSize(32, 32));
    const QImage expected = quadrants();
    // One point in each quadrant, four pixels in from the outer edges and away from the colour
    // borders. Going to CMYK and back as well as the lossy coding shifts colours a little, hence
    // the tolerance of 12.
    for (QPoint p : {QPoint(4, 4), QPoint(27, 4), QPoint(4, 27), QPoint(27, 27)})
        EXPECT_TRUE(near(argbAt(image, p.x(), p.y()), expected.pixel(p), 12))
            << "at " << p.x() << "," << p.y() << ": " << std::hex << argbAt(image, p.x(), p.y());
}

TEST_F(PictureFiles, ShowsTheFirstFrameOfAnAnimation)
{
    // Scaled to the 7 x 5 size of the first frame, so that only the pixels can tell which frame
    // was shown.
    fixtures::writePng(quadrants().scaled(7, 5), path("second.png"));
    ASSERT_TRUE(fixtures::runTool("convert", {path("opaque.png"), path("second.png"), path("anim.gif")}));
    EXPECT_TRUE(samePixels(NViewLibLoad(path("anim.gif"), 1), knownPixels()));
}

TEST_F(PictureFiles, PlacesAFrameSmallerThanItsScreen)
{
    // The option sets a 10 x 8 screen with the frame at (2, 1). The frame's last pixel, (6, 4),
    // therefore lands at (8, 5), and the rest of the screen stays transparent.
    const QString file = convert("opaque.png", {"-repage", "10x8+2+1"}, "offset.gif");
    QImage expected(10, 8, QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            expected.setPixel(x + 2, y + 1, knownPixels().pixel(x, y));
    EXPECT_TRUE(samePixels(NViewLibLoad(file, 1), expected));
}

// The content decides the type, whatever the extension says.
TEST_F(PictureFiles, ChoosesTheDecoderByContent)
{
    struct Case {
        const char* made;
        const char* renamed;
    };
    // The TGA case keeps its own extension in capitals; the others get one that belongs to another
    // type.
    const Case cases[] = {
        {"bmp3:real.bmp", "bitmap.gif"},  {"real.gif", "gif.bmp"},     {"real.pcx", "pcx.tga"},
        {"real.pcx", "pcx.rle"},          {"dib:real.dib", "dib.bmp"}, {"bmp3:again.bmp", "bitmap.jpg"},
        {"real.tga", "tga.TGA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renamed);
        const QString made = convert("opaque.png", {"-type", "truecolor"}, c.made);
        // Renaming moves the made file away, so real.pcx can be made twice; the new names must
        // differ, as QFile::rename does not overwrite.
        ASSERT_TRUE(QFile::rename(made, path(c.renamed)));
        EXPECT_TRUE(samePixels(NViewLibLoad(path(c.renamed), 1), knownPixels()));
    }
    const QString jpeg = convert("quadrants.png", {}, "real.jpg");
    ASSERT_TRUE(QFile::rename(jpeg, path("jpeg.pcx")));
    // Only the size is checked, since JPEG does not keep the pixels exactly.
    EXPECT_EQ(NViewLibLoad(path("jpeg.pcx"), 1).size(), QSize(32, 32));
}

TEST_F(PictureFiles, ResolvesABareNameAgainstTheCurrentDirectory)
{
    convert("opaque.png", {}, "bmp3:here.bmp");
    // The current directory belongs to the whole process. It is put back before the pixels are
    // compared, so that a mismatch cannot leave later tests in a temporary directory.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const QImage image = NViewLibLoad("here.bmp", 0);
    QDir::setCurrent(previous);
    EXPECT_TRUE(samePixels(image, knownPixels()));
}

TEST_F(PictureFiles, GivesAnEmptyPictureForWhatItCannotDecode)
{
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(8);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    fixtures::writeBytes(path("empty.bmp"), {});
    fixtures::writeBytes(path("text.bmp"), "just some words\n");
    const QStringList extensions{"bmp", "dib", "gif", "jpg", "jif", "pcx", "rle", "tga"};
    // Besides unreadable content, the list has a file that does not exist and the directory
    // itself, which must also give a null image.
    QStringList files{path("missing.gif"), path("empty.bmp"), path("text.bmp"), dir_.path()};
    for (const QString& ext : extensions) {
        // The same noise goes under each extension, so that no extension leads to a picture being
        // made from it.
        files << path("noise." + ext);
        fixtures::writeBytes(files.last(), noise);
    }
    for (const QString& file : files)
        EXPECT_TRUE(NViewLibLoad(file, 1).isNull()) << file.toStdString();
}

} // namespace
