/*
 * Lets a file be written out of sight and gives it its final name as the last step. open() tries
 * for a file without a name and falls back to makeNamed(); the caller writes through the
 * descriptor, and commit() links or renames, depending on how the file was made and whether it may
 * replace another. fd_, tempName_ and unnamed_ together record that state, and discard() resets
 * them, so one object can serve several files in turn.
 */
#include "platform/files/PendingFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Gives 16 hexadecimal digits. Without 8 random bytes from the kernel, process id and time stand
// in: process 1 at second 5 gives 0000000100000005. Names can repeat, so both callers retry on
// EEXIST.
std::string randomSuffix()
{
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr));
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// Linking an unnamed file by its descriptor needs a privilege (AT_EMPTY_PATH) or /proc.
bool canLinkUnnamed()
{
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
}

// Errors by which the file system says it cannot make a file without a name.
bool noUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

PendingFile::~PendingFile()
{
    discard();
}

int PendingFile::open(int dir, mode_t mode, const std::string& hint, Naming naming)
{
    // Must come before dir_ changes: an earlier temporary name is relative to the old directory.
    discard();
    dir_ = dir;
    constexpr int flags = O_WRONLY | O_CLOEXEC;
    if (naming == Naming::Unnamed && canLinkUnnamed()) {
        int fd;
        do {
            fd = ::openat(dir, ".", O_TMPFILE | flags, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            return 0;
        }
        // Other errors, such as EACCES, end the call; only missing support leads on to a named
        // file.
        if (!noUnnamedFiles(errno))
            return errno;
    }
    return makeNamed(mode, hint, flags);
}

int PendingFile::makeNamed(mode_t mode, const std::string& hint, int flags)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // At most 1 + 200 + 1 + 16 + 5 = 223 bytes, within the usual limit of 255 for a name.
        std::string name = "." + hint.substr(0, 200) + "." + randomSuffix() + ".part";
        int fd;
        do {
            fd = ::openat(dir_, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            fd_ = fd;
            tempName_ = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int PendingFile::linkUnnamed(const std::string& name)
{
    if (::linkat(fd_, "", dir_, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
    // Without AT_SYMLINK_FOLLOW the /proc entry itself would be linked, not the open file behind
    // it.
    return ::linkat(AT_FDCWD, path, dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int PendingFile::closeFile()
{
    // Cleared before closing, so that a failed close is not repeated on a number that may by then
    // belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

int PendingFile::commit(const std::string& name, Replace replace)
{
    if (fd_ < 0)
        return EBADF;
    if (unnamed_) {
        // linkat itself refuses an existing name, so no temporary one is needed. After that
        // refusal the descriptor is still open, and commit() can be tried with another name.
        if (replace == Replace::No) {
            if (const int error = linkUnnamed(name))
                return error;
            if (const int error = closeFile()) {
                ::unlinkat(dir_, name.c_str(), 0);
                return error;
            }
            unnamed_ = false;
            return 0;
        }
        // A link cannot replace: link under a temporary name, then rename over the target.
        for (int attempt = 0;; ++attempt) {
            std::string temporary = ".pending." + randomSuffix() + ".part";
            const int error = linkUnnamed(temporary);
            if (error == 0) {
                tempName_ = std::move(temporary);
                unnamed_ = false;
                break;
            }
            if (error != EEXIST || attempt == 100)
                return error;
        }
    }
    // Closing comes before the rename, so a delayed write error leaves the target untouched.
    if (const int error = closeFile())
        return error;  // the destructor removes the temporary name
    int result;
    if (replace == Replace::Yes) {
        result = ::renameat(dir_, tempName_.c_str(), dir_, name.c_str());
    } else {
        result = ::renameat2(dir_, tempName_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // The file system cannot refuse to replace: a hard link can, where there are any;
            // failing that, look first.
            result = ::linkat(dir_, tempName_.c_str(), dir_, name.c_str(), 0);
            // Both names now lead to the same file, so the temporary one can go.
            if (result == 0) {
                ::unlinkat(dir_, tempName_.c_str(), 0);
            } else if (errno != EEXIST) {
                struct stat existing {};
                if (::fstatat(dir_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
                    return EEXIST;
                result = ::renameat(dir_, tempName_.c_str(), dir_, name.c_str());
            }
        }
    }
    if (result != 0)
        return errno;
    tempName_.clear();
    return 0;
}

void PendingFile::discard()
{
    // For a file still without a name this is enough: the system frees it with its last
    // descriptor.
    closeFile();
    if (!tempName_.empty())
        ::unlinkat(dir_, tempName_.c_str(), 0);
    tempName_.clear();
    unnamed_ = false;
}

} // namespace platform
