#pragma once
#include <QImage>
#include <QString>

namespace platform {

// The largest image an icon file holds (the deepest colours among images of one size), with
// its transparency; a damaged image gives way to the next best whole one. Throws
// platform::Error naming the file and the reason when it cannot.
QImage readIcon(const QString& fileName);

// A Windows metafile drawn at its natural size on a transparent picture: a placeable one at its
// frame's size at 96 pixels per inch, a plain one over the window it sets (at the size of its
// viewport when it sets one too) or else one logical unit per pixel over the extent of its
// drawing. Drawn in a decoder process (platform/pictures/DecoderProcess.h).
// Throws platform::Error naming the file and the reason when it cannot.
QImage readMetafile(const QString& fileName);

// The reader chosen by the extension (.ico or .wmf, either case); any other extension is an
// error.
QImage loadPictureFile(const QString& fileName);

} // namespace platform
