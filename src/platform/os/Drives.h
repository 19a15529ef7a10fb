#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string>
#include <vector>

// Drives and directories of this platform. A drive is a mounted file system of a real device;
// its root is its mount point. Paths are absolute, '/'-separated and never cut short.
namespace platform {

struct DriveInfo {
    QString name;  // short name shown beside the root, e.g. "sda1"
    QString root;  // mount point, e.g. "/" or "/media/usb"
    bool operator==(const DriveInfo&) const = default;
};

// The drives of this system: the root file system first, then the others by mount point.
std::vector<DriveInfo> drives();

// The drives listed in a mount table in the format of /proc/self/mounts: devices under /dev
// mounted on a directory (squashfs package images left out), the root file system always.
std::vector<DriveInfo> drivesFromMountTable(const std::string& table);

// Makes drives() answer list instead of the system (tests); nothing restores the system's list.
void setDriveListForTests(std::optional<std::vector<DriveInfo>> list);

// The drive holding path: the one whose root is the longest leading part of it; the first
// drive when none holds it.
DriveInfo driveOf(const QString& path);

// Capacity and space available of the file system holding path, in bytes; -1 when they
// cannot be read.
qint64 diskSize(const QString& path);
qint64 diskFree(const QString& path);

// Makes path the current directory and remembers it as its drive's current directory.
// Throws IOError with the system's error number when it cannot.
void enterDirectory(const QString& path);

// The process's current directory; empty when it cannot be read (it was removed, say).
QString currentDirectory();

// The current directory of the drive with the given root: the process's own when it lies on
// that drive, else the directory last entered there, else the root.
QString driveDirectory(const QString& root);

// path made absolute against the current directory, with "." and ".." resolved and no
// trailing separator (but for "/").
QString absolutePath(const QString& path);

// The directory part of path up to and including its last separator; empty when none.
QString directoryPart(const QString& path);
// name in directory: the two joined by one separator.
QString joinPath(const QString& directory, const QString& name);

// Size in bytes of the file path names, links followed; 0 when it cannot be read.
qint64 fileSize(const QString& path);

} // namespace platform
