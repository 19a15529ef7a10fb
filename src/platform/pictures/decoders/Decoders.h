#pragma once
// The decoders that run in the decoder process. Both throw platform::Error (or the libraries'
// exceptions) on failure, with the reason alone ("it is not a valid metafile"); the caller
// names the file.
#include <QFont>
#include <QImage>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

namespace platform::decoders {

// Where the picture handed back is made: an image of that size and format whose pixels the
// program receives without a copy. Called at most once.
using MakeOutput = std::function<QImage(int width, int height, QImage::Format format)>;

// Decodes data with GraphicsMagick's coder named by magick, first frame only. A frame smaller
// than its logical screen is placed on a transparent screen.
QImage decodeWithMagick(const char* data, qint64 size, const char* magick, const MakeOutput& output);
// Loads what GraphicsMagick reads from files (its configuration, the coder named by magick), so
// that decoding afterwards needs none.
void prepareMagick(const char* magick);

// Plays a Windows metafile onto a transparent picture at its natural size: a placeable one at
// its frame's size at 96 pixels per inch, a plain one over its window (at the size of its
// viewport when it sets one) or, without a window, one logical unit per pixel over the extent
// of its drawing. Every record is checked against the file's bounds before it is used.
QImage playMetafile(const unsigned char* data, qint64 size, const MakeOutput& output);
// The typefaces (family, weight, slant) a metafile's fonts are drawn with, the default one
// first, at most `most` of them: their font files are loaded before the process is confined.
std::vector<QFont> metafileTypefaces(const unsigned char* data, qint64 size, std::size_t most);

} // namespace platform::decoders
