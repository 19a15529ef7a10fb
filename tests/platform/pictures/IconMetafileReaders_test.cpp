/*
 * Checks that icons and Windows metafiles are read to the right picture and that unreadable files
 * raise platform::Error. Each test writes its files to a temporary directory, builds them by hand
 * or with ImageMagick's convert, and reads them back through the platform functions. Icon images
 * carry a colour derived from their size or depth, so a single pixel tells which image of a file
 * was chosen. Metafiles are checked by sampling points of a known drawing. The last tests cover
 * error messages and the choice of reader by file extension.
 */
#include "platform/pictures/IconMetafileReaders.h"

#include "platform/core/Error.h"
#include "support/PictureFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using fixtures::argbAt;
using fixtures::put16;
using fixtures::put32;

namespace {

class IconMetafileReaders : public ::testing::Test {
protected:
    // Only forms the name and creates nothing, which the cases with missing files rely on.
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Returns the full path, so a table of cases can create its files while it is being filled.
    QString write(const QString& name, const QByteArray& bytes)
    {
        fixtures::writeBytes(path(name), bytes);
        return path(name);
    }

    QTemporaryDir dir_;
};

// ---- Icons -------------------------------------------------------------------------------

QRgb fillFor(int size)
{
    // Gives each size used here its own opaque colour: 48 gives (48, 207, 64), and 256 wraps to
    // (0, 255, 64).
    return qRgb(size % 256, 255 - size % 256, 0x40);
}

// An icon image: its fill tells its size; (0, 0) is transparent, (1, 1) blue.
QImage iconImage(int size)
{
    // This format stores alpha beside unmultiplied colours, so the pixel values set below are kept
    // exactly as written. The size must be at least 2 for the pixel at (1, 1).
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(fillFor(size));
    image.setPixel(0, 0, 0x00000000);
    image.setPixel(1, 1, 0xFF0000FF);
    return image;
}

// Bits per pixel of each entry in an icon file's directory.
std::vector<int> entryDepths(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = f.readAll();
    // The count is stored low byte first. The casts to unsigned char keep a byte of 0x80 or more
    // from turning negative and spoiling the sum.
    const int count = static_cast<unsigned char>(d[4]) | static_cast<unsigned char>(d[5]) << 8;
    std::vector<int> depths;
    // An entry's depth sits at its bytes 6 and 7, so the second entry has it at 6 + 16 + 6 = 28.
    // The bound ends the loop at a directory that is cut short.
    for (int i = 0; i < count && 6 + 16 * i + 8 <= d.size(); ++i)
        depths.push_back(static_cast<unsigned char>(d[6 + 16 * i + 6]));
    return depths;
}

// The largest image stands in the middle, last or alone, so a reader that simply takes the first
// one fails.
TEST_F(IconMetafileReaders, TakesTheLargestImageOfAnIcon)
{
    struct Case {
        const char* label;
        std::vector<int> sizes; // in file order
        int largest;
    };
    const Case cases[] = {
        {"largest in the middle", {32, 48, 16}, 48},
        {"largest last, stored compressed", {16, 48, 32, 256}, 256},
        {"one image", {24}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QStringList arguments;
        // The images are passed to convert in the order of sizes, which becomes their order in the
        // icon file.
        for (int size : c.sizes) {
            const QString png = path(QStringLiteral("icon%1.png").arg(size));
            fixtures::writePng(iconImage(size), png);
            arguments << png;
        }
        const QString file = path(QStringLiteral("%1.ico").arg(c.label));
        ASSERT_TRUE(fixtures::runTool("convert", arguments << file));
        const QImage image = platform::readIcon(file);
        // Fatal, because the pixel checks below assume an image of this size.
        ASSERT_EQ(image.size(), QSize(c.largest, c.largest));
        // The three pixels test different things: transparency, the order of the colour channels,
        // and which image was taken. A 32-pixel image scaled up to 48 would show (32, 223, 64) in
        // the centre instead of (48, 207, 64).
        EXPECT_EQ(qAlpha(argbAt(image, 0, 0)), 0);
        EXPECT_EQ(argbAt(image, 1, 1), 0xFF0000FFu);
        EXPECT_EQ(argbAt(image, c.largest / 2, c.largest / 2), fillFor(c.largest));
    }
}

// An icon file of square bitmap images of one colour each, 1 or 32 bits per pixel, opaque.
QByteArray iconFile(const std::vector<std::pair<int, QRgb>>& oneBitAndFill, int size)
{
    // The directory and the images grow side by side and are joined at the end. The size has to
    // stay below 256 because each entry keeps it in one byte.
    QByteArray directory;
    put16(directory, 0);
    put16(directory, 1);
    put16(directory, static_cast<int>(oneBitAndFill.size()));
    QByteArray images;
    // Mask rows are padded to 32 bits: 32 pixels take 4 bytes, 33 would take 8.
    const int maskStride = (size + 31) / 32 * 4;
    for (const auto& [bits, fill] : oneBitAndFill) {
        QByteArray image;
        put32(image, 40);
        put32(image, static_cast<quint32>(size));
        // Twice the height, since the colour rows and the mask rows are counted together.
        put32(image, static_cast<quint32>(2 * size));
        put16(image, 1);
        put16(image, bits);
        for (int i = 0; i < 6; ++i)
            put32(image, 0);
        if (bits == 1) {
            // The palette is black, then the fill with its top byte cleared. All bits set below
            // select the second entry.
            put32(image, 0);
            put32(image, fill & 0xFFFFFF);
            // One-bit colour rows are as long as mask rows, so the same stride serves both.
            image.append(QByteArray(maskStride * size, '\xFF')); // every pixel colour 1
        } else {
            for (int i = 0; i < size * size; ++i)
                put32(image, fill | 0xFF000000);
        }
        // A zero mask bit means that the pixel is drawn.
        image.append(QByteArray(maskStride * size, '\0')); // all opaque
        directory.append(static_cast<char>(size));
        directory.append(static_cast<char>(size));
        directory.append(static_cast<char>(bits == 1 ? 2 : 0));
        directory.append('\0');
        put16(directory, 1);
        put16(directory, bits);
        put32(directory, static_cast<quint32>(image.size()));
        // The offset is that of the end of the images so far, so it must be taken before this
        // image is appended. With two images of 32 pixels and the one-bit one first, they start at
        // 38 and at 38 + 304 = 342.
        put32(directory, static_cast<quint32>(6 + 16 * static_cast<qsizetype>(oneBitAndFill.size()) + images.size()));
        images.append(image);
    }
    return directory + images;
}

// Both orders are tried, so a reader that keeps the first or the last image of equal size fails in
// one of them.
TEST_F(IconMetafileReaders, PrefersDeeperColoursAmongImagesOfOneSize)
{
    for (bool deepFirst : {false, true}) {
        SCOPED_TRACE(deepFirst ? "deep image first" : "deep image last");
        std::vector<std::pair<int, QRgb>> entries{{1, 0xFF00FF00}, {32, 0xFF336699}};
        if (deepFirst)
            std::swap(entries[0], entries[1]);
        const QString file = write("depths.ico", iconFile(entries, 32));
        // Makes sure that the file really lists the two depths in the intended order before the
        // reader is judged by it.
        ASSERT_EQ(entryDepths(file), (std::vector<int>{entries[0].first, entries[1].first}));
        const QImage image = platform::readIcon(file);
        EXPECT_EQ(argbAt(image, 16, 16), 0xFF336699u);
    }
}

// ---- Metafiles ---------------------------------------------------------------------------

bool isGreen(QRgb c)
{
    // The margin of 40 leaves out faint edge pixels as well as the other shapes: (0, 41, 0)
    // counts, (0, 40, 0) does not.
    return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
}

// Green pixels inside and outside a rectangle.
std::pair<int, int> greenInsideAndOut(const QImage& image, const QRect& box)
{
    // The box is in image coordinates and may reach past the border, since only pixels of the
    // image are visited.
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isGreen(argbAt(image, x, y)))
                ++(box.contains(x, y) ? inside : outside);
    return {inside, outside};
}

// The same drawing is read with three kinds of extent and sampled at the same logical points, so
// both the scale and the origin have to be right.
TEST_F(IconMetafileReaders, DrawsAMetafileAtItsNaturalSize)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        QSize size;
        QPoint offset; // where logical (0, 0) lands
    };
    // A placeable file's size is its frame / units per inch * 96: 3000 / 1440 * 96 = 200. The
    // drawing made with 15 units per pixel matches this, as 1440 / 96 = 15.
    const Case cases[] = {
        {"placeable, 96 units per inch", fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96),
         {200, 100}, {0, 0}},
        {"placeable, twips", fixtures::sampleDrawing(15).placeable(0, 0, 3000, 1500, 1440),
         {200, 100}, {0, 0}},
        // From the rectangle's top left (10, 10) to the polygon's right (190) and the bottom of the
        // text's cell (70 and a 20-pixel font's ascent and descent, about 23).
        {"plain: the extent of its drawing", fixtures::sampleDrawing().plain(), {180, 83},
         {-10, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage image = platform::readMetafile(write("drawing.wmf", c.bytes));
        // One pixel of tolerance allows for rounding and for small differences in the font's
        // height.
        EXPECT_NEAR(image.width(), c.size.width(), 1);
        EXPECT_NEAR(image.height(), c.size.height(), 1);
        // Moves a logical point to the image: in the plain file (50, 30) is read at (40, 20),
        // because the drawing's extent begins at (10, 10).
        auto at = [&](int x, int y) { return argbAt(image, x + c.offset.x(), y + c.offset.y()); };
        EXPECT_EQ(at(50, 30), 0xFFFF0000u) << "inside the rectangle";
        EXPECT_EQ(at(15, 45), 0xFFFF0000u) << "inside the rectangle";
        EXPECT_EQ(at(150, 20), 0xFF0000FFu) << "inside the triangle";
        EXPECT_EQ(at(150, 55), 0xFF0000FFu) << "near the triangle's tip";
        EXPECT_EQ(qAlpha(at(100, 30)), 0) << "between the shapes, transparent";
        EXPECT_EQ(qAlpha(at(120, 50)), 0) << "beside the triangle";
        EXPECT_EQ(qAlpha(at(50, 55)), 0) << "below the rectangle";
        const auto [inside, outside] =
            greenInsideAndOut(image, QRect(QPoint(15, 60) + c.offset, QSize(60, 35)));
        // The number of text pixels depends on the font, so only a low minimum is asked for, while
        // stray green must be exactly zero.
        EXPECT_GT(inside, 20) << "the text is drawn";
        EXPECT_EQ(outside, 0) << "and nowhere else";
    }
}

TEST_F(IconMetafileReaders, ReportsAnUnreadableFileWithItsNameAndReason)
{
    QRandomGenerator random(3);
    QByteArray noise(2048, '\0');
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    const QByteArray metafile = fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96);
    QFile png(path("p.png"));
    fixtures::writePng(iconImage(16), path("p.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fixtures::runTool("convert", {path("p.png"), path("whole.ico")}));
    QFile whole(path("whole.ico"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray icon = whole.readAll();

    // read is the function under test, and reason is a text that the error's message has to
    // contain.
    struct Case {
        const char* label;
        QString file;
        std::function<QImage(const QString&)> read;
        const char* reason;
    };
    // The oversized frame has 1 unit per inch, so 32000 units become 32000 * 96 = 3072000 pixels.
    // The .bmp file holds a complete icon, so its name alone is the ground for refusal.
    const Case cases[] = {
        {"missing icon", path("missing.ico"), platform::readIcon, "no such file"},
        {"noise as icon", write("noise.ico", noise), platform::readIcon, ""},
        {"picture that is not an icon", write("png.ico", png.readAll()), platform::readIcon, ""},
        {"empty icon", write("empty.ico", {}), platform::readIcon, ""},
        {"cut-off icon", write("cut.ico", icon.left(icon.size() / 2)), platform::readIcon, ""},
        {"missing metafile", path("missing.wmf"), platform::readMetafile, "no such file"},
        {"noise as metafile", write("noise.wmf", noise), platform::readMetafile, ""},
        {"empty metafile", write("empty.wmf", {}), platform::readMetafile, ""},
        {"cut-off metafile", write("cut.wmf", metafile.left(metafile.size() - 40)),
         platform::readMetafile, ""},
        {"placeable header alone", write("header.wmf", metafile.left(22)), platform::readMetafile, ""},
        {"frame too large to draw",
         write("huge.wmf", fixtures::sampleDrawing().placeable(0, 0, 32000, 27000, 1)),
         platform::readMetafile, "3072000 x 2592000 is too large"},
        {"unknown extension", write("x.bmp", icon), platform::loadPictureFile, "extension (.bmp)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const QImage image = c.read(c.file);
            // Not fatal, so the remaining cases still run after a file was read by mistake.
            ADD_FAILURE() << "read a " << image.width() << "x" << image.height() << " picture";
        } catch (const platform::Error& e) {
            const QString message = e.message();
            // The message must name the file, except that a complaint about the extension may do
            // without the path.
            EXPECT_TRUE(message.contains(c.file) || message.contains("extension"))
                << message.toStdString();
            EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        }
    }
}

// The upper-case and mixed-case names must reach the same readers as lower-case ones, and the
// sizes show that the files were really read.
TEST_F(IconMetafileReaders, ChoosesTheReaderByExtensionInEitherCase)
{
    fixtures::writePng(iconImage(32), path("i.png"));
    ASSERT_TRUE(fixtures::runTool("convert", {path("i.png"), path("UPPER.ICO")}));
    EXPECT_EQ(platform::loadPictureFile(path("UPPER.ICO")).size(), QSize(32, 32));
    const QString wmf =
        write("Drawing.WMF", fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96));
    EXPECT_EQ(platform::loadPictureFile(wmf).size(), QSize(200, 100));
}

} // namespace
