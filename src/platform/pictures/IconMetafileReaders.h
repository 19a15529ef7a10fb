#pragma once
#include <QImage>
#include <QString>

namespace platform {

// The largest image an icon file holds (the deepest colours among images of one size), with
// its transparency; a damaged image gives way to the next best whole one. Throws platform::Error naming the file and the reason when it cannot.
QImage readIcon(const QString& fileName);

// A Windows metafile drawn at its natural size: a placeable one at its frame's size at 96
// pixels per inch, a plain one one logical unit per pixel over the extent of its drawing.
// Throws platform::Error naming the file and the reason when it cannot.
QImage readMetafile(const QString& fileName);

// The reader chosen by the extension (.ico or .wmf, either case); any other extension is an
// error.
QImage loadPictureFile(const QString& fileName);

} // namespace platform
