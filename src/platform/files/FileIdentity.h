#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>

namespace platform {

// What tells one file from another (device and inode) and whether it changed since it was
// looked at (its size and both of its times, to the nanosecond). The change time moves with
// every write, rename, link or change of mode, also when the modification time is set back.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    static FileIdentity of(const struct stat& st);

    // One file, whatever it holds now.
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    // One file, unchanged.
    bool operator==(const FileIdentity& other) const;
};

// The identity of the file a path leads to, links followed; nothing when there is none (or it
// cannot be looked at).
std::optional<FileIdentity> fileIdentity(const char* path);

// The identity of an open file.
std::optional<FileIdentity> fileIdentity(int fd);

} // namespace platform
