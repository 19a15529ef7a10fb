#pragma once
#include <QString>
#include <optional>

namespace platform {

// Moves a file into the desktop's trash (the freedesktop.org trash: the home trash in
// $XDG_DATA_HOME/Trash, or a trash at the top of the file's own file system), where it can be
// restored from. Gives the file's place in the trash; nothing when there is no trash for it
// (the home trash cannot be made, or the file's file system has none) or the file cannot be
// moved, and then the file is where it was.
std::optional<QString> moveToTrash(const QString& path);

} // namespace platform
