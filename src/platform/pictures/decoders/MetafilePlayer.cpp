// A player for Windows metafiles onto QPainter. Every record's length is checked against the
// file before it is read and every parameter against its record; the records are walked once
// to find the picture's extent (plain metafiles only) and once to draw them, so the work is
// bounded by the file's size.
#include "platform/pictures/decoders/Decoders.h"

#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace platform::decoders {
namespace {

// Metric map modes and placeable files give real lengths, and this figure turns them into pixels.
// One inch becomes 96 pixels, so 1440 twips or 2540 hundredths of a millimetre both come out as
// 96.
constexpr double kScreenDpi = 96.0;
// A file that starts with these four bytes, read little-endian, has a 22-byte placeable header in
// front of the plain 18-byte one.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
// A saved state carries a clip path, a pattern image and more, and a SaveDC record is only a few
// bytes long. The cap keeps a short file from piling up states without limit.
constexpr std::size_t kMaxSavedStates = 4096;
constexpr std::uint32_t kSrcCopy = 0x00CC0020;

Error damaged(const QString& what)
{
    return Error(what);
}

// ---- Records -----------------------------------------------------------------------------

// A record's parameters, every read checked against its length.
class Params {
public:
    // Holds a pointer into the file's bytes and copies nothing, so the file's data must outlive
    // it. Lengths and indices count 16-bit words, not bytes.
    Params(const unsigned char* p, qint64 words) : p_(p), words_(words) {}
    qint64 words() const { return words_; }
    std::uint16_t u(qint64 i) const
    {
        // The index is signed so that a position worked out by a caller can't wrap round to a
        // large valid-looking one; a negative index fails here like one past the end.
        if (i < 0 || i >= words_)
            throw damaged(QStringLiteral("a record is too short for its parameters"));
        return static_cast<std::uint16_t>(p_[2 * i] | p_[2 * i + 1] << 8);
    }
    // The cast to int16_t brings back the sign: the word 0xFFFF reads as -1 here and as 65535
    // through u().
    int s(qint64 i) const { return static_cast<std::int16_t>(u(i)); }
    // The low word comes first. Both halves go through u(), so a value that straddles the record's
    // end is refused.
    std::uint32_t u32(qint64 i) const { return std::uint32_t{u(i)} | std::uint32_t{u(i + 1)} << 16; }
    QColor color(qint64 i) const
    {
        // Red is in the lowest byte and blue in the third. A stored 0x000000FF is therefore pure
        // red, the reverse of the byte order in a QRgb.
        const std::uint32_t c = u32(i);
        return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                      static_cast<int>((c >> 16) & 0xFF));
    }
    // Metafile records store y before x, so the word at i is the vertical value. Reading such
    // pairs through this function keeps the swap in one place.
    QPointF yx(qint64 i) const { return QPointF(s(i + 1), s(i)); }
    // The bytes from word i to the record's end.
    const unsigned char* bytes(qint64 i) const
    {
        // Unlike u(), this accepts i equal to the word count, which gives a pointer to the end
        // with no bytes behind it. Callers must check bytesFrom() or the word count before they
        // read through the pointer.
        if (i < 0 || i > words_)
            throw damaged(QStringLiteral("a record is too short for its parameters"));
        return p_ + 2 * i;
    }
    qint64 bytesFrom(qint64 i) const { return 2 * (words_ - i); }

private:
    const unsigned char* p_;
    qint64 words_;
};

// The record types played here, by their function numbers; a record of another type is passed
// over.
enum class RecordType : std::uint16_t {
    EndOfFile = 0x0000,
    SaveDC = 0x001E,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetPolyFillMode = 0x0106,
    RestoreDC = 0x0127,
    SelectClipRegion = 0x012C,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    DIBCreatePatternBrush = 0x0142,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    DIBBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    DIBStretchBlt = 0x0B41,
    SetDIBitsToDevice = 0x0D33,
    StretchDIB = 0x0F43,
};

// One record as forEachRecord hands it on. The parameters start after the record's size and
// function number, so word 0 here is the fourth word of the record in the file.
struct Record {
    RecordType type;
    Params params;
};

struct Header {
    bool placeable = false;
    QRect frame; // left, top, right, bottom in logical units
    // Logical units to the inch from the placeable header. It stays 0 for a plain metafile, and
    // playMetafile refuses a placeable one that has 0 here before it divides by it.
    int unitsPerInch = 0;
    // How many slots the object table gets. Create records fill that table and select and delete
    // records refer to it by number.
    int objects = 0;
    // Byte offset of the first record: 18 after a plain header, 40 when the placeable header comes
    // before it.
    qint64 firstRecord = 0;
};

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
        | std::uint32_t{p[3]} << 24;
}

std::int16_t les16(const unsigned char* p)
{
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

Header readHeader(const unsigned char* data, qint64 size)
{
    Header h;
    qint64 at = 0;
    // The size is tested first so that the key and the fields up to offset 15 can be read. A file
    // shorter than 22 bytes falls through and is judged as a plain metafile.
    if (size >= 22 && le32(data) == kPlaceableKey) {
        h.placeable = true;
        // The corners are stored as two points, so right() and bottom() give back the file's
        // numbers unchanged. An extent has to be taken as right() - left(), because QRect's
        // width() counts one more.
        h.frame = QRect(QPoint(les16(data + 6), les16(data + 8)),
                        QPoint(les16(data + 10), les16(data + 12)));
        // The cast makes the value unsigned again, so a resolution above 32767 doesn't turn
        // negative.
        h.unitsPerInch = static_cast<std::uint16_t>(les16(data + 14));
        at = 22;
    }
    if (size < at + 18)
        throw damaged(QStringLiteral("it is not a valid metafile"));
    const int type = static_cast<std::uint16_t>(les16(data + at));
    const int headerWords = static_cast<std::uint16_t>(les16(data + at + 2));
    // The plain header is nine words long, and its own length field must say so. Together with the
    // type this is the test that the data is a metafile at all.
    if ((type != 1 && type != 2) || headerWords != 9)
        throw damaged(QStringLiteral("it is not a valid metafile"));
    h.objects = static_cast<std::uint16_t>(les16(data + at + 10));
    h.firstRecord = at + 18;
    return h;
}

// Calls play for each record up to the end-of-file record, which must be there.
template <typename Play>
void forEachRecord(const unsigned char* data, qint64 size, const Header& header, Play play)
{
    qint64 at = header.firstRecord;
    for (;;) {
        // Six bytes are the smallest record: a 32-bit size in words and a 16-bit function number.
        // Running out of data before the end-of-file record counts as damage.
        if (size - at < 6)
            throw damaged(QStringLiteral("the file ends too early"));
        const qint64 words = le32(data + at);
        const auto type = static_cast<RecordType>(data[at + 4] | data[at + 5] << 8);
        // The lower bound makes the loop advance by at least six bytes, so a size of 0 can't hold
        // it in place. The upper bound is a division of what is left rather than a doubling of the
        // size, and it covers the end-of-file record too.
        if (words < 3 || words > (size - at) / 2)
            throw damaged(QStringLiteral("a record is longer than the file"));
        if (type == RecordType::EndOfFile)
            return;
        // The three words of size and function number are taken off the length. A record of 7
        // words thus gives Params of 4 words.
        play(Record{type, Params(data + at + 6, words - 3)});
        at += 2 * words;
    }
}

// ---- Device context ----------------------------------------------------------------------

enum MapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS,
               MM_ISOTROPIC, MM_ANISOTROPIC };

// A logical pen as the file describes it; Player::qpen turns it into a QPen under the transform in
// force at the time of drawing.
struct Pen {
    // The lowest four bits choose the line style, 0x0F00 the cap and 0xF000 the join; qpen() takes
    // them apart.
    int style = 0; // PS_SOLID
    // In logical units. 0 asks for the thinnest line, which qpen() draws one pixel wide.
    double width = 0;
    QColor color = Qt::black;
};

struct Brush {
    int style = 0; // BS_SOLID
    QColor color = Qt::white;
    int hatch = 0;
    // Set for a brush made from a bitmap and null otherwise; qbrush() falls back to the plain
    // colour when it is null.
    QImage pattern;
};

struct Font {
    // In logical units, and the sign matters: a positive height measures the whole cell, a
    // negative one the character, and 0 asks for a default size. qfont() resolves the three cases.
    int height = 0;
    // Tenths of a degree, counted anticlockwise, so 900 is text running upwards.
    int escapement = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString face;
};

// The font a CreateFontIndirect record makes.
Font fontRecord(const Params& p)
{
    Font font;
    // Words 1 and 3 of the record are passed over here. The flags start at word 5 and are single
    // bytes, which is why they are read through a byte pointer.
    font.height = p.s(0);
    font.escapement = p.s(2);
    font.weight = p.s(4);
    const unsigned char* b = p.bytes(5);
    // Eight single-byte fields come before the name. This check must stand before the reads below,
    // because bytes() alone allows a pointer with nothing after it.
    if (p.bytesFrom(5) < 8)
        throw damaged(QStringLiteral("a font record is too short"));
    font.italic = b[0] != 0;
    font.underline = b[1] != 0;
    font.strikeOut = b[2] != 0;
    // The name takes at most 32 bytes and may be cut short by the record's end. It stops at the
    // first zero byte, or at the limit if there is none, so an unterminated name is not read
    // beyond the record.
    const qint64 faceBytes = std::min<qint64>(32, p.bytesFrom(5) - 8);
    const auto* face = reinterpret_cast<const char*>(b + 8);
    font.face = QString::fromLatin1(face, static_cast<qsizetype>(
                                              std::find(face, face + faceBytes, '\0') - face));
    return font;
}

// The typeface a font is drawn with, before its size: what decides the font file.
QFont typeface(const Font& f)
{
    QFont font(f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face);
    // A weight of 0 means the file doesn't care and becomes the normal 400. Others are held to
    // 100..900, so 1000 is drawn as 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    return font;
}

struct Region {
    QRectF bounds; // logical
};

// Carries nothing, but still takes a slot in the object table. Without it, objects created after a
// palette would land one slot too early and later select records would pick the wrong ones.
struct Palette {};

using Object = std::variant<Pen, Brush, Font, Region, Palette>;

// What SaveDC copies and RestoreDC brings back as a whole. Selected pens, brushes and fonts are
// held by value, so deleting an object from the table doesn't change what is in use.
struct State {
    int mapMode = MM_TEXT;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    // Tells a window extent given by the file, or by the placeable frame, from the default of 1 by
    // 1. noteDrawing() takes the window as the picture's frame only when this is set.
    bool windowExtSet = false;
    // Until a viewport extent is given, transform() uses the window extent in its place, which
    // makes the scale exactly 1.
    bool viewportExtSet = false;
    Pen pen;
    Brush brush;
    Font font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = 2; // OPAQUE
    int polyFillMode = 1; // ALTERNATE
    int textAlign = 0;
    // The current point in logical coordinates. MoveTo and LineTo set it, and so does text drawn
    // with the update flag in its alignment.
    QPointF position{0, 0};
    bool clipped = false;
    // Kept in picture coordinates, already mapped when the clip was set, so a later change of
    // window or viewport leaves the clip where it was. It counts only while clipped is true.
    QPainterPath clip; // picture coordinates
};

// Pixels per logical unit for the fixed-size modes. In MM_LOMETRIC a unit is a tenth of a
// millimetre and an inch has 254 of them, so 254 units give 96 pixels.
double metricScale(int mode)
{
    switch (mode) {
    case MM_LOMETRIC:
        return kScreenDpi / 254.0;
    case MM_HIMETRIC:
        return kScreenDpi / 2540.0;
    case MM_LOENGLISH:
        return kScreenDpi / 100.0;
    case MM_HIENGLISH:
        return kScreenDpi / 1000.0;
    case MM_TWIPS:
        return kScreenDpi / 1440.0;
    default:
        return 1.0;
    }
}

double safeDivide(double a, double b)
{
    // A zero extent gives a scale of 0 instead of an infinity that would spread through the
    // transform.
    return b == 0 ? 0 : a / b;
}

// ---- Player ------------------------------------------------------------------------------

class Player {
public:
    // host: for a placeable metafile, the picture the frame is drawn onto; the file's
    // viewport is then the picture. origin: what is subtracted from device coordinates.
    Player(const Header& header, std::optional<QSizeF> host, QPointF origin)
        : host_(host), origin_(origin), objects_(static_cast<std::size_t>(header.objects))
    {
        // A placeable file starts out with its frame as the window, so the frame fills the picture
        // even if the file never sets a window itself. Records that set a window later replace
        // these values.
        if (host_) {
            state_.mapMode = MM_ANISOTROPIC;
            state_.windowOrg = header.frame.topLeft();
            state_.windowExt = QPointF(header.frame.right() - header.frame.left(),
                                       header.frame.bottom() - header.frame.top());
            state_.windowExtSet = true;
        }
    }

    // Without this call the player only measures: the drawing methods see a null painter and
    // collect bounds instead. The painter is not owned and must stay active while records are
    // played.
    void paintOnto(QPainter* painter) { painter_ = painter; }

    // The extent of what was drawn, and the window in force when drawing began (plain
    // metafiles that set one), in device coordinates.
    QRectF drawn() const { return drawn_; }
    std::optional<QRectF> windowFrame() const { return windowFrame_; }

    // Records must be played in file order, since each may change the state or the object table
    // that later ones rely on.
    void play(const Record& r);

private:
    // Each plays the records of its family and tells whether the record was one of them.
    bool playMapping(RecordType type, const Params& p);
    bool playDrawingState(RecordType type, const Params& p);
    bool playObject(RecordType type, const Params& p);
    bool playClipping(RecordType type, const Params& p);
    bool playShape(RecordType type, const Params& p);
    bool playText(RecordType type, const Params& p);
    bool playBitmap(RecordType type, const Params& p);

    // Logical to picture coordinates under the current state.
    QTransform transform() const
    {
        const State& s = state_;
        double sx = 1;
        double sy = 1;
        QPointF viewportOrg = s.viewportOrg;
        int mode = s.mapMode;
        if (host_) {
            // With a host picture the fixed-scale modes are treated as anisotropic, so the window
            // is stretched to the picture whatever mode the file sets. Only MM_ISOTROPIC keeps its
            // own rule of equal scales.
            mode = mode == MM_ISOTROPIC ? MM_ISOTROPIC : MM_ANISOTROPIC;
            viewportOrg = QPointF(0, 0);
        }
        if (mode == MM_ANISOTROPIC || mode == MM_ISOTROPIC) {
            const QPointF viewportExt = host_ ? QPointF(host_->width(), host_->height())
                : s.viewportExtSet                ? s.viewportExt
                                                  : s.windowExt;
            // With a window of 2000 by 1000 on a host of 400 by 200, both scales are 0.2. If the
            // window's origin is (100, 200), the logical point (1100, 700) lands at (200, 100),
            // the middle of the picture.
            sx = safeDivide(viewportExt.x(), s.windowExt.x());
            sy = safeDivide(viewportExt.y(), s.windowExt.y());
            if (mode == MM_ISOTROPIC) {
                // Both axes take the smaller scale, so the drawing fits without distortion, and
                // copysign keeps the direction of each. Scales of 0.5 and -0.2 become 0.2 and
                // -0.2.
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
        } else if (mode != MM_TEXT) {
            sx = metricScale(mode);
            // In the metric modes logical y grows upwards while the picture's y grows downwards,
            // hence the minus sign.
            sy = -metricScale(mode);
        }
        return QTransform(sx, 0, 0, sy, viewportOrg.x() - s.windowOrg.x() * sx - origin_.x(),
                          viewportOrg.y() - s.windowOrg.y() * sy - origin_.y());
    }

    void noteDrawing()
    {
        // Only the first drawing counts. The drawing methods call this before anything else that
        // depends on it, so the window is taken as it stood then and later changes don't move the
        // frame.
        if (started_)
            return;
        started_ = true;
        const bool windowed = state_.mapMode == MM_ANISOTROPIC || state_.mapMode == MM_ISOTROPIC;
        // A window without its own extent, or one in a mode that ignores extents, says nothing
        // about the picture's size; playMetafile then uses the bounds of what was drawn.
        if (!host_ && windowed && state_.windowExtSet)
            windowFrame_ = transform().mapRect(QRectF(state_.windowOrg,
                                                      QSizeF(state_.windowExt.x(), state_.windowExt.y())));
    }

    void addBounds(QRectF deviceRect)
    {
        // What the clip hides must not enlarge the picture. The clip's bounding box is used, so
        // for a clip with a hole the result may be larger than what is really visible.
        if (state_.clipped)
            deviceRect &= state_.clip.boundingRect();
        if (!deviceRect.isEmpty())
            drawn_ |= deviceRect;
    }

    QPen qpen() const
    {
        const Pen& p = state_.pen;
        const int style = p.style & 0x0F;
        // Callers recognise the missing outline by pen.style(); patternFill() sets this style on
        // purpose to fill without an outline.
        if (style == 5) // PS_NULL
            return Qt::NoPen;
        QPen pen(p.color);
        // A pen thinner than a pixel (width 0 among them) draws one pixel wide.
        if (p.width * std::abs(transform().m11()) < 1) {
            // A cosmetic pen ignores the painter's transform, so a width of 1 is one pixel. A
            // width of 3 units at a scale of 0.2 would be 0.6 pixels and takes this branch.
            pen.setCosmetic(true);
            pen.setWidthF(1);
        } else {
            pen.setWidthF(p.width);
        }
        static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                              Qt::DashDotLine, Qt::DashDotDotLine};
        // The table covers styles 0 to 4. Style 5 has already returned, and anything above is
        // drawn solid, which also keeps the index within the table.
        pen.setStyle(style < 5 ? styles[style] : Qt::SolidLine);
        const int cap = p.style & 0x0F00;
        pen.setCapStyle(cap == 0x0100 ? Qt::SquareCap : cap == 0x0200 ? Qt::FlatCap : Qt::RoundCap);
        const int join = p.style & 0xF000;
        pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
        return pen;
    }

    QBrush qbrush() const
    {
        const Brush& b = state_.brush;
        switch (b.style) {
        case 0:
            return b.color;
        case 2: {
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern,
                                                     Qt::FDiagPattern, Qt::BDiagPattern,
                                                     Qt::CrossPattern, Qt::DiagCrossPattern};
            // A hatch number outside the table's six entries gives a solid fill in the brush's
            // colour.
            return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
        }
        case 3:
        case 5:
            if (!b.pattern.isNull())
                return QBrush(b.pattern);
            return b.color;
        default:
            return Qt::NoBrush;
        }
    }

    void applyClip()
    {
        // The clip is in picture coordinates, so the transform has to be the identity while it is
        // set. Setting it afresh before a drawing also drops the extra clip that an earlier text
        // may have added. Callers set their own transform afterwards.
        painter_->resetTransform();
        if (state_.clipped)
            painter_->setClipPath(state_.clip);
        else
            painter_->setClipping(false);
    }

    // Fills (when filled) and outlines a path in logical coordinates.
    void draw(const QPainterPath& path, bool filled)
    {
        noteDrawing();
        const QTransform t = transform();
        const QPen pen = qpen();
        // While measuring, the path's box is mapped to the picture and grown by half the pen's
        // width on each side, because a stroke lies astride its path. A pen 10 units wide at a
        // scale of 0.2 is 2 pixels, so the box grows by 1.
        if (!painter_) {
            QRectF box = t.map(path).boundingRect();
            if (pen.style() != Qt::NoPen) {
                const double w = pen.isCosmetic() ? 1 : pen.widthF() * std::abs(t.m11());
                box.adjust(-w / 2, -w / 2, w / 2, w / 2);
            }
            addBounds(box);
            return;
        }
        applyClip();
        painter_->setTransform(t);
        if (filled) {
            const QBrush brush = qbrush();
            // A hatch leaves gaps between its lines. In opaque mode they show the background
            // colour, so it has to be laid down before the hatch.
            if (state_.brush.style == 2 && state_.bkMode == 2)
                painter_->fillPath(path, state_.bkColor);
            if (brush.style() == Qt::TexturePattern) {
                painter_->save();
                // The path is mapped by hand and filled under the identity transform, so the
                // pattern's bitmap is laid at its own pixel size instead of being scaled with the
                // drawing. The saved state brings the transform back for the outline.
                painter_->resetTransform();
                painter_->fillPath(t.map(path), brush);
                painter_->restore();
            } else if (brush.style() != Qt::NoBrush) {
                // Hatches keep their spacing in pixels.
                QBrush scaled = brush;
                // The brush's inverse cancels the painter's transform for the hatch alone, while
                // the path is still scaled.
                scaled.setTransform(t.inverted());
                painter_->fillPath(path, scaled);
            }
        }
        if (pen.style() != Qt::NoPen)
            painter_->strokePath(path, pen);
    }

    // The rectangle comes in logical coordinates and is mapped here. No pen or brush of the state
    // takes part.
    void fillDeviceRect(const QRectF& logical, const QColor& color)
    {
        QPainterPath path;
        path.addRect(logical.normalized());
        noteDrawing();
        if (!painter_) {
            addBounds(transform().mapRect(logical.normalized()));
            return;
        }
        applyClip();
        painter_->setTransform(transform());
        painter_->fillPath(path, color);
    }

    static QRectF box(const Params& p, qint64 i)
    {
        // bottom, right, top, left
        return QRectF(QPointF(p.s(i + 3), p.s(i + 2)), QPointF(p.s(i + 1), p.s(i))).normalized();
    }

    QPolygonF points(const Params& p, qint64 first, qint64 count) const
    {
        // The check comes before reserve(), so a false count is refused before it can cause a
        // large allocation. Each point takes two words, x first here, unlike the y-first pairs
        // that yx() reads.
        if (count < 0 || first + 2 * count > p.words())
            throw damaged(QStringLiteral("a shape has more points than its record holds"));
        QPolygonF polygon;
        polygon.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            polygon << QPointF(p.s(first + 2 * i), p.s(first + 2 * i + 1));
        return polygon;
    }

    Qt::FillRule fillRule() const
    {
        // Mode 2 is winding; any other value fills by the odd-even rule.
        return state_.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill;
    }

    void arcFigure(const Params& p, int kind); // 0 arc, 1 chord, 2 pie
    void text(QPointF at, const QByteArray& bytes, const std::vector<int>& dx,
              std::optional<QRectF> opaqueRect, std::optional<QRectF> clipRect);
    void extTextOut(const Params& p);
    void bitmap(const Params& p, qint64 dibAt, QRectF dest, QRect source, std::uint32_t rop);
    void patternFill(QRectF dest, std::uint32_t rop);
    void rasterOperation(const QRectF& target, const QImage* source, std::uint32_t rop);
    void createObject(Object object);
    void selectObject(int index);
    void clipToRect(const QRectF& logical, bool exclude);
    struct Bitmap {
        QImage image;
        bool bottomUp = false;
    };
    Bitmap dib(const Params& p, qint64 at) const;

    QFont qfont(double* pixelHeight) const;

    // Set for placeable files only. Its presence makes transform() ignore the file's viewport
    // records and noteDrawing() take no window frame.
    std::optional<QSizeF> host_;
    QPointF origin_;
    QPainter* painter_ = nullptr;
    State state_;
    // The SaveDC stack, oldest first. RestoreDC may drop several entries at once.
    std::vector<State> saved_;
    // The size is fixed by the header and an empty slot is a free handle. An object's position
    // here is the number by which the file refers to it.
    std::vector<std::optional<Object>> objects_;
    bool started_ = false;
    QRectF drawn_;
    std::optional<QRectF> windowFrame_;
};

void Player::arcFigure(const Params& p, int kind)
{
    // yEnd, xEnd, yStart, xStart, bottom, right, top, left
    const QPointF end(p.s(1), p.s(0));
    const QPointF start(p.s(3), p.s(2));
    const QRectF bounds = box(p, 4);
    // A box without width or height has no ellipse, and the radii are divided by below.
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return;
    const QPointF c = bounds.center();
    const double rx = bounds.width() / 2;
    const double ry = bounds.height() / 2;
    auto angle = [&](QPointF q) {
        // Qt counts angles anticlockwise with y upwards, so y is negated. Dividing by the radii
        // turns the point's direction into the ellipse's own parameter, which is what arcTo
        // expects when the box isn't square.
        return std::atan2(-(q.y() - c.y()) / ry, (q.x() - c.x()) / rx) * 180.0 / M_PI;
    };
    const double a0 = angle(start);
    double sweep = angle(end) - a0;
    // The sweep is made positive, because the arc runs from start to end in one direction. From 0
    // to 90 degrees it is 90, while from 90 to 0 it is -90 and becomes 270. Equal start and end
    // give 360, the full ellipse.
    while (sweep <= 0)
        sweep += 360;
    QPainterPath path;
    if (kind == 2) {
        path.moveTo(c);
        path.arcTo(bounds, a0, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(bounds, a0);
        path.arcTo(bounds, a0, sweep);
        if (kind == 1)
            path.closeSubpath();
    }
    // An open arc gets only its outline; chords and pies are filled as well.
    draw(path, kind != 0);
}

QFont Player::qfont(double* pixelHeight) const
{
    const Font& f = state_.font;
    QFont font = typeface(f);
    // The vertical scale sets the size, without its sign, since the y axis may point upwards.
    const double scale = std::abs(transform().m22());
    // The default of 16 is already in pixels and isn't scaled. The clamp that follows keeps a very
    // small or huge scale from giving a size that fonts can't use.
    double height = f.height == 0 ? 16 : std::abs(f.height) * scale;
    height = std::clamp(height, 0.5, 4096.0);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(height))));
    if (f.height > 0) {
        // A positive height is the cell's (ascent and descent), not the character's.
        const QFontMetricsF metrics(font);
        const double cell = metrics.ascent() + metrics.descent();
        // The font was first made with the cell height as its character size and is now shrunk in
        // proportion. With a wanted cell of 20 pixels and a font measuring 25 at that size, 20 *
        // 20 / 25 gives a size of 16.
        if (cell > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(height * height / cell))));
    }
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    *pixelHeight = height;
    return font;
}

void Player::text(QPointF at, const QByteArray& bytes, const std::vector<int>& dx,
                  std::optional<QRectF> opaqueRect, std::optional<QRectF> clipRect)
{
    noteDrawing();
    const QTransform t = transform();
    // With this flag the text starts at the current position and the coordinates in the record are
    // ignored.
    if (state_.textAlign & 1) // TA_UPDATECP
        at = state_.position;
    double height = 0;
    const QFont font = qfont(&height);
    const QFontMetricsF metrics(font);
    const QString string = QString::fromLatin1(bytes);
    std::vector<double> advances;
    double width = 0;
    for (qsizetype i = 0; i < string.size(); ++i) {
        // Advances in the record are logical and are scaled to pixels; characters without one use
        // the font's own width, which is in pixels already. The text is later drawn in pixels too,
        // under a transform that only moves and turns it.
        const double a = i < static_cast<qsizetype>(dx.size())
            ? dx[static_cast<std::size_t>(i)] * std::abs(t.m11())
            : metrics.horizontalAdvance(string.at(i));
        advances.push_back(a);
        width += a;
    }
    const QPointF device = t.map(at);
    const int horizontal = state_.textAlign & 6;
    const int vertical = state_.textAlign & 24;
    // Offsets from the reference point to the text's left edge: right-aligned text ends there,
    // centred text lies half on each side, and any other value starts there.
    const double x = horizontal == 2 ? -width : horizontal == 6 ? -width / 2 : 0;
    // The reference point may be the baseline (24), the bottom of the cell (8) or its top. With an
    // ascent of 12 and a descent of 4 the baseline lies 0, -4 or 12 pixels from it.
    const double baseline = vertical == 24 ? 0 : vertical == 8 ? -metrics.descent() : metrics.ascent();
    // Escapement is anticlockwise in tenths of a degree and QTransform turns clockwise on a y-down
    // picture. 900 therefore becomes -90.
    const double angle = -state_.font.escapement / 10.0;
    QTransform place;
    place.translate(device.x(), device.y());
    place.rotate(angle);
    const QRectF cell(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent());
    if (state_.textAlign & 1) {
        // Left-aligned text moves the position to its end, right-aligned text moves it back by the
        // width, and centred text leaves it. This happens before the measuring branch returns, so
        // both passes carry the same position on to the next record.
        const double advance = horizontal == 2 ? -width : horizontal == 6 ? 0 : width;
        state_.position = QPointF(t.inverted().map(device + QPointF(advance, 0)).x(), at.y());
    }
    if (!painter_) {
        addBounds(place.mapRect(cell));
        if (opaqueRect)
            addBounds(t.mapRect(*opaqueRect));
        return;
    }
    applyClip();
    // The transform is still the identity after applyClip(), so the mapped rectangle can be used
    // directly. The same holds for the background rectangle below, and both must come before the
    // text's transform is set.
    if (clipRect)
        painter_->setClipRect(t.mapRect(*clipRect), Qt::IntersectClip);
    if (opaqueRect)
        painter_->fillRect(t.mapRect(*opaqueRect), state_.bkColor);
    painter_->setTransform(place);
    // The background is filled once: an opaque rectangle from the record already serves as
    // background, so the cell behind the letters is filled only without one.
    if (state_.bkMode == 2 && !opaqueRect)
        painter_->fillRect(cell, state_.bkColor);
    painter_->setFont(font);
    painter_->setPen(state_.textColor);
    double pen = x;
    for (qsizetype i = 0; i < string.size(); ++i) {
        // Characters are drawn one at a time so that each starts where the advances put it and not
        // where the font would.
        painter_->drawText(QPointF(pen, baseline), QString(string.at(i)));
        pen += advances[static_cast<std::size_t>(i)];
    }
}

void Player::extTextOut(const Params& p)
{
    // y, x, count, options, [rectangle], string, [advances]
    const QPointF at = p.yx(0);
    const int count = p.s(2);
    const int options = p.u(3);
    qint64 next = 4;
    std::optional<QRectF> rect;
    // The rectangle is in the record only when one of the two options is set, and it moves the
    // string from word 4 to word 8.
    if (options & 0x0006) { // ETO_OPAQUE, ETO_CLIPPED
        rect = QRectF(QPointF(p.s(4), p.s(5)), QPointF(p.s(6), p.s(7))).normalized();
        next = 8;
    }
    // The string takes one byte a character, padded to a whole word, so 5 characters fill 3 words.
    // The check has to come before the bytes are copied.
    if (count < 0 || next + (count + 1) / 2 > p.words())
        throw damaged(QStringLiteral("a text is longer than its record"));
    const QByteArray bytes(reinterpret_cast<const char*>(p.bytes(next)), count);
    next += (count + 1) / 2;
    std::vector<int> dx;
    // Advances are optional. They are used when there is one for each character; otherwise the
    // vector stays empty and text() takes the font's widths.
    if (p.words() - next >= count)
        for (int i = 0; i < count; ++i)
            dx.push_back(p.s(next + i));
    text(at, bytes, dx, (options & 0x0002) ? rect : std::nullopt, (options & 0x0004) ? rect : std::nullopt);
}

// A device-independent bitmap at word at of the record: its header is checked, then the
// bitmap reader decodes it.
Player::Bitmap Player::dib(const Params& p, qint64 at) const
{
    const unsigned char* d = p.bytes(at);
    const qint64 size = p.bytesFrom(at);
    const auto fail = [] { return damaged(QStringLiteral("a bitmap in it is damaged")); };
    if (size < 12)
        throw fail();
    const std::uint32_t headerSize = le32(d);
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t used = 0;
    int entryBytes = 4;
    // The old 12-byte header has 16-bit unsigned sizes, so its rows run from the bottom, and its
    // palette entries are 3 bytes long instead of 4.
    if (headerSize == 12) {
        width = static_cast<std::uint16_t>(les16(d + 4));
        height = static_cast<std::uint16_t>(les16(d + 6));
        bits = static_cast<std::uint16_t>(les16(d + 10));
        entryBytes = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108
               || headerSize == 124) {
        if (size < headerSize)
            throw fail();
        width = static_cast<std::int32_t>(le32(d + 4));
        height = static_cast<std::int32_t>(le32(d + 8));
        bits = static_cast<std::uint16_t>(les16(d + 14));
        compression = le32(d + 16);
        used = le32(d + 32);
    } else {
        throw fail();
    }
    // A negative height means that the rows run from the top. The sides are checked before their
    // product, which therefore can't overflow.
    const qint64 rows = std::abs(height);
    if (width <= 0 || rows == 0 || width > kMaxPictureSide || rows > kMaxPictureSide
        || width * rows > kMaxPicturePixels)
        throw fail();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw fail();
    const bool rle = compression == 1 || compression == 2;
    // Run-length data goes with one depth each, 8 bits for compression 1 and 4 bits for 2, and
    // can't be stored top-down. Colour masks (3) belong to 16 and 32 bits.
    if (compression > 3 || (compression == 3 && bits != 16 && bits != 32)
        || (rle && (bits != (compression == 1 ? 8 : 4) || height < 0)))
        throw fail();
    // The limit also keeps the palette's size, worked out next, small and free of overflow.
    if (used > 256)
        throw fail();
    // At up to 8 bits a count of 0 stands for the full palette. An 8-bit bitmap with a 40-byte
    // header then has 256 entries of 4 bytes, and its pixels start at 40 + 1024 = 1064.
    const qint64 entries = bits <= 8 ? (used != 0 ? used : qint64{1} << bits) : used;
    // Only the 40-byte header has its three colour masks after it; the longer ones include them.
    const qint64 masks = headerSize == 40 && compression == 3 ? 12 : 0;
    const qint64 pixelsAt = headerSize + masks + entries * entryBytes;
    // Rows are padded to 4 bytes. A row of 5 pixels at 24 bits has 120 bits, which take 4 units of
    // 32 bits, or 16 bytes.
    const qint64 stride = (width * bits + 31) / 32 * 4;
    // The length of run-length data isn't known until it is decoded, so for it only the start of
    // the pixels is checked.
    if (pixelsAt > size || (!rle && pixelsAt + stride * rows > size))
        throw fail();
    // A bitmap in a metafile lacks the 14-byte file header that the BMP reader needs, so one is
    // put in front: the two letters, the file's size, a zero and the offset of the pixels, each
    // number little-endian in 4 bytes.
    QByteArray file("BM");
    for (const qint64 v : {qint64{14} + size, qint64{0}, qint64{14} + pixelsAt})
        for (int i = 0; i < 4; ++i)
            file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    file.append(reinterpret_cast<const char*>(d), static_cast<qsizetype>(size));
    QImage image;
    if (!image.loadFromData(file, "BMP"))
        throw fail();
    // Whether the rows ran from the bottom is passed on because the decoded image is upright,
    // while source rectangles count rows as the file stored them.
    return {image, height > 0};
}

void Player::bitmap(const Params& p, qint64 dibAt, QRectF dest, QRect source, std::uint32_t rop)
{
    // The bitmap is decoded in the measuring pass too, so a damaged one stops the work before the
    // output image is made.
    const Bitmap decoded = dib(p, dibAt);
    const QImage& picture = decoded.image;
    noteDrawing();
    const QTransform t = transform();
    const QRectF target = t.mapRect(dest);
    if (!painter_) {
        addBounds(target);
        return;
    }
    // A source without a positive size stands for the whole bitmap.
    if (source.width() <= 0 || source.height() <= 0)
        source = picture.rect();
    else if (decoded.bottomUp) // rows counted from the bottom
        source.moveTop(picture.height() - source.top() - source.height());
    source &= picture.rect();
    if (source.isEmpty())
        return;
    // Mirrored when the destination's extent is negative in picture coordinates.
    const QPointF a = t.map(dest.topLeft());
    const QPointF b = t.map(dest.bottomRight());
    QImage part = picture.copy(source);
    part = part.mirrored(b.x() < a.x(), b.y() < a.y());
    applyClip();
    // A plain copy is left to the painter; other operations need the pixels below and go through
    // rasterOperation().
    if (rop == kSrcCopy) {
        painter_->drawImage(target, part);
        return;
    }
    rasterOperation(target, &part, rop);
}

// The bitwise function of pattern, source and destination that a ternary raster operation's
// third byte gives: bit (P << 2 | S << 1 | D) of it is the result for those three bits.
std::uint32_t ternary(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1)
            result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return result & 0xFFFFFF;
}

// Combines the source (the bitmap, drawn over target; none for a pattern operation), the brush
// and what is drawn so far, by the operation's function. The picture starts transparent, which
// counts as white paper here; where the operation reads what is below, a pixel it leaves as it
// was stays as it was, so that a mask laid over transparent paper leaves it transparent.
void Player::rasterOperation(const QRectF& target, const QImage* source, std::uint32_t rop)
{
    // The destination's pixels can be read directly only from a QImage; on another device the area
    // is empty and nothing is drawn. Intersecting with the canvas also keeps the row pointers
    // below within the image.
    auto* canvas = dynamic_cast<QImage*>(painter_->device());
    const QRect area = target.toAlignedRect() & (canvas != nullptr ? canvas->rect() : QRect());
    if (area.isEmpty())
        return;
    // The source as it covers the area; what it does not cover is left alone.
    QImage drawn(area.size(), QImage::Format_ARGB32_Premultiplied);
    // A pattern operation has no source, so the buffer is made opaque throughout and the loop
    // treats each pixel as covered.
    drawn.fill(source != nullptr ? Qt::transparent : Qt::black);
    if (source != nullptr) {
        QPainter scale(&drawn);
        scale.setCompositionMode(QPainter::CompositionMode_Source);
        scale.drawImage(QRectF(target.topLeft() - QPointF(area.topLeft()), target.size()), *source);
    }
    const std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
    // An operation whose result does not depend on what is drawn below paints every pixel.
    const bool readsDestination = ((code >> 1) & 0x55) != (code & 0x55);
    const std::uint32_t pattern = state_.brush.style == 1 ? 0xFFFFFF : state_.brush.color.rgb() & 0xFFFFFF;
    QImage result(area.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    for (int y = 0; y < area.height(); ++y) {
        const auto* below = reinterpret_cast<const QRgb*>(canvas->constScanLine(area.top() + y)) + area.left();
        const auto* from = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            if (qAlpha(from[x]) < 255)
                continue;
            const QRgb under = below[x];
            // The canvas holds premultiplied colours, which have to be turned back into plain ones
            // before bits are combined.
            const std::uint32_t d = qAlpha(under) == 0 ? 0xFFFFFF : qUnpremultiply(under) & 0xFFFFFF;
            const std::uint32_t value = ternary(code, pattern, source != nullptr ? from[x] & 0xFFFFFF : 0, d);
            // With the AND operation 0x88 over transparent paper, a white mask pixel gives white,
            // equal to the assumed paper, and stays transparent. A black one gives 0, which
            // differs, and is written as opaque black.
            if (!readsDestination || value != d || qAlpha(under) != 0)
                out[x] = 0xFF000000 | value;
        }
    }
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->drawImage(area.topLeft(), result);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Player::patternFill(QRectF dest, std::uint32_t rop)
{
    switch (rop) {
    case 0x00000042: // BLACKNESS
        fillDeviceRect(dest, Qt::black);
        break;
    case 0x00FF0062: // WHITENESS
        fillDeviceRect(dest, Qt::white);
        break;
    case 0x00F00021: { // PATCOPY
        QPainterPath path;
        path.addRect(dest.normalized());
        const Pen pen = state_.pen;
        // The null pen is set just for this call, so draw() fills with the brush, hatches and
        // patterns included, but adds no outline. The pen in use must be put back afterwards.
        state_.pen.style = 5;
        draw(path, true);
        state_.pen = pen;
        break;
    }
    default: { // PATINVERT, DSTINVERT and the others, with no source
        noteDrawing();
        const QRectF target = transform().mapRect(dest.normalized());
        if (!painter_) {
            addBounds(target);
            break;
        }
        applyClip();
        rasterOperation(target, nullptr, rop);
        break;
    }
    }
}

void Player::createObject(Object object)
{
    // The first free slot is taken because files count on it: after object 1 is deleted, the next
    // one created becomes number 1 again. Later select records depend on that numbering.
    for (auto& slot : objects_) {
        if (!slot) {
            slot = std::move(object);
            return;
        }
    }
    // Beyond the table the header declares, as GDI does, the object is not made.
}

void Player::selectObject(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= objects_.size() || !objects_[static_cast<std::size_t>(index)])
        return; // GDI ignores an unknown handle
    const Object& o = *objects_[static_cast<std::size_t>(index)];
    // The object is copied into the state. A palette matches none of the cases and changes
    // nothing.
    if (const auto* pen = std::get_if<Pen>(&o))
        state_.pen = *pen;
    else if (const auto* brush = std::get_if<Brush>(&o))
        state_.brush = *brush;
    else if (const auto* font = std::get_if<Font>(&o))
        state_.font = *font;
    else if (const auto* region = std::get_if<Region>(&o)) {
        state_.clipped = true;
        state_.clip = QPainterPath();
        // The region is mapped with the transform in force now and replaces the clip that was
        // there, rather than narrowing it.
        state_.clip.addRect(transform().mapRect(region->bounds));
    }
}

void Player::clipToRect(const QRectF& logical, bool exclude)
{
    QPainterPath rect;
    rect.addRect(transform().mapRect(logical));
    if (!state_.clipped) {
        state_.clipped = true;
        if (exclude) {
            // Cutting a hole needs something to cut from, so an unlimited clip is first taken as a
            // square reaching a million pixels each way from the origin.
            QPainterPath everything;
            everything.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
            state_.clip = everything.subtracted(rect);
        } else {
            state_.clip = rect;
        }
        return;
    }
    state_.clip = exclude ? state_.clip.subtracted(rect) : state_.clip.intersected(rect);
}

// How logical coordinates map onto the picture.
bool Player::playMapping(RecordType type, const Params& p)
{
    State& s = state_;
    switch (type) {
    case RecordType::SetMapMode:
        if (p.s(0) >= MM_TEXT && p.s(0) <= MM_ANISOTROPIC)
            s.mapMode = p.s(0);
        break;
    case RecordType::SetWindowOrg:
        s.windowOrg = p.yx(0);
        break;
    case RecordType::SetWindowExt:
        // An extent of 0 on either axis is ignored and the old one kept, since transform() divides
        // by the window's extent.
        if (p.s(0) != 0 && p.s(1) != 0) {
            s.windowExt = p.yx(0);
            s.windowExtSet = true;
        }
        break;
    case RecordType::SetViewportOrg:
        s.viewportOrg = p.yx(0);
        break;
    case RecordType::SetViewportExt:
        if (p.s(0) != 0 && p.s(1) != 0) {
            s.viewportExt = p.yx(0);
            s.viewportExtSet = true;
        }
        break;
    case RecordType::OffsetWindowOrg:
        s.windowOrg += p.yx(0);
        break;
    case RecordType::OffsetViewportOrg:
        s.viewportOrg += p.yx(0);
        break;
    case RecordType::ScaleWindowExt: // yDenom, yNum, xDenom, xNum
    case RecordType::ScaleViewportExt: {
        // Zero denominators would divide by zero, and zero numerators would leave an extent of 0,
        // so such a record is passed over whole.
        if (p.s(0) == 0 || p.s(2) == 0 || p.s(1) == 0 || p.s(3) == 0)
            break;
        QPointF& ext = type == RecordType::ScaleWindowExt ? s.windowExt : s.viewportExt;
        // An extent of 1000 with numerator 1 and denominator 2 becomes 500. The multiplication is
        // in floating point, so small extents aren't rounded away.
        ext = QPointF(ext.x() * p.s(3) / p.s(2), ext.y() * p.s(1) / p.s(0));
        if (type == RecordType::ScaleViewportExt)
            s.viewportExtSet = true;
        break;
    }
    default:
        return false;
    }
    return true;
}

// Colours, modes and the saved states.
bool Player::playDrawingState(RecordType type, const Params& p)
{
    State& s = state_;
    switch (type) {
    case RecordType::SetBkColor:
        s.bkColor = p.color(0);
        break;
    case RecordType::SetBkMode:
        s.bkMode = p.s(0);
        break;
    case RecordType::SetTextColor:
        s.textColor = p.color(0);
        break;
    case RecordType::SetTextAlign:
        s.textAlign = p.u(0);
        break;
    case RecordType::SetPolyFillMode:
        s.polyFillMode = p.s(0);
        break;
    case RecordType::SaveDC:
        if (saved_.size() >= kMaxSavedStates)
            throw damaged(QStringLiteral("it saves too many drawing states"));
        saved_.push_back(s);
        break;
    case RecordType::RestoreDC: { // negative relative, positive absolute
        const int n = p.s(0);
        const auto depth = static_cast<qint64>(saved_.size());
        // With three saved states, -1 gives index 2, the newest, and 1 gives index 0, the oldest.
        // 0 gives -1 and is ignored by the check below, as is a number beyond the stack.
        const qint64 keep = n < 0 ? depth + n : n - 1;
        if (keep < 0 || keep >= depth)
            break;
        s = saved_[static_cast<std::size_t>(keep)];
        // The restored state leaves the stack together with those saved after it, so it can't be
        // restored a second time.
        saved_.resize(static_cast<std::size_t>(keep));
        break;
    }
    default:
        return false;
    }
    return true;
}

// Pens, brushes, fonts and regions: made into the object table, selected, deleted.
bool Player::playObject(RecordType type, const Params& p)
{
    switch (type) {
    case RecordType::CreatePenIndirect: { // style, width x, width y, colour
        Pen pen;
        pen.style = p.u(0);
        pen.width = p.s(1);
        pen.color = p.color(3);
        createObject(pen);
        break;
    }
    case RecordType::CreateBrushIndirect: { // style, colour, hatch
        Brush brush;
        brush.style = p.u(0);
        brush.color = p.color(1);
        brush.hatch = p.u(3);
        createObject(brush);
        break;
    }
    case RecordType::DIBCreatePatternBrush: { // style, colour use, bitmap
        Brush brush;
        brush.style = 5;
        brush.pattern = dib(p, 2).image;
        createObject(brush);
        break;
    }
    case RecordType::CreatePatternBrush: { // of an old-style bitmap: drawn grey
        Brush brush;
        // The brush keeps its default solid style, so it fills with this colour. It must still be
        // created, or the objects after it would get the wrong numbers.
        brush.color = Qt::gray;
        createObject(brush);
        break;
    }
    case RecordType::CreateFontIndirect:
        createObject(fontRecord(p));
        break;
    case RecordType::CreateRegion: // its bounds at words 7..10
        // Only the region's bounding rectangle is read, so a region of another shape clips as its
        // box.
        createObject(Region{QRectF(QPointF(p.s(7), p.s(8)), QPointF(p.s(9), p.s(10))).normalized()});
        break;
    case RecordType::CreatePalette:
        createObject(Palette{});
        break;
    case RecordType::SelectObject:
        selectObject(p.u(0));
        break;
    case RecordType::DeleteObject: {
        const int index = p.u(0);
        // A number outside the table is ignored. A deleted slot becomes free for createObject(),
        // while copies already selected stay in use.
        if (static_cast<std::size_t>(index) < objects_.size())
            objects_[static_cast<std::size_t>(index)].reset();
        break;
    }
    default:
        return false;
    }
    return true;
}

// The clip region.
bool Player::playClipping(RecordType type, const Params& p)
{
    State& s = state_;
    switch (type) {
    case RecordType::IntersectClipRect:
        clipToRect(box(p, 0), false);
        break;
    case RecordType::ExcludeClipRect:
        clipToRect(box(p, 0), true);
        break;
    case RecordType::OffsetClipRgn: {
        if (s.clipped) {
            const QTransform t = transform();
            // The difference of two mapped points leaves out the transform's shift and keeps its
            // scale. At a scale of 0.2, an offset of 50 units moves the clip by 10 pixels.
            const QPointF d = t.map(p.yx(0)) - t.map(QPointF(0, 0));
            s.clip.translate(d);
        }
        break;
    }
    case RecordType::SelectClipRegion: {
        const int index = p.u(0);
        // The slot must hold a region here. With any other number the clip is removed, whereas
        // selectObject() would select a pen or brush or do nothing.
        if (static_cast<std::size_t>(index) < objects_.size() && objects_[static_cast<std::size_t>(index)]
            && std::holds_alternative<Region>(*objects_[static_cast<std::size_t>(index)]))
            selectObject(index);
        else
            s.clipped = false;
        break;
    }
    default:
        return false;
    }
    return true;
}

// Lines, shapes and single pixels.
bool Player::playShape(RecordType type, const Params& p)
{
    State& s = state_;
    switch (type) {
    case RecordType::MoveTo:
        s.position = p.yx(0);
        break;
    case RecordType::LineTo: {
        // The path starts at the old position before that is overwritten; the line's end is then
        // the start of the next one.
        QPainterPath path(s.position);
        s.position = p.yx(0);
        path.lineTo(s.position);
        draw(path, false);
        break;
    }
    case RecordType::Rectangle: {
        QPainterPath path;
        path.addRect(box(p, 0));
        draw(path, true);
        break;
    }
    case RecordType::RoundRect: { // corner height, corner width, rectangle
        QPainterPath path;
        // The record gives the full width and height of the corner's ellipse and Qt wants radii,
        // hence the halves.
        path.addRoundedRect(box(p, 2), std::abs(p.s(1)) / 2.0, std::abs(p.s(0)) / 2.0);
        draw(path, true);
        break;
    }
    case RecordType::Ellipse: {
        QPainterPath path;
        path.addEllipse(box(p, 0));
        draw(path, true);
        break;
    }
    case RecordType::Arc:
        arcFigure(p, 0);
        break;
    case RecordType::Chord:
        arcFigure(p, 1);
        break;
    case RecordType::Pie:
        arcFigure(p, 2);
        break;
    case RecordType::Polygon:
    case RecordType::Polyline: {
        // The count is read as signed; points() refuses a negative one.
        const QPolygonF polygon = points(p, 1, p.s(0));
        QPainterPath path;
        path.setFillRule(fillRule());
        path.addPolygon(polygon);
        if (type == RecordType::Polygon)
            path.closeSubpath();
        draw(path, type == RecordType::Polygon);
        break;
    }
    case RecordType::PolyPolygon: { // count, point counts, points
        const int polygons = p.u(0);
        // The counts themselves must lie within the record. The points of each polygon are checked
        // separately by points().
        if (polygons + 1 > p.words())
            throw damaged(QStringLiteral("a shape has more points than its record holds"));
        QPainterPath path;
        // The polygons share one path, so the fill rule works across them and one inside another
        // can leave a hole.
        path.setFillRule(fillRule());
        // Points begin after the count and the list of counts. With polygons of 4 and 3 points
        // they start at word 3, and the second polygon at 3 + 8 = 11.
        qint64 at = 1 + polygons;
        for (int i = 0; i < polygons; ++i) {
            const int count = p.u(1 + i);
            path.addPolygon(points(p, at, count));
            path.closeSubpath();
            at += 2 * count;
        }
        draw(path, true);
        break;
    }
    case RecordType::SetPixel: { // colour, y, x
        const QPointF at = p.yx(2);
        const QPointF device = transform().map(at);
        noteDrawing();
        if (!painter_) {
            addBounds(QRectF(device, QSizeF(1, 1)));
            break;
        }
        applyClip();
        // The position is rounded down to a whole pixel, so antialiasing can't spread the point
        // over its neighbours.
        painter_->fillRect(QRectF(std::floor(device.x()), std::floor(device.y()), 1, 1), p.color(0));
        break;
    }
    default:
        return false;
    }
    return true;
}

// Strings.
bool Player::playText(RecordType type, const Params& p)
{
    switch (type) {
    case RecordType::TextOut: { // count, string, y, x
        const int count = p.s(0);
        // The record holds the count, the string padded to a word, and y and x. A string of 5
        // needs 1 + 3 + 2 = 6 words, with y at word 4.
        if (count < 0 || 1 + (count + 1) / 2 + 2 > p.words())
            throw damaged(QStringLiteral("a text is longer than its record"));
        const QByteArray bytes(reinterpret_cast<const char*>(p.bytes(1)), count);
        text(p.yx(1 + (count + 1) / 2), bytes, {}, std::nullopt, std::nullopt);
        break;
    }
    case RecordType::ExtTextOut:
        extTextOut(p);
        break;
    default:
        return false;
    }
    return true;
}

// Bitmaps and pattern fills.
bool Player::playBitmap(RecordType type, const Params& p)
{
    switch (type) {
    case RecordType::StretchDIB: // rop, colour use, source h, w, y, x, destination h, w, y, x, bitmap
        bitmap(p, 11, QRectF(p.s(10), p.s(9), p.s(8), p.s(7)), QRect(p.s(6), p.s(5), p.s(4), p.s(3)), p.u32(0));
        break;
    case RecordType::DIBStretchBlt: // rop, source h, w, y, x, destination h, w, y, x, [bitmap]
        // The length alone tells the two forms apart. A bitmap needs at least 12 bytes, so a
        // record with one has 16 words or more.
        if (p.words() == 11) // no bitmap: a reserved word before the destination
            patternFill(QRectF(p.s(10), p.s(9), p.s(8), p.s(7)), p.u32(0));
        else
            bitmap(p, 10, QRectF(p.s(9), p.s(8), p.s(7), p.s(6)), QRect(p.s(5), p.s(4), p.s(3), p.s(2)), p.u32(0));
        break;
    case RecordType::DIBBitBlt: // rop, source y, x, h, w, destination y, x, [bitmap]
        // As above: with a bitmap the record has at least 8 + 6 = 14 words, so 9 can only be the
        // form without one.
        if (p.words() == 9) // no bitmap: a reserved word before the destination
            patternFill(QRectF(p.s(8), p.s(7), p.s(6), p.s(5)), p.u32(0));
        else
            bitmap(p, 8, QRectF(p.s(7), p.s(6), p.s(5), p.s(4)), QRect(p.s(3), p.s(2), p.s(5), p.s(4)), p.u32(0));
        break;
    case RecordType::SetDIBitsToDevice: // colour use, scans, first scan, source y, x, h, w, destination y, x
        // The record has no raster operation of its own, so the plain copy is passed.
        bitmap(p, 9, QRectF(p.s(8), p.s(7), p.s(6), p.s(5)), QRect(p.s(4), p.s(3), p.s(6), p.s(5)), kSrcCopy);
        break;
    case RecordType::PatBlt: // rop, h, w, y, x
        patternFill(QRectF(p.s(5), p.s(4), p.s(3), p.s(2)), p.u32(0));
        break;
    default:
        return false;
    }
    return true;
}

void Player::play(const Record& r)
{
    using Family = bool (Player::*)(RecordType, const Params&);
    static constexpr Family families[] = {&Player::playMapping, &Player::playDrawingState,
                                          &Player::playObject,  &Player::playClipping,
                                          &Player::playShape,   &Player::playText,
                                          &Player::playBitmap};
    // Records that change nothing drawn here (palettes, escapes, mapper flags, text spacing,
    // ROP2, stretch mode, flood fills) belong to no family and are passed over.
    for (const Family family : families) {
        // A family returns false only for a type it doesn't know, before it changes anything, so
        // trying them in turn is harmless. No type is handled in two families.
        if ((this->*family)(r.type, r.params))
            return;
    }
}

// Turns a frame into whole pixels and refuses one that is empty or too large before an image is
// made for it.
QSize pictureSize(const QRectF& frame)
{
    // Fractions are rounded up so that nothing is cut off, less a tiny allowance for rounding
    // errors: 800.0000001 stays 800 instead of becoming 801.
    const double w = std::ceil(frame.width() - 1e-6);
    const double h = std::ceil(frame.height() - 1e-6);
    if (w <= 0 || h <= 0)
        throw Error(QStringLiteral("it has no size"));
    if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > static_cast<double>(kMaxPicturePixels))
        throw Error(QStringLiteral("%1 x %2 is too large").arg(w, 0, 'f', 0).arg(h, 0, 'f', 0));
    return {static_cast<int>(w), static_cast<int>(h)};
}

} // namespace

// A placeable file takes its size from its header and is played once. A plain one is played first
// by a Player without a painter, which finds the frame, and then by a fresh Player that draws,
// starting again from the default state. Damage is reported by throwing Error, in either pass.
QImage playMetafile(const unsigned char* data, qint64 size, const MakeOutput& output)
{
    if (data == nullptr || size <= 0)
        throw Error(QStringLiteral("it is not a valid metafile"));
    Header header = readHeader(data, size);
    header.frame = header.frame.normalized();
    std::optional<QSizeF> host;
    QPointF origin;
    QSize picture;
    if (header.placeable) {
        if (header.unitsPerInch == 0)
            throw Error(QStringLiteral("it is not a valid metafile"));
        // A frame of 14400 by 7200 units at 1440 to the inch is 10 by 5 inches, which makes 960 by
        // 480 pixels.
        const double scale = kScreenDpi / header.unitsPerInch;
        const QSizeF frame(std::abs(header.frame.right() - header.frame.left()) * scale,
                           std::abs(header.frame.bottom() - header.frame.top()) * scale);
        picture = pictureSize(QRectF(QPointF(0, 0), frame));
        // The host is the rounded picture and not the exact frame, so the frame's edges fall on
        // the picture's edges.
        host = QSizeF(picture);
    } else {
        Player measure(header, std::nullopt, {});
        forEachRecord(data, size, header, [&](const Record& r) { measure.play(r); });
        // A window set by the file is preferred to what was drawn, because it includes the
        // margins. If nothing was drawn and there is no window, the frame is empty and
        // pictureSize() throws.
        QRectF frame = measure.windowFrame().value_or(measure.drawn());
        // The frame grows outwards to whole pixels. Its corner then becomes the origin that the
        // second pass subtracts, so the picture starts at (0, 0).
        frame = QRectF(QPointF(std::floor(frame.left() + 1e-6), std::floor(frame.top() + 1e-6)),
                       QPointF(std::ceil(frame.right() - 1e-6), std::ceil(frame.bottom() - 1e-6)));
        picture = pictureSize(frame);
        origin = frame.topLeft();
    }
    QImage image = output(picture.width(), picture.height(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw Error(QStringLiteral("not enough memory"));
    // New image memory isn't cleared, and rasterOperation() relies on untouched pixels being
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Player player(header, host, origin);
    player.paintOnto(&painter);
    forEachRecord(data, size, header, [&](const Record& r) { player.play(r); });
    // The painter has to finish before the image is handed over. If a record throws, the painter
    // is destroyed before the image, as it was declared after it.
    painter.end();
    return image;
}

// Collects the typefaces that playing the file could ask for, without drawing. It uses the same
// fontRecord() and typeface() as the player, so the two agree on the names, weights and slants.
std::vector<QFont> metafileTypefaces(const unsigned char* data, qint64 size, std::size_t most)
{
    // The default font comes first, since text may be drawn before any font is selected. It is in
    // the list even when most is 0.
    std::vector<QFont> faces{typeface(Font{})};
    const auto note = [&](const QFont& face) {
        // Sizes aren't set on these fonts, so two records that differ only in height count as one
        // typeface.
        if (faces.size() < most && std::find(faces.begin(), faces.end(), face) == faces.end())
            faces.push_back(face);
    };
    try {
        forEachRecord(data, size, readHeader(data, size), [&](const Record& r) {
            if (r.type == RecordType::CreateFontIndirect)
                note(typeface(fontRecord(r.params)));
        });
    } catch (const Error&) {
        // A damaged file is refused when it is played; the fonts before the damage are known.
    }
    return faces;
}

} // namespace platform::decoders
