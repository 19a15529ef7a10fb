#pragma once
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// The desktop's trash as freedesktop.org's Trash standard lays it out: the home trash in
// $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) for files on the home trash's file system;
// for files elsewhere $topdir/.Trash/$uid where the administrator made $topdir/.Trash (a real
// directory with the sticky bit), else $topdir/.Trash-$uid, $topdir being the top of the file's
// file system. Names go as their bytes: a name that is no text goes to the trash like any.

// A trash directory, holding files/ and info/.
struct TrashDir {
    std::filesystem::path root;
    // What the Path lines are relative to: empty for the home trash, whose paths are absolute;
    // else the top directory the trash is in.
    std::filesystem::path topdir;
};

enum class MakeTrash { No, Yes };

// The trash a file would go to; else why there is none, as text for a message. With
// MakeTrash::Yes a missing trash is made (only where the standard lets a program make
// one); with No nothing is written, and a trash that could be made counts as there.
std::variant<TrashDir, QString> trashFor(const std::filesystem::path& file, MakeTrash make);

// The trash in a top directory, by the standard's checks; nothing when neither kind can
// be used or made.
std::optional<TrashDir> topdirTrash(const std::filesystem::path& topdir, MakeTrash make);

// A file's Path value: the bytes of path, percent-encoded but for the characters that a URL
// keeps as they are, and '/'.
std::string trashInfoPath(const std::string& path);

// Where a move to the trash put the file.
struct Trashed {
    std::filesystem::path file;       // in files/
    std::filesystem::path infoFile;   // in info/
};

// Moves file into trash: writes the info file first (a new name: nothing in the trash is
// replaced), then renames the file, never copies it. Throws platform::IOError with
// "Cannot move <file> to the trash: <reason>"; the info file goes again when the rename fails.
Trashed moveToTrash(const std::filesystem::path& file, const TrashDir& trash);

} // namespace platform
