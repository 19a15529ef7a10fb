// Damaged and hostile pictures are refused without a crash and without exhausting memory.
// Each file is decoded in a child process, whose peak memory and fate the test reads.
#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/IconMetafileReaders.h"

#include "support/PictureFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::put16;
using fixtures::put32;

namespace {

// In kilobytes, the unit Linux uses for ru_maxrss. 8000 x 8000 pixels at 4 bytes take about 244 MB
// and stay under the bound, while 30000 x 30000 would take about 3.4 GB and break it.
constexpr long kMaxGrowthKb = 400L * 1024;

// Builds the 40-byte bitmap header that the bitmap and icon builders share. A negative height
// keeps its two's complement bits through the cast, which is how the format marks rows stored from
// the top down.
QByteArray infoHeader(qint32 width, qint32 height, int bits, quint32 compression)
{
    QByteArray info;
    put32(info, 40);
    put32(info, static_cast<quint32>(width));
    put32(info, static_cast<quint32>(height));
    put16(info, 1);
    put16(info, bits);
    put32(info, compression);
    // The last five fields, 20 bytes, complete the 40 that the first field promises. A zero colour
    // count means a full palette for the given depth.
    for (int i = 0; i < 5; ++i)
        put32(info, 0);
    return info;
}

// Writes a bitmap whose file size and pixel offset are true for the bytes present, so the claimed
// width, height and compression are what a reader has to doubt.
QByteArray bitmap(qint32 width, qint32 height, int bits, quint32 compression, const QByteArray& tail)
{
    const QByteArray info = infoHeader(width, height, bits, compression);
    // A palette entry takes 4 bytes: 8 bits give 4 << 8 = 1024 bytes for 256 colours. Above 8 bits
    // there is no palette, and the pixels start at 14 + 40 = 54.
    const QByteArray palette(bits <= 8 ? 4 << bits : 0, '\x40');
    QByteArray file("BM");
    put32(file, static_cast<quint32>(14 + info.size() + palette.size() + tail.size()));
    put32(file, 0);
    put32(file, static_cast<quint32>(14 + info.size() + palette.size()));
    return file + info + palette + tail;
}

// The frame repeats the screen's size, so the two claims agree with each other. The same few bytes
// of data follow whatever size is asked for.
QByteArray gif(int width, int height)
{
    QByteArray d("GIF89a");
    put16(d, width);
    put16(d, height);
    // The explicit length is needed because the literal holds zero bytes, at which an append
    // without a length would stop.
    d.append("\x80\x00\x00", 3); // global colour table of 2
    d.append("\x00\x00\x00\xFF\xFF\xFF", 6);
    d.append(',');
    put16(d, 0);
    put16(d, 0);
    put16(d, width);
    put16(d, height);
    d.append("\x00\x02\x02\x4C\x01\x00\x3B", 7);
    return d;
}

// Builds a one-component JPEG up to the start of its scan, followed by 32 filler bytes in place of
// real image data.
QByteArray jpegHeader(int width, int height)
{
    QByteArray d("\xFF\xD8", 2);
    d.append("\xFF\xDB\x00\x43\x00", 5);
    d.append(QByteArray(64, '\x01'));
    d.append("\xFF\xC0\x00\x0B\x08", 5);
    // JPEG stores the height before the width, each with its high byte first, so put16 is not used
    // here: 8000 is 0x1F40 and goes out as 1F, then 40.
    d.append(static_cast<char>(height >> 8));
    d.append(static_cast<char>(height & 0xFF));
    d.append(static_cast<char>(width >> 8));
    d.append(static_cast<char>(width & 0xFF));
    d.append("\x01\x01\x11\x00", 4);
    d.append("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    d.append(QByteArray(32, '\x55'));
    return d;
}

// PCX stores the last column and row, not the size: 7999 claims 8000 pixels.
QByteArray pcxHeader(int xmax, int ymax)
{
    QByteArray d("\x0A\x05\x01\x08", 4);
    put16(d, 0);
    put16(d, 0);
    put16(d, xmax);
    put16(d, ymax);
    // Pads the 12 bytes written so far to the fixed 128-byte header. This has to come before the
    // assignments below, which write at offsets 65 to 67.
    d.append(QByteArray(128 - d.size(), '\0'));
    d[65] = 3; // planes
    d[66] = static_cast<char>((xmax + 2) & 0xFF);
    d[67] = static_cast<char>(((xmax + 2) >> 8) & 0xFF);
    // A byte with its two top bits set is a run count in PCX, here 1, and the next byte is the
    // value. The 64 bytes therefore unpack to only 32.
    d.append(QByteArray(64, '\xC1'));
    return d;
}

// Type 2 is plain true colour and type 10 its run-length form. The header comes to 18 bytes, with
// 24 bits a pixel.
QByteArray tgaHeader(int width, int height, int type)
{
    QByteArray d;
    d.append('\0');
    d.append('\0');
    d.append(static_cast<char>(type));
    d.append(QByteArray(9, '\0'));
    put16(d, width);
    put16(d, height);
    d.append('\x18');
    d.append('\0');
    // Read as a run-length packet, 0x7F announces 128 literal pixels, 384 bytes at 24 bits, so the
    // first packet already runs past the 64 bytes there.
    d.append(QByteArray(64, '\x7F'));
    return d;
}

// An icon file with one image.
QByteArray icon(const QByteArray& image)
{
    // The directory entry leaves width and height at 0, which means 256 in this format, so the
    // large claims come from the image's own header. The image starts at 6 + 16 = 22.
    QByteArray d("\0\0\1\0\1\0", 6);
    d.append(QByteArray("\0\0\0\0\1\0\x20\0", 8));
    put32(d, static_cast<quint32>(image.size()));
    put32(d, 22);
    return d + image;
}

// An icon's bitmap header counts the rows of colours and of mask together, hence the doubled
// height: 60000 stands for an image 30000 high. The 64 bytes after it hold just 16 pixels.
QByteArray bitmapInfoHeaderIcon(qint32 width, qint32 doubledHeight)
{
    return infoHeader(width, doubledHeight, 32, 0) + QByteArray(64, '\x10');
}

// Width and height go out high byte first, as PNG requires: 30000 is 0x7530 and becomes 00 00 75
// 30.
QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray d("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            d.append(static_cast<char>((v >> shift) & 0xFF));
    d.append("\x08\x06\0\0\0", 5);
    d.append("\0\0\0\0", 4); // crc left wrong
    return d + QByteArray(64, '\0');
}

// Each call moves the shared generator on, so a file's bytes depend on the seed and on the calls
// made before it.
QByteArray noise(QRandomGenerator& random, qsizetype size)
{
    QByteArray d(size, '\0');
    for (char& c : d)
        c = static_cast<char>(random.bounded(256));
    return d;
}

// The defaults describe a child that could not be started or waited for. Otherwise code is the
// exit status, or the negated signal number if the child was killed, such as -11 for signal 11.
struct Outcome {
    bool exited = false;
    int code = -1;
    long growthKb = 0;
    qint64 milliseconds = 0;
};

// Reads file in a child process: exit code 0 for an empty picture or an error, 1 for a
// picture. Its memory is measured against a child that decodes nothing.
using Reader = std::function<QImage(const QString&)>;

// Gives NViewLibLoad the shape of a Reader, so that decodeInChild can run it or
// platform::loadPictureFile alike.
QImage pictureLibrary(const QString& file)
{
    return NViewLibLoad(file, 1);
}

// With the default baseline of 0, growthKb is the child's whole peak. That is how the baseline
// itself is taken, and later calls pass it in to be subtracted.
Outcome decodeInChild(const QString& file, long baselineKb = 0, const Reader& read = pictureLibrary)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            // The child is a copy of the test process. Returning would run the remaining tests a
            // second time, and exit() would flush copied output buffers and run destructors, so it
            // leaves through _exit.
            _exit(read(file).isNull() ? 0 : 1);
        } catch (const platform::Error&) {
            _exit(0);
        }
    }
    Outcome outcome;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far and hide the smaller ones.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return outcome;
    outcome.milliseconds = clock.elapsed();
    outcome.exited = WIFEXITED(status);
    // WEXITSTATUS has a meaning only after a normal exit, so the signal is read in the other case.
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.growthKb = usage.ru_maxrss - baselineKb;
    return outcome;
}

// Each test gets its own directory, which is deleted with all pictures in it when the test ends.
class HostilePictures : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString file = dir_.filePath(name);
        fixtures::writeBytes(file, bytes);
        return file;
    }

    // A 2000 x 2000 picture cut after half of its bytes, made with ImageMagick (TGA with
    // GraphicsMagick, whose PCX writer fails on this picture).
    QString truncated(const QString& name, const QStringList& options)
    {
        // The prefix keeps the complete picture apart from the cut one, which takes the plain
        // name.
        const QString whole = dir_.filePath("whole-" + name);
        // The bmp3: prefix names the output format, so the .rle and .dib endings do not choose
        // one.
        const QString target = name.endsWith(".rle") ? "bmp3:" + whole
            : name.endsWith(".dib")                  ? "bmp3:" + whole
                                                     : whole;
        const QStringList arguments = QStringList{"-size", "2000x2000", "gradient:red-blue"}
            + options + QStringList{target};
        // These checks are not fatal, since gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(name.endsWith(".tga")
                        ? fixtures::runTool("gm", QStringList{"convert"} + arguments)
                        : fixtures::runTool("convert", arguments))
            << name.toStdString();
        QFile file(whole);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // Dropping the 14-byte file header leaves a bitmap that begins with its info header. It
        // happens before the cut, so half of the remaining bytes are kept.
        if (name.endsWith(".dib"))
            bytes.remove(0, 14);
        return write(name, bytes.left(bytes.size() / 2));
    }

    QTemporaryDir dir_;
};

// Writes all files first, measures a baseline child, then runs one child per file. The last two
// pictures must decode, which shows that the checks can tell success from refusal.
TEST_F(HostilePictures, AreRefusedWithinBoundedMemory)
{
    // A fixed seed, with the entries of the braced list evaluated in order, gives the same noise
    // files on every run.
    QRandomGenerator random(1995);
    struct Case {
        const char* label;
        QString file;
        bool shown = false; // the part of a picture cut short is shown
    };
    // One row of 8000 pixels at 3 bytes, 24000 bytes, already a multiple of 4 and so without
    // padding. The full 8000 x 8000 picture would need 192,000,000.
    const QByteArray rowOfPixels(3 * 8000, '\x20');
    const Case cases[] = {
        {"bitmap claiming 100000 x 100000", write("huge.bmp", bitmap(100000, 100000, 24, 0, rowOfPixels))},
        {"bitmap claiming 8000 x 8000, one row there", write("short.bmp", bitmap(8000, 8000, 24, 0, rowOfPixels))},
        {"bitmap with negative height", write("negative.bmp", bitmap(8000, -2147483647, 24, 0, rowOfPixels))},
        {"run-length bitmap claiming 40000 x 40000", write("huge.rle", bitmap(40000, 40000, 8, 1, "\x00\x01"))},
        {"bitmap without file header claiming 50000 x 50000",
         write("huge.dib", infoHeader(50000, 50000, 24, 0) + rowOfPixels)},
        {"gif claiming 65535 x 65535", write("huge.gif", gif(65535, 65535))},
        {"jpeg claiming 65500 x 65500", write("huge.jpg", jpegHeader(65500, 65500))},
        {"jpeg claiming 8000 x 8000, no data", write("short.jif", jpegHeader(8000, 8000))},
        {"pcx claiming 65000 x 65000", write("huge.pcx", pcxHeader(64999, 64999))},
        {"pcx claiming 8000 x 8000, little data", write("short.pcx", pcxHeader(7999, 7999))},
        {"tga claiming 65535 x 65535", write("huge.tga", tgaHeader(65535, 65535, 2))},
        {"run-length tga claiming 8000 x 8000", write("short.tga", tgaHeader(8000, 8000, 10))},
        {"truncated bitmap", truncated("cut.bmp", {"-type", "truecolor"})},
        {"truncated bitmap without file header", truncated("cut.dib", {"-type", "truecolor"})},
        {"truncated gif", truncated("cut.gif", {})},
        {"truncated jpeg", truncated("cut.jpg", {}), true},
        {"truncated pcx", truncated("cut.pcx", {})},
        {"truncated tga", truncated("cut.tga", {"-compress", "RLE"})},
        {"noise after a bitmap's mark", write("noise.bmp", "BM" + noise(random, 100000))},
        {"noise after a gif's mark", write("noise.gif", "GIF89a" + noise(random, 100000))},
        {"noise after a jpeg's mark", write("noise.jpg", QByteArray("\xFF\xD8\xFF", 3) + noise(random, 100000))},
        {"noise after a pcx header's start", write("noise.pcx", QByteArray("\x0A\x05\x01\x08", 4) + noise(random, 100000))},
        {"noise as tga", write("noise.tga", QByteArray("\x00\x00\x0A", 3) + noise(random, 100000))},
        {"noise as run-length bitmap", write("noise.rle", noise(random, 100000))},
    };
    // This file is never written, so the child goes through the fork and the reader's call without
    // decoding. Its peak holds what every child inherits from the test process.
    const Outcome baseline = decodeInChild(dir_.filePath("missing.bmp"));
    ASSERT_TRUE(baseline.exited);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome outcome = decodeInChild(c.file, baseline.growthKb);
        EXPECT_TRUE(outcome.exited) << "killed by signal " << -outcome.code;
        EXPECT_EQ(outcome.code, c.shown ? 1 : 0) << (c.shown ? "showed nothing" : "decoded a picture");
        EXPECT_LT(outcome.growthKb, kMaxGrowthKb) << "grew by " << outcome.growthKb / 1024 << " MB";
        std::printf("  %-52s %6ld MB %6lld ms\n", c.label, outcome.growthKb / 1024,
                    static_cast<long long>(outcome.milliseconds));
    }
    const QByteArray wmf = fixtures::sampleDrawing().plain();
    QByteArray manyPoints = wmf.left(18);
    // The points would take 32767 * 4 = 131068 bytes, but only 22 follow the count.
    manyPoints.append(QByteArray("\x10\x00\x00\x00\x24\x03\xFF\x7F", 8)); // polygon of 32767 points
    manyPoints.append(QByteArray(22, '\x01'));
    QByteArray bigRecord = wmf;
    // The first record starts right after the 18-byte header, and its size is counted in 16-bit
    // words. 0x7FFFFFFF words are 4294967294 bytes, which no longer fit a signed 32-bit number.
    bigRecord.replace(18, 4, QByteArray("\xFF\xFF\xFF\x7F", 4)); // first record "2 G words"
    // These go through platform::loadPictureFile, and none may give a picture, so shown keeps its
    // default. The 65535 directory entries would take 1048560 bytes at 16 each, where 4096 follow.
    const Case readerCases[] = {
        {"icon image claiming 30000 x 30000",
         write("huge.ico", icon(bitmapInfoHeaderIcon(30000, 60000)))},
        {"icon image claiming 8000 x 8000, no pixels", write("short.ico", icon(bitmapInfoHeaderIcon(8000, 16000)))},
        {"icon compressed image claiming 30000 x 30000", write("png.ico", icon(pngHeader(30000, 30000)))},
        {"icon directory of 65535 entries", write("many.ico", QByteArray("\0\0\1\0\xFF\xFF", 6) + noise(random, 4096))},
        {"metafile with a polygon longer than its record", write("points.wmf", manyPoints)},
        {"metafile with a record longer than the file", write("record.wmf", bigRecord)},
        {"noise as metafile", write("noise.wmf", QByteArray("\x01\x00\x09\x00\x00\x03", 6) + noise(random, 4096))},
    };
    for (const Case& c : readerCases) {
        SCOPED_TRACE(c.label);
        const Outcome outcome = decodeInChild(c.file, baseline.growthKb, platform::loadPictureFile);
        EXPECT_TRUE(outcome.exited) << "killed by signal " << -outcome.code;
        EXPECT_EQ(outcome.code, 0) << "read a picture";
        EXPECT_LT(outcome.growthKb, kMaxGrowthKb) << "grew by " << outcome.growthKb / 1024 << " MB";
        std::printf("  %-52s %6ld MB %6lld ms\n", c.label, outcome.growthKb / 1024,
                    static_cast<long long>(outcome.milliseconds));
    }
    // The measure sees a whole picture's pixels: 2500 x 2500 at 4 bytes is 24 MB. The bitmap
    // has the old core header, which Qt's reader decodes to 4 bytes a pixel.
    const QString core = dir_.filePath("core.bmp");
    ASSERT_TRUE(fixtures::runTool("convert", {"-size", "2500x2500", "gradient:red-blue", "-type", "truecolor",
                                              "bmp2:" + core}));
    const Outcome whole = decodeInChild(core, baseline.growthKb);
    EXPECT_EQ(whole.code, 1);
    // Guards the upper bounds above: if the measured growth stayed near 0 for a picture that was
    // really decoded, they would pass without proving anything. 15 MB leaves some room below the
    // expected 24.
    EXPECT_GT(whole.growthKb, 15L * 1024);
    // A run-length bitmap cut short shows the rows its data holds, within the same bound.
    const Outcome cut = decodeInChild(truncated("cut.rle", {"-type", "palette", "-compress", "RLE"}),
                                      baseline.growthKb);
    // Unlike the plain truncated bitmap above, which must be refused, this one has to give a
    // picture.
    EXPECT_EQ(cut.code, 1);
    EXPECT_LT(cut.growthKb, kMaxGrowthKb);
}

} // namespace
