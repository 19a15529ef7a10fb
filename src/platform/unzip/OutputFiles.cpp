/*
 * Maps output errors to result codes, reads the umask, and opens one directory level, making it if
 * missing.
 */
#include "platform/unzip/OutputFiles.h"
#include "platform/unzip/UnzipLib.h"

namespace platform::unzip {

int outputCode(int error)
{
    // Any errno but ENOMEM, even EACCES, gives DiskFull.
    return error == ENOMEM ? OutOfMemory : DiskFull;
}

mode_t processUmask()
{
    static const mode_t mask = [] {
        // umask can be read only by setting it, so the old value goes straight back.
        const mode_t current = ::umask(022);
        ::umask(current);
        return current;
    }();
    return mask;
}

int openSubdirectory(int dir, const std::string& part, Fd& out, bool& created)
{
    created = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            out = Fd(fd);
            return 0;
        }
        if (errno != ENOENT)
            return errno;
        // EEXIST means the name appeared since the openat; the second pass opens it, with created
        // still false.
        if (::mkdirat(dir, part.c_str(), 0777) == 0)
            created = true;
        else if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

} // namespace platform::unzip
