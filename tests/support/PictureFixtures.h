#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <initializer_list>

namespace fixtures {

// Runs an image tool (gm, convert) with arguments, no shell; true when it exits with 0.
bool runTool(const QString& program, const QStringList& arguments);

// A small picture whose every pixel differs from its neighbours, in 16 colours so that every
// format (down to 4-bit palettes) holds it exactly. With alpha, pixel (1, 0) is transparent
// and pixel (2, 0) half transparent.
QImage knownPixels(bool withAlpha = false);

// Writes image as PNG to path.
void writePng(const QImage& image, const QString& path);

// Writes bytes to path.
void writeBytes(const QString& path, const QByteArray& bytes);

// The colour at (x, y) as 0xAARRGGBB, whatever the image's format.
QRgb argbAt(const QImage& image, int x, int y);

// Every pixel alike; transparent pixels compare by alpha alone.
::testing::AssertionResult samePixels(const QImage& actual, const QImage& expected);

// Appends v to out little-endian, as 16 or 32 bits.
void put16(QByteArray& out, int v);
void put32(QByteArray& out, quint32 v);

// Builds a Windows metafile record by record.
class MetafileWriter {
public:
    // A record: its function number, 16-bit parameters, then raw bytes (padded to even).
    MetafileWriter& record(quint16 function, std::initializer_list<int> words,
                           const QByteArray& raw = {});
    QByteArray plain() const;
    QByteArray placeable(int left, int top, int right, int bottom, int unitsPerInch) const;

private:
    QByteArray records_;
    quint32 largest_ = 3;
};

// A metafile drawing, in logical units times scale: a red rectangle (10,10)-(90,50) and a
// blue triangle (110,10) (190,10) (150,60) without outlines, and green text "Hi" at (20,70),
// 20 units high.
MetafileWriter sampleDrawing(int scale = 1);

} // namespace fixtures
