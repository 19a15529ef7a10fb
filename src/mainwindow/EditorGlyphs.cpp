/*
 * Draws each editor button picture in code on a transparent square pixmap and hands it back as an
 * icon. editorGlyph prepares the painter and an inset square, then picks the shapes for the glyph,
 * with page, disk and lens supplying the parts that several glyphs share. The helpers draw with
 * whatever pen the painter holds and change its brush, so the order of drawing and of pen changes
 * matters.
 */
#include "mainwindow/EditorGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A sheet with its top right corner cut off by a fixed 4 pixels; the outline comes from the
// caller's pen.
void page(QPainter& p, QRectF r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(path);
}

// The insets are fixed pixels while the heights scale. At size 16 the square is 13 wide, so the
// upper white part is 7 by 5.2 and the lower grey one 5 by 4.55; a rectangle of 8 or less in width
// leaves no room for the grey part.
void disk(QPainter& p, QRectF r)
{
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(r);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + 3, r.top(), r.width() - 6, r.height() * 0.4));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(QRectF(r.left() + 4, r.bottom() - r.height() * 0.35, r.width() - 8, r.height() * 0.35));
}

void lens(QPainter& p, QRectF r)
{
    const double d = r.width() * 0.6;
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(QRectF(r.left(), r.top(), d, d));
    p.setPen(QPen(Qt::black, 2.5));
    // A circle's rim on the diagonal lies at about 0.854 of its diameter, so starting at 0.85
    // makes the handle meet the glass without crossing it.
    p.drawLine(QPointF(r.left() + d * 0.85, r.top() + d * 0.85), r.bottomRight());
    p.setPen(Qt::black);
}

} // namespace

QIcon editorGlyph(EditorGlyph glyph, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    // The inset keeps outlines inside the pixmap: at size 16 the square runs from 1.5 to 14.5, and
    // a pen one pixel wide reaches 1 and 15.
    const QRectF all(1.5, 1.5, size - 3, size - 3);
    switch (glyph) {
    case EditorGlyph::New:
        page(p, all.adjusted(2, 0, -2, 0));
        break;
    case EditorGlyph::Save:
        disk(p, all);
        break;
    case EditorGlyph::SaveAs:
        // The smaller disk frees 4 pixels at the right and bottom, where the red stroke goes.
        disk(p, all.adjusted(0, 0, -4, -4));
        p.setPen(QPen(Qt::darkRed, 2));
        p.drawLine(QPointF(all.right() - 6, all.bottom()), QPointF(all.right(), all.bottom() - 6));
        break;
    case EditorGlyph::Cut:
        // No brush has been set at this point, so the two rings stay hollow.
        p.drawEllipse(QRectF(all.left(), all.bottom() - 5, 5, 5));
        p.drawEllipse(QRectF(all.right() - 5, all.bottom() - 5, 5, 5));
        p.drawLine(QPointF(all.left() + 4, all.bottom() - 5), QPointF(all.right() - 3, all.top()));
        p.drawLine(QPointF(all.right() - 4, all.bottom() - 5), QPointF(all.left() + 3, all.top()));
        break;
    case EditorGlyph::Copy:
        page(p, QRectF(all.left(), all.top(), all.width() * 0.65, all.height() * 0.7));
        // Drawn second so that its white fill covers the overlap; 0.35 + 0.65 and 0.3 + 0.7 bring
        // it exactly to the far corner.
        page(p, QRectF(all.left() + all.width() * 0.35, all.top() + all.height() * 0.3, all.width() * 0.65, all.height() * 0.7));
        break;
    case EditorGlyph::Paste:
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(all.adjusted(0, 2, -4, 0));
        page(p, QRectF(all.left() + all.width() * 0.4, all.top() + all.height() * 0.35, all.width() * 0.6, all.height() * 0.65));
        break;
    case EditorGlyph::Find:
        lens(p, all);
        break;
    case EditorGlyph::Replace:
        lens(p, all.adjusted(0, 0, -4, -4));
        p.setPen(QPen(Qt::darkGreen, 2));
        p.drawLine(QPointF(all.right() - 8, all.bottom() - 1), QPointF(all.right(), all.bottom() - 1));
        break;
    case EditorGlyph::Goto: {
        QPainterPath arrow;
        arrow.moveTo(all.left(), all.center().y() - 2);
        arrow.lineTo(all.center().x(), all.center().y() - 2);
        arrow.lineTo(all.center().x(), all.top() + 2);
        arrow.lineTo(all.right(), all.center().y());
        arrow.lineTo(all.center().x(), all.bottom() - 2);
        arrow.lineTo(all.center().x(), all.center().y() + 2);
        arrow.lineTo(all.left(), all.center().y() + 2);
        arrow.closeSubpath();
        p.setBrush(QColor(0, 128, 0));
        p.drawPath(arrow);
        break;
    }
    }
    return QIcon(pixmap);
}
