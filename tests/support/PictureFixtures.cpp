/*
 * Makes test pictures, compares decoded ones with them and runs outside image tools. The metafile
 * part collects finished records in a buffer together with the largest record size; plain() wraps
 * them in a header and an end record, and placeable() puts a checksummed header before that
 * result. File writers throw on failure, while runTool and samePixels report it in their result.
 */
#include "PictureFixtures.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <stdexcept>

namespace fixtures {

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False also when the program cannot start or runs longer than 60 seconds. The exit status is
    // tested too, since the exit code means nothing after a crash.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QImage knownPixels(bool withAlpha)
{
    static constexpr QRgb palette[16] = {
        0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF,
        0xFFFF00FF, 0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF008080, 0xFF800080,
        0xFFC0C0C0, 0xFF404040,
    };
    // An odd width so that rows need padding in every format.
    QImage image(7, 5, QImage::Format_ARGB32);
    // The index grows by 1 along a row and by 3 down a column, so neighbours differ. Pixel (6, 4)
    // gives 18 % 16 = 2, red.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, palette[(x + 3 * y) % 16]);
    if (withAlpha) {
        image.setPixel(1, 0, 0x00000000);
        // Entry 2 is red already, so only the alpha changes here.
        image.setPixel(2, 0, 0x80FF0000);
    }
    return image;
}

void writePng(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QRgb argbAt(const QImage& image, int x, int y)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

::testing::AssertionResult samePixels(const QImage& actual, const QImage& expected)
{
    if (actual.isNull())
        return ::testing::AssertionFailure() << "nothing decoded";
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height()
                                             << ", expected " << expected.width() << "x"
                                             << expected.height();
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < e.height(); ++y)
        for (int x = 0; x < e.width(); ++x) {
            const QRgb got = a.pixel(x, y);
            const QRgb want = e.pixel(x, y);
            // Where full transparency is expected, 0x00FFFFFF matches 0x00000000. Elsewhere all
            // four channels must be equal.
            if (qAlpha(want) == 0 ? qAlpha(got) != 0 : got != want)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is "
                                                     << QString::number(got, 16).toStdString()
                                                     << ", expected " << QString::number(want, 16).toStdString();
        }
    return ::testing::AssertionSuccess();
}

// Keeps the low 16 bits, so negative values come out in two's complement: -20 is 0xFFEC, written
// EC FF.
void put16(QByteArray& out, int v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, static_cast<int>(v & 0xFFFF));
    put16(out, static_cast<int>(v >> 16));
}

// Sizes count 16-bit words, including three for the size and function fields: two parameters give
// 3 + 2 = 5. The padding byte keeps the next record on a word boundary.
MetafileWriter& MetafileWriter::record(quint16 function, std::initializer_list<int> words,
                                       const QByteArray& raw)
{
    QByteArray body;
    for (int w : words)
        put16(body, w);
    body.append(raw);
    if (body.size() % 2 != 0)
        body.append('\0');
    const auto size = static_cast<quint32>(3 + body.size() / 2);
    put32(records_, size);
    put16(records_, function);
    records_.append(body);
    largest_ = std::max(largest_, size);
    return *this;
}

// The end record goes into the output only, so more records can be added afterwards and plain()
// called again.
QByteArray MetafileWriter::plain() const
{
    QByteArray out;
    put16(out, 1);      // in memory
    put16(out, 9);      // header words
    put16(out, 0x0300); // version
    // 18 header bytes and 6 for the end record: with one 5-word record, (18 + 10 + 6) / 2 = 17
    // words.
    const auto words = static_cast<quint32>((18 + records_.size() + 6) / 2);
    put32(out, words);
    put16(out, 8); // objects
    // Starts at 3, the size of the end record, so it is right for an empty drawing too.
    put32(out, largest_);
    put16(out, 0);
    out.append(records_);
    put32(out, 3); // end of file
    put16(out, 0);
    return out;
}

QByteArray MetafileWriter::placeable(int left, int top, int right, int bottom,
                                     int unitsPerInch) const
{
    QByteArray header;
    put32(header, 0x9AC6CDD7);
    put16(header, 0);
    for (int v : {left, top, right, bottom, unitsPerInch})
        put16(header, v);
    put32(header, 0);
    // XOR of the ten little-endian words written so far; it must be computed before it is appended
    // as the eleventh.
    int checksum = 0;
    for (int i = 0; i < header.size(); i += 2)
        checksum ^= static_cast<unsigned char>(header[i])
            | static_cast<unsigned char>(header[i + 1]) << 8;
    put16(header, checksum);
    return header + plain();
}

MetafileWriter sampleDrawing(int scale)
{
    const int s = scale;
    MetafileWriter w;
    w.record(0x020B, {0, 0});                                  // SetWindowOrg
    // Coordinates come y first here, as in Rectangle: 100 high, 200 wide.
    w.record(0x020C, {100 * s, 200 * s});                      // SetWindowExt
    w.record(0x02FA, {5, 0, 0, 0, 0});                         // CreatePenIndirect: null pen
    w.record(0x012D, {0});                                     // SelectObject
    // Objects are numbered from 0 in order of creation: pen 0, brushes 1 and 2, font 3.
    // SelectObject uses these numbers, so a new object in between shifts the later ones. Colours
    // are two words, low word first, with red in the lowest byte.
    w.record(0x02FC, {0, 0x00FF, 0x0000, 0});                  // CreateBrushIndirect: red
    w.record(0x012D, {1});
    w.record(0x041B, {50 * s, 90 * s, 10 * s, 10 * s});        // Rectangle: bottom right top left
    w.record(0x02FC, {0, 0x0000, 0x00FF, 0});                  // blue brush
    w.record(0x012D, {2});
    // The point count, then pairs with x first, unlike Rectangle.
    w.record(0x0324, {3, 110 * s, 10 * s, 190 * s, 10 * s, 150 * s, 60 * s}); // Polygon
    QByteArray logfont(8, '\0');                               // italic .. pitch and family
    logfont.append(QByteArray("Arial").leftJustified(32, '\0'));
    // The largest record: 10 + 8 + 32 bytes make 25 words, 28 with the record's own fields.
    w.record(0x02FB, {-20 * s, 0, 0, 0, 400}, logfont);        // CreateFontIndirect
    w.record(0x012D, {3});
    w.record(0x0209, {0x8000, 0x0000});                        // SetTextColor: green
    w.record(0x0102, {1});                                     // SetBkMode: transparent
    QByteArray text("Hi");
    // The coordinates must start on a word boundary. "Hi" has an even length; an odd text would
    // need a padding byte before them, as record() pads only at the end.
    put16(text, 70 * s);
    put16(text, 20 * s);
    w.record(0x0521, {2}, text);                               // TextOut: count, text, y, x
    return w;
}

} // namespace fixtures
