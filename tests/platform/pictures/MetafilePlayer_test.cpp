// Metafiles made here, drawn by the program and by GraphicsMagick (`gm convert`), compared at
// known points with the colours their records call for.
#include "platform/core/Error.h"
#include "platform/pictures/IconMetafileReaders.h"

#include "support/PictureFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using fixtures::argbAt;
using fixtures::MetafileWriter;
using fixtures::put16;
using fixtures::put32;

namespace {

// Record numbers.
enum : quint16 {
    // The enumerators are unscoped, so they can be passed directly as the quint16 record number
    // that Writer's methods take.
    SetBkMode = 0x0102, SetMapMode = 0x0103, SetPolyFillMode = 0x0106, SetTextAlign = 0x012E,
    SelectObject = 0x012D, DeleteObject = 0x01F0, SetBkColor = 0x0201, SetTextColor = 0x0209,
    SetWindowOrg = 0x020B, SetWindowExt = 0x020C, SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E, SaveDC = 0x001E, RestoreDC = 0x0127, CreatePen = 0x02FA,
    CreateBrush = 0x02FC, CreateFont = 0x02FB, Rectangle = 0x041B, Ellipse = 0x0418,
    RoundRect = 0x061C, Polygon = 0x0324, PolyPolygon = 0x0538, Arc = 0x0817, Chord = 0x0830,
    Pie = 0x081A, TextOut = 0x0521, ExcludeClipRect = 0x0415, IntersectClipRect = 0x0416,
    StretchDib = 0x0F43, DibStretchBlt = 0x0B41, MoveTo = 0x0214, LineTo = 0x0213,
    OffsetWindowOrg = 0x020F, OffsetViewportOrg = 0x0211, ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412, Polyline = 0x0325, SetPixel = 0x041F, CreateRegion = 0x06FF,
    SelectClipRegion = 0x012C, OffsetClipRgn = 0x0220, DibBitBlt = 0x0940,
    SetDibitsToDevice = 0x0D33, DibCreatePatternBrush = 0x0142, CreatePatternBrush = 0x01F9,
};

constexpr int MM_TEXT = 1;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// Builds a metafile record by record. The methods return the Writer itself so that calls can be
// chained in the order in which the records are to be played.
struct Writer {
    MetafileWriter w;
    // The slot the next object will get. Counting up is right only as long as no object is deleted
    // and each creation adds one here; a record that creates an object through rec() must raise it
    // by hand.
    int objects = 0;

    // Creates an object and selects it; objects are created into the lowest free slot.
    Writer& select(quint16 create, std::initializer_list<int> words, const QByteArray& raw = {})
    {
        w.record(create, words, raw);
        w.record(SelectObject, {objects++});
        return *this;
    }
    // Style 5 draws no outline, so shapes drawn after it show their brush alone and not the
    // default pen's black edge.
    Writer& nullPen() { return select(CreatePen, {5, 0, 0, 0, 0}); }
    Writer& pen(QRgb c, int width)
    {
        // A colour takes two words: red in the low byte and green in the high byte of the first,
        // blue in the second. 0xFF00C000 becomes 0xC000 and 0.
        return select(CreatePen, {0, width, 0, int(qRed(c) | qGreen(c) << 8), int(qBlue(c))});
    }
    // Style 0 is solid, 1 paints nothing and 2 is hatched; hatch matters only for the last.
    Writer& brush(QRgb c, int style = 0, int hatch = 0)
    {
        return select(CreateBrush, {style, int(qRed(c) | qGreen(c) << 8), int(qBlue(c)), hatch});
    }
    Writer& rec(quint16 f, std::initializer_list<int> words, const QByteArray& raw = {})
    {
        w.record(f, words, raw);
        return *this;
    }
    // Rectangle-like records take bottom, right, top, left.
    Writer& shape(quint16 f, QRect r) { return rec(f, {r.bottom(), r.right(), r.top(), r.left()}); }
};

QRect box(int left, int top, int right, int bottom)
{
    // Built from two corner points, a QRect gives back exactly these values from right() and
    // bottom(), which Writer::shape writes into the record. Built from a width and height it would
    // give one less.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// What a pixel looks like, for comparing two renderings that differ in anti-aliasing.
char kind(QRgb c)
{
    // Tested first because the colour bits of a nearly transparent pixel say nothing. The classes
    // below do not overlap and leave gaps between them, so a blended edge pixel gives '?' and
    // fails the comparison instead of passing as a neighbour.
    if (qAlpha(c) < 40)
        return 't';
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 200 && g < 60 && b < 60)
        return 'r';
    if (g > 100 && r < 60 && b < 60)
        return 'g';
    if (b > 200 && r < 60 && g < 60)
        return 'b';
    if (r > 230 && g > 230 && b > 230)
        return 'w';
    if (std::abs(r - g) < 20 && std::abs(g - b) < 20 && r > 150 && r < 220)
        return 'l'; // light grey
    if (r < 40 && g < 40 && b < 40)
        return 'k';
    return '?';
}

// Fractions let one list of points serve two pictures of different sizes. The point (0.375, 0.5)
// is pixel (144, 96) of 384 x 192 and (108, 72) of 288 x 144.
struct Point {
    double x, y; // fraction of the picture's width and height
    char expected;
    const char* what;
};

class MetafilePlayer : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString file = dir_.filePath(name);
        fixtures::writeBytes(file, bytes);
        return file;
    }

    // GraphicsMagick's rendering of the file, flattened onto white.
    QImage reference(const QString& file)
    {
        // A failed conversion is recorded with EXPECT because ASSERT cannot be used in a function
        // that returns a value. The test goes on with whatever image could be loaded.
        const QString png = file + ".png";
        EXPECT_TRUE(fixtures::runTool("gm", {"convert", file, png})) << file.toStdString();
        return QImage(png);
    }

    QTemporaryDir dir_;
};

QRgb at(const QImage& image, const Point& p)
{
    // Rounds down, so the fractions must be below 1: exactly 1 would name the column or row after
    // the last.
    return argbAt(image, static_cast<int>(p.x * image.width()), static_cast<int>(p.y * image.height()));
}

// A frame of 4000 x 2000 units at (1000, 2000), 1000 units an inch: 384 x 192 pixels here
// (GraphicsMagick draws it at 72 pixels an inch). The whole frame is painted light grey first,
// so that the drawing's extent, which GraphicsMagick fits to the picture, is the frame.
constexpr QRect kFrame(QPoint(1000, 2000), QSize(4000, 2000));

using Drawing = std::function<void(Writer&)>;

// The setup has to come first, since the mapping it sets also applies to the grey frame. The
// returned Writer has the null pen and the grey brush selected, in slots 0 and 1, so a case that
// only picks a brush draws without outlines.
Writer framed(const Drawing& setup)
{
    Writer w;
    setup(w);
    w.nullPen().brush(0xFFC0C0C0);
    w.shape(Rectangle, box(1000, 2000, 5000, 4000));
    return w;
}

// Fractions of the frame for a point in its units.
Point in(int x, int y, char expected, const char* what)
{
    // Takes frame units, not pixels: (2500, 3000) becomes (1500 / 4000, 1000 / 2000) = (0.375,
    // 0.5).
    return {(x - kFrame.left()) / double(kFrame.width()), (y - kFrame.top()) / double(kFrame.height()),
            expected, what};
}

// Each drawing is checked against hand-computed colours, in our rendering and in GraphicsMagick's.
// The two pictures are never compared with each other, because their resolution and edge smoothing
// differ.
TEST_F(MetafilePlayer, DrawsMappingModesAndShapesAsGraphicsMagickDoes)
{
    struct Case {
        const char* label;
        Writer drawing;
        std::vector<Point> points;
        bool graphicsMagickToo;
    };
    const Drawing anisotropic = [](Writer& w) {
        // These records take y before x: the origin is (1000, 2000) and the extent 4000 wide by
        // 2000 high, which makes the window the same as the frame.
        w.rec(SetMapMode, {MM_ANISOTROPIC}).rec(SetWindowOrg, {2000, 1000}).rec(SetWindowExt, {2000, 4000});
    };
    std::vector<Case> cases;
    {
        Writer w = framed(anisotropic);
        w.brush(0xFFFF0000).shape(Rectangle, box(2000, 2500, 3000, 3500));
        // The corner samples tell an ellipse from its box: (3300, 2300) is 700 units from the
        // centre both ways, and 2 * (700 / 800)² is about 1.53, outside the curve.
        w.brush(0xFF0000FF).shape(Ellipse, box(3200, 2200, 4800, 3800));
        cases.push_back({"anisotropic window: rectangle and filled ellipse", w,
                         {in(2500, 3000, 'r', "in the rectangle"), in(1500, 3000, 'l', "left of it"),
                          in(2500, 2300, 'l', "above it"), in(4000, 3000, 'b', "ellipse centre"),
                          in(4000, 2350, 'b', "ellipse near its top"), in(3300, 2300, 'l', "ellipse's corner"),
                          in(4700, 3700, 'l', "ellipse's other corner")},
                         true});
    }
    {
        Writer w = framed([&](Writer& v) {
            anisotropic(v);
            // A viewport of 200 x 100 at (20, 10). The file's header gives the picture's size, so
            // these numbers must neither shrink nor shift the drawing.
            v.rec(SetViewportOrg, {10, 20}).rec(SetViewportExt, {100, 200});
        });
        w.brush(0xFFFF0000).shape(Rectangle, box(2000, 2500, 3000, 3500));
        cases.push_back({"viewport set too: the frame still fills the picture", w,
                         {in(2500, 3000, 'r', "in the rectangle"), in(3500, 3000, 'l', "right of it"),
                          in(1100, 2100, 'l', "frame's corner"), in(4900, 3900, 'l', "frame's far corner")},
                         true});
    }
    {
        Writer w = framed(anisotropic);
        // Pie: the quarter from 12 o'clock to 9 o'clock (counter-clockwise), of the circle
        // around (2000, 3000) with radius 800 units across, 800 down (the frame is 2:1).
        w.brush(0xFFFF0000).rec(Pie, {3000, 1000, 2000, 2000, 3800, 2800, 2200, 1200});
        // Chord from 3 o'clock to 9 o'clock counter-clockwise: the upper half.
        w.brush(0xFF0000FF).rec(Chord, {3000, 3000, 3000, 5000, 3800, 4800, 2200, 3200});
        cases.push_back({"pie and chord", w,
                         {in(1700, 2700, 'r', "pie's quarter"), in(2300, 2700, 'l', "upper right, not in the pie"),
                          in(1700, 3300, 'l', "lower left, not in the pie"), in(2300, 3300, 'l', "lower right"),
                          in(4000, 2700, 'b', "chord's upper half"), in(4000, 3300, 'l', "below the chord")},
                         true});
    }
    {
        Writer w = framed(anisotropic);
        // The first two words are the height and width of the corner ellipse. Its top left centre
        // is (1500, 2500) with radius 300, so the sample (1220, 2220), about 396 away, must show
        // the frame.
        w.brush(0xFF00C000).rec(RoundRect, {600, 600, 3800, 2800, 2200, 1200});
        // A polygon and, as one figure, a square with a square hole (alternate filling).
        w.brush(0xFFFF0000).rec(Polygon, {3, 3200, 3800, 4000, 2200, 4800, 3800});
        // The number of polygons, the number of points in each, then the points with x first. Both
        // squares run in the same direction, so only alternate filling leaves the hole open; a
        // winding fill would cover it.
        w.brush(0xFF0000FF).rec(PolyPolygon, {2, 4, 4, 3100, 2100, 4900, 2100, 4900, 2300, 3100, 2300,
                                               3500, 2150, 3600, 2150, 3600, 2250, 3500, 2250});
        cases.push_back({"rounded rectangle, polygon and polygon with a hole", w,
                         {in(2000, 3000, 'g', "rounded rectangle's middle"), in(1220, 2220, 'l', "its rounded corner"),
                          in(1300, 3000, 'g', "its left side"), in(4000, 3500, 'r', "the triangle"),
                          in(3300, 2600, 'l', "beside the triangle"), in(4500, 2200, 'b', "the polygons' band"),
                          in(3550, 2200, 'l', "the hole")},
                         true});
    }
    {
        Writer w = framed(anisotropic);
        w.brush(0xFFFF0000);
        // Saves the state with the red brush selected. Restoring by -1 returns to the latest save,
        // which changes the selection but frees no slot, so the Writer's count stays right.
        w.rec(SaveDC, {});
        w.brush(0xFF0000FF).shape(Rectangle, box(1200, 2200, 2000, 3800));
        w.rec(RestoreDC, {-1});
        w.shape(Rectangle, box(2200, 2200, 3000, 3800));
        // Clipping: only the part inside the clip and outside the excluded strip is drawn.
        w.rec(IntersectClipRect, {3800, 4800, 2200, 3200});
        w.rec(ExcludeClipRect, {3800, 4200, 2200, 3800});
        // Covers the whole frame on purpose: the clip alone keeps red away from the blue
        // rectangle, the excluded strip and the gap at x = 3100.
        w.shape(Rectangle, box(1000, 2000, 5000, 4000));
        cases.push_back({"saved and restored brush, clipping", w,
                         {in(1600, 3000, 'b', "drawn with the brush saved over"),
                          in(2600, 3000, 'r', "drawn with the brush restored"),
                          in(3500, 3000, 'r', "inside the clip"), in(4000, 3000, 'l', "in the excluded strip"),
                          in(4500, 3000, 'r', "inside the clip again"), in(3100, 3000, 'l', "left of the clip")},
                         true});
    }
    {
        // A 4 x 4 bitmap of four 2 x 2 blocks (red, green / blue, white from the top; rows
        // stored from the bottom) stretched over the frame's left half, then its right half.
        QByteArray dib;
        for (quint32 v : {40u, 4u, 4u})
            put32(dib, v);
        put16(dib, 1);
        put16(dib, 24);
        for (int i = 0; i < 6; ++i)
            put32(dib, 0);
        // The length is given because the bytes contain zeros; without it, red would end at its
        // first byte and be empty. The order is blue, green, red.
        const QByteArray blue("\xFF\0\0", 3), white("\xFF\xFF\xFF", 3), red("\0\0\xFF", 3),
            green("\0\xFF\0", 3);
        // Four pixels of 3 bytes make 12, a multiple of 4, so the rows need no padding.
        for (int row = 0; row < 4; ++row)
            dib.append(row < 2 ? blue + blue + white + white : red + red + green + green);
        Writer w = framed(anisotropic);
        // After the operation's two words and the colour-use word come the source's height, width,
        // y and x, then the same for the destination: 2000 x 2000 at (1000, 2000). The next record
        // has no colour-use word and draws at x = 3000.
        w.rec(StretchDib, {0x0020, 0x00CC, 0, 4, 4, 0, 0, 2000, 2000, 2000, 1000}, dib);
        w.rec(DibStretchBlt, {0x0020, 0x00CC, 4, 4, 0, 0, 2000, 2000, 2000, 3000}, dib);
        cases.push_back({"bitmaps stretched", w,
                         {in(1500, 2500, 'r', "top left"), in(2500, 2500, 'g', "top right"),
                          in(1500, 3500, 'b', "bottom left"), in(2500, 3500, 'w', "bottom right"),
                          in(3500, 2500, 'r', "second copy's top left"), in(4500, 3500, 'w', "its bottom right")},
                         true});
    }
    {
        // A null brush leaves the inside alone; an arc is an outline from its start radial
        // counter-clockwise to its end radial: here from 3 o'clock over the top to 9 o'clock.
        Writer w = framed(anisotropic);
        // 40 units are 3.84 pixels at 96 an inch, and the arc's 60 are 5.76. Lines this wide let a
        // sample fall on solid colour rather than on a smoothed edge.
        w.brush(0xFF000000, 1).pen(0xFFFF0000, 40).shape(Rectangle, box(1200, 2200, 2400, 3800));
        w.pen(0xFF0000FF, 60).rec(Arc, {3000, 3000, 3000, 5000, 3800, 4800, 2200, 3200});
        cases.push_back({"null brush: outline only; an arc", w,
                         {in(1800, 3000, 'l', "inside"), in(1200, 3000, 'r', "on its left edge"),
                          in(4000, 2200, 'b', "the arc's top"), in(4000, 3800, 'l', "no arc at the bottom"),
                          in(4000, 3000, 'l', "the arc's centre")},
                         true});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The header's box is the frame at 1000 units an inch, so the width is 4000 / 1000 * 96 =
        // 384 pixels and the height 192.
        const QString file = write(QStringLiteral("case.wmf"), c.drawing.w.placeable(1000, 2000, 5000, 4000, 1000));
        const QImage ours = platform::readMetafile(file);
        ASSERT_EQ(ours.size(), QSize(384, 192));
        const QImage theirs = c.graphicsMagickToo ? reference(file) : QImage();
        for (const Point& p : c.points) {
            EXPECT_EQ(kind(at(ours, p)), p.expected) << "ours, " << p.what;
            if (c.graphicsMagickToo) {
                EXPECT_EQ(kind(at(theirs, p)), p.expected) << "GraphicsMagick's, " << p.what;
            }
        }
    }
}

// A plain metafile has no header with a box and resolution, so the size must follow from the
// mapping records or, in text mode, from what is drawn. One red square is drawn under each setup,
// and both the size and the square's place are checked.
TEST_F(MetafilePlayer, SizesAPlainMetafileByItsWindowAndViewport)
{
    struct Case {
        const char* label;
        Drawing setup;
        QSize size;
        QRect red; // in the picture
    };
    const Case cases[] = {
        {"anisotropic, window alone: one unit a pixel",
         [](Writer& w) { w.rec(SetMapMode, {MM_ANISOTROPIC}).rec(SetWindowOrg, {200, 100}).rec(SetWindowExt, {200, 400}); },
         {400, 200}, QRect(100, 50, 100, 100)},
        {"anisotropic, window onto a viewport",
         [](Writer& w) {
             // The window of 400 x 200 lands on a viewport of 200 x 100, so everything halves. The
             // square starts 100 right of and 50 below the window origin, and so at (50, 25) with
             // a side of 50.
             w.rec(SetMapMode, {MM_ANISOTROPIC}).rec(SetWindowOrg, {200, 100}).rec(SetWindowExt, {200, 400});
             w.rec(SetViewportOrg, {5, 7}).rec(SetViewportExt, {100, 200});
         },
         {200, 100}, QRect(50, 25, 50, 50)},
        {"isotropic: the smaller scale both ways",
         [](Writer& w) {
             // The viewport is 400 wide and 100 high, which gives scales of 400 / 400 = 1 across
             // and 100 / 200 = 0.5 down. The smaller one is used both ways: 200 x 100.
             w.rec(SetMapMode, {MM_ISOTROPIC}).rec(SetWindowOrg, {200, 100}).rec(SetWindowExt, {200, 400});
             w.rec(SetViewportExt, {100, 400});
         },
         {200, 100}, QRect(50, 25, 50, 50)},
        {"anisotropic, window moved and scaled",
         [](Writer& w) {
             // The origin (50, 200) moved by 50 across becomes (100, 200). Scaling takes a divisor
             // and then a multiplier for each direction, so 200 x 100 times 2 / 1 is 400 x 200,
             // the same window as in the first case.
             w.rec(SetMapMode, {MM_ANISOTROPIC}).rec(SetWindowOrg, {200, 50}).rec(OffsetWindowOrg, {0, 50});
             w.rec(SetWindowExt, {100, 200}).rec(ScaleWindowExt, {1, 2, 1, 2});
         },
         {400, 200}, QRect(100, 50, 100, 100)},
        {"anisotropic, viewport scaled",
         [](Writer& w) {
             // Here the divisor is 2 and the multiplier 1: the viewport of 400 x 200 becomes 200 x
             // 100.
             w.rec(SetMapMode, {MM_ANISOTROPIC}).rec(SetWindowOrg, {200, 100}).rec(SetWindowExt, {200, 400});
             w.rec(SetViewportExt, {200, 400}).rec(ScaleViewportExt, {2, 1, 2, 1});
         },
         {200, 100}, QRect(50, 25, 50, 50)},
        {"text mode: the extent of the drawing",
         [](Writer& w) { w.rec(SetMapMode, {MM_TEXT}).rec(SetWindowOrg, {0, 0}); },
         {100, 100}, QRect(0, 0, 100, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Writer w;
        c.setup(w);
        w.nullPen().brush(0xFFFF0000).shape(Rectangle, box(200, 250, 300, 350));
        const QImage image = platform::readMetafile(write("plain.wmf", w.w.plain()));
        ASSERT_EQ(image.size(), c.size);
        const QPoint inside = c.red.center();
        EXPECT_EQ(kind(argbAt(image, inside.x(), inside.y())), 'r');
        // Corners are sampled 2 pixels inside and the surroundings 3 pixels outside, which keeps
        // smoothed edges out of the comparison.
        EXPECT_EQ(kind(argbAt(image, c.red.left() + 2, c.red.top() + 2)), 'r');
        EXPECT_EQ(kind(argbAt(image, c.red.right() - 2, c.red.bottom() - 2)), 'r');
        // Skipped, like the check below, when the square reaches the picture's edge, as it does in
        // text mode, where nothing is left beside it.
        if (c.red.left() > 2) {
            EXPECT_EQ(kind(argbAt(image, c.red.left() - 3, inside.y())), 't') << "transparent beside it";
        }
        if (c.red.bottom() < c.size.height() - 3) {
            EXPECT_EQ(kind(argbAt(image, inside.x(), c.red.bottom() + 3)), 't') << "transparent below it";
        }
    }
}

TEST_F(MetafilePlayer, PutsYUpInMetricModes)
{
    // Low metric: a tenth of a millimetre a unit, y growing upwards. A 254-unit square
    // (96 pixels) with a blue quarter at its top left, logical (0, 0) to (127, -127).
    Writer w;
    // 254 tenths of a millimetre are one inch, hence 96 pixels. Played with y growing downwards,
    // the blue quarter would appear at the bottom left, and the samples (20, 20) and (20, 70)
    // would change places.
    w.rec(SetMapMode, {2}).nullPen().brush(0xFFFF0000).shape(Rectangle, box(0, -254, 254, 0));
    w.brush(0xFF0000FF).shape(Rectangle, box(0, -127, 127, 0));
    const QImage image = platform::readMetafile(write("metric.wmf", w.w.plain()));
    ASSERT_EQ(image.size(), QSize(96, 96));
    EXPECT_EQ(kind(argbAt(image, 20, 20)), 'b') << "top left";
    EXPECT_EQ(kind(argbAt(image, 70, 20)), 'r') << "top right";
    EXPECT_EQ(kind(argbAt(image, 20, 70)), 'r') << "bottom left";
}

TEST_F(MetafilePlayer, AlignsTextOnItsReferencePoint)
{
    struct Case {
        const char* label;
        int align;
        QRect ink;     // where the text's pixels must all be, around the point (100, 100)
        QPoint inside; // a part of it that must have some
    };
    const Case cases[] = {
        {"left, top", 0, QRect(98, 98, 100, 50), QPoint(100, 100)},
        {"right, bottom", 2 | 8, QRect(0, 50, 103, 53), QPoint(50, 80)},
        {"centre, baseline", 6 | 24, QRect(50, 60, 100, 43), QPoint(75, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Writer w;
        // The 8 zero bytes are the font's single-byte settings, which follow the five words passed
        // to select(). The face name fills 32 bytes, padded with zeros.
        QByteArray logfont(8, '\0');
        logfont.append(QByteArray("Liberation Sans").leftJustified(32, '\0'));
        w.select(CreateFont, {-30, 0, 0, 0, 700}, logfont);
        w.rec(SetBkMode, {1}).rec(SetTextAlign, {c.align});
        QByteArray text("HHH", 4); // padded to a whole word
        // The reference point follows the text, y first and then x; both are 100 here.
        put16(text, 100);
        put16(text, 100);
        w.rec(TextOut, {3}, text);
        // Corner marks make the picture 200 x 200 units.
        w.rec(0x041F, {0, 0, 0, 0}).rec(0x041F, {0, 0, 199, 199});
        const QImage image = platform::readMetafile(write("text.wmf", w.w.plain()));
        ASSERT_EQ(image.size(), QSize(200, 200));
        int outside = 0;
        int near = 0;
        // Starts and ends 2 pixels inside the picture, so that the corner marks are not taken for
        // text.
        for (int y = 2; y < 198; ++y)
            for (int x = 2; x < 198; ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    outside += c.ink.contains(x, y) ? 0 : 1;
                    near += (QRect(c.inside, QSize(1, 1)).adjusted(-20, -20, 20, 20)).contains(x, y) ? 1 : 0;
                }
        // Both counts are needed: the first alone would accept a picture without any text, the
        // second alone text that also spills to the wrong side.
        EXPECT_EQ(outside, 0) << "text outside where its alignment puts it";
        EXPECT_GT(near, 50) << "no text where its alignment puts it";
    }
}

TEST_F(MetafilePlayer, DrawsHatchesTextAndLinesOnATransparentPicture)
{
    Writer w;
    // The background mode starts out opaque, so the first rectangle fills the gaps between its
    // hatch lines with this colour.
    w.rec(SetBkColor, {0x0000, 0x00FF}); // blue background for opaque hatches
    w.nullPen().brush(0xFFFF0000, 2, 4);  // red cross hatch
    w.shape(Rectangle, box(0, 0, 100, 100)); // opaque background
    w.rec(SetBkMode, {1});
    // The same brush is still selected; only the background mode differs between the two squares.
    w.shape(Rectangle, box(100, 0, 200, 100)); // transparent background
    QByteArray logfont(8, '\0');
    logfont.append(QByteArray("Liberation Sans").leftJustified(32, '\0'));
    w.select(CreateFont, {-40, 0, 0, 0, 700}, logfont);
    w.rec(SetTextColor, {0x0000, 0x0000}); // black
    w.rec(SetTextAlign, {6 | 24}); // centre, baseline
    QByteArray text("MM");
    put16(text, 180);
    put16(text, 100);
    w.rec(TextOut, {2}, text);
    w.pen(0xFF00FF00, 6).rec(MoveTo, {0, 190}).rec(LineTo, {200, 190});
    const QImage image = platform::readMetafile(write("mixed.wmf", w.w.placeable(0, 0, 200, 200, 96)));
    ASSERT_EQ(image.size(), QSize(200, 200));
    // Counts the pixels of one class in a rectangle, last row and column included, so an 80 x 80
    // area has 6400.
    auto count = [&](QRect r, char k) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += kind(argbAt(image, x, y)) == k ? 1 : 0;
        return n;
    };
    // Both areas stay 10 pixels inside their square, away from its edges.
    const QRect opaque(10, 10, 80, 80);
    const QRect clear(110, 10, 80, 80);
    EXPECT_GT(count(opaque, 'r'), 400) << "hatch lines";
    EXPECT_GT(count(opaque, 'b'), 3000) << "opaque background between them";
    EXPECT_GT(count(clear, 'r'), 400) << "hatch lines";
    EXPECT_GT(count(clear, 't'), 3000) << "transparent between them";
    EXPECT_EQ(count(clear, 'b'), 0);
    // Text centred on x = 100 with its baseline at y = 180: dark pixels on both sides of the
    // centre, above the baseline and none below its descent.
    EXPECT_GT(count(QRect(60, 150, 40, 30), 'k'), 100) << "left half of the text";
    EXPECT_GT(count(QRect(100, 150, 40, 30), 'k'), 100) << "right half of the text";
    // Capital M has no descender, and 3 pixels are left for smoothing below the baseline at 180.
    // The area ends at x = 179, short of the green line.
    EXPECT_EQ(count(QRect(0, 183, 180, 17), 'k'), 0) << "nothing below the baseline";
    EXPECT_EQ(count(QRect(0, 100, 40, 100), 'k'), 0) << "nothing far left";
    EXPECT_EQ(kind(argbAt(image, 100, 120)), 't') << "the background shows";
    EXPECT_EQ(kind(argbAt(image, 190, 150)), 'g') << "the line";
    EXPECT_EQ(kind(argbAt(image, 180, 150)), 't') << "beside the line";
}

// The metafile whose bitmap header says its size is 0 (690 bytes).
QByteArray zeroSizeBitmap()
{
    QByteArray dib(40, '\0'); // header size 0
    dib.append(QByteArray(576, '\x55'));
    Writer w;
    // The record says 16 x 16 pixels while the header is all zeros. The file adds up to 22 + 18
    // bytes of headers, 6 + 22 + 616 for this record and 6 for the end record: 690.
    w.rec(StretchDib, {0x0020, 0x00CC, 0, 16, 16, 0, 0, 100, 100, 0, 0}, dib);
    QByteArray file = w.w.placeable(0, 0, 100, 100, 96);
    return file;
}

TEST_F(MetafilePlayer, RefusesADamagedBitmapRecord)
{
    const QByteArray bytes = zeroSizeBitmap();
    EXPECT_EQ(bytes.size(), 690);
    QElapsedTimer clock;
    clock.start();
    try {
        platform::readMetafile(write("zero.wmf", bytes));
        ADD_FAILURE() << "drew it";
    } catch (const platform::Error& e) {
        // The reason has to name the bitmap, so an error from some other part of reading the file
        // would not pass.
        EXPECT_TRUE(e.message().contains("bitmap")) << e.message().toStdString();
    }
    EXPECT_LT(clock.elapsed(), 5000);
}

// Damaged copies of a metafile that uses most records: each is drawn or refused with a
// reason, never by a crash or a stop at the limits (the decoder runs under the sanitizers in
// their build).
TEST_F(MetafilePlayer, NeverCrashesOnDamagedRecords)
{
    Writer w;
    w.rec(SetMapMode, {MM_ANISOTROPIC}).rec(SetWindowOrg, {0, 0}).rec(SetWindowExt, {100, 100});
    // The state is saved after the pen and brush are chosen and before the clip is set. Restoring
    // it later therefore keeps both and drops the clip for the text and bitmap that follow.
    w.pen(0xFF000000, 2).brush(0xFFFF0000, 2, 3).rec(SaveDC, {});
    w.rec(IntersectClipRect, {90, 90, 10, 10}).rec(ExcludeClipRect, {60, 60, 40, 40});
    w.shape(Ellipse, box(5, 5, 50, 50)).rec(RoundRect, {9, 9, 95, 95, 50, 50});
    w.rec(Pie, {50, 0, 0, 50, 100, 100, 0, 0}).rec(Arc, {0, 50, 50, 0, 80, 80, 20, 20});
    w.rec(PolyPolygon, {2, 3, 3, 0, 0, 10, 0, 0, 10, 20, 20, 30, 20, 20, 30}).rec(RestoreDC, {-1});
    QByteArray logfont(8, '\0');
    logfont.append(QByteArray("Sans").leftJustified(32, '\0'));
    // The third word turns the text by 450 tenths of a degree, that is 45 degrees.
    w.select(CreateFont, {-12, 0, 450, 0, 400}, logfont);
    QByteArray text("Mutant");
    put16(text, 50);
    put16(text, 10);
    w.rec(TextOut, {6}, text);
    QByteArray dib;
    for (quint32 v : {40u, 2u, 2u})
        put32(dib, v);
    put16(dib, 1);
    put16(dib, 8);
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    // A full palette of 256 entries of 4 bytes, then two rows of 2 pixels, each padded to 4 bytes.
    dib.append(QByteArray(256 * 4, '\x7F'));
    dib.append(QByteArray(8, '\x01'));
    w.rec(StretchDib, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 40, 40, 60, 60}, dib);
    const QByteArray original = w.w.placeable(0, 0, 100, 100, 96);
    // The undamaged file has to be drawn first; otherwise refusals of its copies would say nothing
    // about the damage.
    ASSERT_EQ(platform::readMetafile(write("whole.wmf", original)).size(), QSize(100, 100));

    // The fixed seed makes every run produce the same copies, so the number in a failure message
    // leads back to the same bytes.
    QRandomGenerator random(16);
    int drawn = 0;
    for (int i = 0; i < 150; ++i) {
        QByteArray bytes = original;
        // One to six bytes are overwritten. A change may hit the same place twice or write the
        // value already there, so a copy can be less damaged than the count suggests.
        const int changes = 1 + static_cast<int>(random.bounded(6));
        for (int k = 0; k < changes; ++k) {
            const auto at = static_cast<qsizetype>(random.bounded(static_cast<quint32>(bytes.size())));
            bytes[at] = static_cast<char>(random.bounded(256));
        }
        // About one copy in four is also cut short, at a length from 0 to one byte less than the
        // whole, so even an empty file can occur.
        if (random.bounded(4) == 0)
            bytes.truncate(static_cast<qsizetype>(random.bounded(static_cast<quint32>(bytes.size()))));
        try {
            drawn += platform::readMetafile(write("mutant.wmf", bytes)).isNull() ? 0 : 1;
        } catch (const platform::Error& e) {
            const QString reason = e.message();
            EXPECT_FALSE(reason.contains("the decoder ")) // crashed, took longer, used up its time ...
                << "mutant " << i << ": " << reason.toStdString();
        }
    }
    EXPECT_GT(drawn, 0) << "some damage leaves a drawable file";
}

// The second field of statm is the number of resident pages, turned into KB by the page size: with
// 4096-byte pages, 256 of them are 1024 KB. Returns -1 if the file cannot be opened or has too few
// fields.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

TEST_F(MetafilePlayer, GivesItsMemoryBackWhenThePictureIsReplaced)
{
    // 4000 x 4000 pixels: 61 MB a picture.
    const QString file = write("big.wmf", fixtures::sampleDrawing(20).placeable(0, 0, 4000, 4000, 96));
    QImage shown = platform::readMetafile(file);
    // Read twice before measuring: the second read builds the new picture while the first is still
    // held, so that peak and any one-time allocations are already in the starting figure.
    shown = platform::readMetafile(file);
    const long before = residentKb();
    for (int i = 0; i < 8; ++i)
        shown = platform::readMetafile(file);
    const long after = residentKb();
    ASSERT_EQ(shown.size(), QSize(4000, 4000));
    // 20 MB is less than a third of one picture. Even one picture kept out of the eight would
    // exceed it, while small changes in the heap pass.
    EXPECT_LT(after - before, 20 * 1024) << "grew from " << before / 1024 << " MB to " << after / 1024 << " MB";
}

} // namespace

namespace {

// A 1 x 1 24-bit bitmap of colour c.
QByteArray onePixel(QRgb c)
{
    QByteArray dib;
    for (quint32 v : {40u, 1u, 1u})
        put32(dib, v);
    put16(dib, 1);
    put16(dib, 24);
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    dib.append(static_cast<char>(qBlue(c)));
    dib.append(static_cast<char>(qGreen(c)));
    dib.append(static_cast<char>(qRed(c)));
    // Pads the 3-byte row to 4 bytes.
    dib.append('\0');
    return dib;
}

// Each raster operation over a green ground and over the transparent picture (white paper),
// with a red source and a blue brush. Where an operation that reads what is below leaves the
// paper as it was, the picture stays transparent there.
TEST_F(MetafilePlayer, CombinesSourceBrushAndDrawingByTheRasterOperation)
{
    // Stands for a pixel that stayed transparent, which is not the same as one painted white.
    constexpr QRgb kNone = 0;
    struct Case {
        const char* name;
        quint32 rop;
        bool bitmap; // a bitmap record, else a pattern one
        QRgb overGreen;
        QRgb overPaper;
    };
    // The results follow bit by bit from the colours. SRCINVERT gives red ^ green = yellow and red
    // ^ white = cyan. SRCPAINT gives red | white = white, which is the paper unchanged and so
    // transparent. WHITENESS does not read what is below, so its white is opaque.
    const Case cases[] = {
        {"SRCCOPY", 0x00CC0020, true, 0xFFFF0000, 0xFFFF0000},
        {"SRCPAINT", 0x00EE0086, true, 0xFFFFFF00, kNone},
        {"SRCAND", 0x008800C6, true, 0xFF000000, 0xFFFF0000},
        {"SRCINVERT", 0x00660046, true, 0xFFFFFF00, 0xFF00FFFF},
        {"SRCERASE", 0x00440328, true, 0xFFFF0000, 0xFF000000},
        {"NOTSRCCOPY", 0x00330008, true, 0xFF00FFFF, 0xFF00FFFF},
        {"NOTSRCERASE", 0x001100A6, true, 0xFF0000FF, 0xFF000000},
        {"MERGEPAINT", 0x00BB0226, true, 0xFF00FFFF, kNone},
        {"MERGECOPY", 0x00C000CA, true, 0xFF000000, 0xFF000000},
        {"PATCOPY", 0x00F00021, false, 0xFF0000FF, 0xFF0000FF},
        {"PATINVERT", 0x005A0049, false, 0xFF00FFFF, 0xFFFFFF00},
        {"DSTINVERT", 0x00550009, false, 0xFFFF00FF, 0xFF000000},
        {"BLACKNESS", 0x00000042, false, 0xFF000000, 0xFF000000},
        {"WHITENESS", 0x00FF0062, false, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        w.nullPen().brush(0xFF00FF00);
        w.shape(Rectangle, box(0, 0, 11, 11)); // green over (0, 0)-(10, 10)
        w.brush(0xFF0000FF);
        // The record stores the low word first: 0x00CC0020 is written as 0x0020, 0x00CC.
        const int low = static_cast<int>(c.rop & 0xFFFF);
        const int high = static_cast<int>(c.rop >> 16);
        // Over (2, 2)-(18, 8): half on the green, half on the paper.
        if (c.bitmap)
            w.rec(StretchDib, {low, high, 0, 1, 1, 0, 0, 6, 16, 2, 2}, onePixel(0xFFFF0000));
        else
            w.rec(0x061D, {low, high, 6, 16, 2, 2});
        const QImage image = platform::readMetafile(write("rop.wmf", w.w.placeable(0, 0, 20, 10, 96)));
        ASSERT_EQ(image.size(), QSize(20, 10));
        // Compared exactly rather than by kind(), since the samples lie inside flat areas, away
        // from edges.
        EXPECT_EQ(argbAt(image, 5, 5), c.overGreen) << std::hex << argbAt(image, 5, 5);
        const QRgb paper = argbAt(image, 15, 5);
        // A fully transparent pixel counts as kNone whatever colour bits it carries.
        EXPECT_EQ(qAlpha(paper) == 0 ? kNone : paper, c.overPaper) << std::hex << paper;
        EXPECT_EQ(qAlpha(argbAt(image, 15, 9)), 0) << "outside the operation";
    }
}

// Records the comparisons above leave out, each drawn in text mode (a unit a pixel) onto a
// picture of 100 x 100 that black corner pixels set.
TEST_F(MetafilePlayer, PlaysOriginsClipRegionsOutlinesAndBitmapRecords)
{
    // In pixels, unlike Point's fractions, as these pictures all have the same size.
    struct Spot {
        int x, y;
        char expected;
    };
    struct Case {
        const char* label;
        Drawing draw;
        std::vector<Spot> spots;
    };
    const auto redSquare = [](Writer& w) { w.shape(Rectangle, box(0, 0, 100, 100)); };
    const QRgb red = 0xFFFF0000;
    // The polygon and the polyline have the same four points. What sets them apart is the inside
    // and the closing edge from (10, 90) to (10, 10): at (10, 50) one is green and the other
    // transparent.
    const Case cases[] = {
        {"window origin moved",
         [&](Writer& w) {
             // Moving the window origin by 50 shifts the drawing left: x from 50 to 100 appears at
             // 0 to 50.
             w.nullPen().brush(red).rec(OffsetWindowOrg, {0, 50}).shape(Rectangle, box(50, 0, 100, 100));
         },
         {{25, 50, 'r'}, {75, 50, 't'}}},
        {"viewport origin moved",
         [&](Writer& w) {
             // Moving the viewport origin shifts the drawing the other way, to the right: 0 to 50
             // appears at 50 to 100.
             w.nullPen().brush(red).rec(OffsetViewportOrg, {0, 50}).shape(Rectangle, box(0, 0, 50, 100));
         },
         {{25, 50, 't'}, {75, 50, 'r'}}},
        {"a polygon is closed and filled",
         [&](Writer& w) { w.pen(0xFF00FF00, 4).brush(red).rec(Polygon, {4, 10, 10, 90, 10, 90, 90, 10, 90}); },
         {{50, 50, 'r'}, {10, 50, 'g'}, {50, 10, 'g'}}},
        {"a polyline is neither",
         [&](Writer& w) { w.pen(0xFF00FF00, 4).brush(red).rec(Polyline, {4, 10, 10, 90, 10, 90, 90, 10, 90}); },
         {{50, 50, 't'}, {10, 50, 't'}, {50, 10, 'g'}}},
        {"a region selected as the clip",
         [&](Writer& w) {
             w.nullPen().brush(red);
             // Only the region's bounding box, (20, 20) to (60, 60), is given. A region takes an
             // object slot but is chosen by its own record, so select() is not used and the count
             // is raised here, after the pen and the brush took slots 0 and 1.
             w.rec(CreateRegion, {0, 0, 0, 0, 0, 0, 0, 20, 20, 60, 60}).rec(SelectClipRegion, {w.objects++});
             redSquare(w);
         },
         {{40, 40, 'r'}, {10, 10, 't'}, {70, 70, 't'}}},
        {"a clip moved",
         [&](Writer& w) {
             // The offset is y first: 30 to the right. The clip then spans x from 50 to 90, with y
             // still from 20 to 60.
             w.nullPen().brush(red).shape(IntersectClipRect, box(20, 20, 60, 60)).rec(OffsetClipRgn, {0, 30});
             redSquare(w);
         },
         {{70, 40, 'r'}, {30, 40, 't'}}},
        {"selecting no region drops the clip",
         [&](Writer& w) {
             // The pen and the brush fill slots 0 and 1, so 7 names no object, and the clip is
             // dropped rather than kept.
             w.nullPen().brush(red).shape(IntersectClipRect, box(20, 20, 60, 60)).rec(SelectClipRegion, {7});
             redSquare(w);
         },
         {{80, 80, 'r'}, {10, 10, 'r'}}},
        {"a bitmap's pattern brush",
         [&](Writer& w) { w.nullPen().select(DibCreatePatternBrush, {5, 0}, onePixel(red)); redSquare(w); },
         {{50, 50, 'r'}}},
        {"an old bitmap's pattern brush, grey",
         [&](Writer& w) { w.nullPen().select(CreatePatternBrush, {}); redSquare(w); },
         {{50, 50, 'l'}}},
        {"a block transfer with no bitmap fills with the brush",
         [&](Writer& w) { w.nullPen().brush(red).rec(DibBitBlt, {0x0021, 0x00F0, 0, 0, 0, 30, 30, 10, 10}); },
         {{25, 25, 'r'}, {60, 60, 't'}}},
        {"a block transfer of a bitmap",
         [&](Writer& w) { w.rec(DibBitBlt, {0x0020, 0x00CC, 0, 0, 1, 1, 30, 40}, onePixel(red)); },
         {{40, 30, 'r'}, {41, 30, 't'}}},
        {"bits set to the device",
         [&](Writer& w) { w.rec(SetDibitsToDevice, {0, 1, 0, 0, 0, 1, 1, 30, 40}, onePixel(red)); },
         {{40, 30, 'r'}, {40, 31, 't'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Writer w;
        // Drawn before the case's own records, so that no moved origin or clip can affect them.
        // They fix the extent at 0 to 99 both ways, which keeps picture pixels equal to the units
        // used in the spots.
        w.rec(SetPixel, {0, 0, 0, 0}).rec(SetPixel, {0, 0, 99, 99});
        c.draw(w);
        const QImage image = platform::readMetafile(write("records.wmf", w.w.plain()));
        ASSERT_EQ(image.size(), QSize(100, 100));
        for (const Spot& spot : c.spots)
            EXPECT_EQ(kind(argbAt(image, spot.x, spot.y)), spot.expected) << "at " << spot.x << ", " << spot.y;
    }
}

// LibreOffice writes a picture with transparency as a mask (SRCPAINT) and then the picture
// (SRCAND): a disc, not the square of its bitmap.
TEST_F(MetafilePlayer, DrawsLibreOfficesMaskedBitmapAsItsShape)
{
    // Converted so that each pixel has an alpha channel to read, whatever format the reader
    // returned.
    const QImage image = platform::readMetafile(
        QStringLiteral(QUORVEL_SOURCE_DIR "/tests/platform/pictures/fixtures/clipped-circle-libreoffice.wmf"))
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    // Starts out null. Uniting it with the first opaque pixel gives just that pixel, and later
    // ones widen it to the bounding box.
    QRect drawn;
    qint64 opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                drawn |= QRect(x, y, 1, 1);
                ++opaque;
            }
    // The bitmap stands 24 pixels of 72 an inch wide on the page: 32 here; the disc of radius
    // 10 of them, 26.7 across.
    ASSERT_FALSE(drawn.isEmpty());
    // The disc's diameter is 20 / 72 * 96 = 26.7 pixels. With a tolerance of 2, the bitmap's full
    // 32 pixels would fail.
    EXPECT_NEAR(drawn.width(), 27, 2);
    EXPECT_NEAR(drawn.height(), 27, 2);
    const double filled = static_cast<double>(opaque) / (double(drawn.width()) * drawn.height());
    // A disc covers pi/4 of its box, a little more in whole pixels; the square all of it.
    EXPECT_GT(filled, 0.7);
    EXPECT_LT(filled, 0.9) << "the bitmap's square";
    const QRgb centre = argbAt(image, drawn.center().x(), drawn.center().y());
    EXPECT_EQ(centre, 0xFFFF0000u) << std::hex << centre;
    // One pixel inside the box's corner is still well outside the disc. It stays transparent only
    // if the mask step leaves white paper unpainted rather than making it opaque.
    const QRgb corner = argbAt(image, drawn.left() + 1, drawn.top() + 1);
    EXPECT_EQ(qAlpha(corner), 0) << std::hex << corner;
}

} // namespace
