/*
 * Moves a name inside one directory without overwriting, first in a single system call and, only
 * on EINVAL, by a link and an unlink or by a lookup and a rename.
 */
#include "platform/files/RenameNoReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int renameNoReplace(int dir, const std::string& from, const std::string& to)
{
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    return renameNoReplaceFallback(dir, from, to);
}

int renameNoReplaceFallback(int dir, const std::string& from, const std::string& to)
{
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        ::unlinkat(dir, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat existing {};
    // A lookup that followed links would fail on a dangling one, and the rename below would then
    // replace it.
    if (::fstatat(dir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

} // namespace platform
