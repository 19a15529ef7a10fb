/*
 * Takes a stat result as a snapshot of a file, by path or by open descriptor, so that two
 * snapshots can later be compared for the same file and for a change.
 */
#include "platform/files/FileIdentity.h"

namespace platform {
namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat& st)
{
    // The values fill the fields by position, so this order must follow their declaration in the
    // struct.
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return sameFile(other) && size == other.size && sameTime(modified, other.modified)
        && sameTime(changed, other.changed);
}

std::optional<FileIdentity> fileIdentity(const char* path)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return std::nullopt;
    return FileIdentity::of(st);
}

std::optional<FileIdentity> fileIdentity(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity::of(st);
}

} // namespace platform
