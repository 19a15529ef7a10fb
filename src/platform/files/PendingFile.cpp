/*
 * Writes a new file so that its final name appears only at commit. open() picks one of two states,
 * held in unnamed_ and tempName_: a file without a name, or one under a temporary name made by
 * makeNamed(). commit() links the first kind straight to a free name, or gives it a temporary name
 * and then renames it like the second kind. discard() ends either state, and both open() and the
 * destructor go through it.
 */
#include "platform/files/PendingFile.h"
#include "platform/files/RenameNoReplace.h"
#include "platform/files/SystemCalls.h"
#include "platform/files/TemporaryName.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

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
    // Lets one object be used again: an uncommitted earlier file goes first, while dir_ still
    // refers to its directory.
    discard();
    dir_ = dir;
    constexpr int flags = O_WRONLY | O_CLOEXEC;
    if (naming == Naming::Unnamed && canLinkUnnamed()) {
        const int fd = retryOnInterrupt([&] { return ::openat(dir, ".", O_TMPFILE | flags, mode); });
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            return 0;
        }
        if (!noUnnamedFiles(errno))
            return errno;
    }
    return makeNamed(mode, hint, flags);
}

int PendingFile::makeNamed(mode_t mode, const std::string& hint, int flags)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryFileName(hint);
        const int fd = retryOnInterrupt(
            [&] { return ::openat(dir_, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode); });
        if (fd >= 0) {
            fd_ = fd;
            tempName_ = std::move(name);
            return 0;
        }
        // O_EXCL refuses a taken name, so EEXIST only means that another random name is needed;
        // other errors end the loop at once.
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
    // Following the link makes linkat reach the open file behind the /proc entry instead of
    // linking the entry itself.
    return ::linkat(AT_FDCWD, path, dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int PendingFile::closeFile()
{
    const int fd = fd_;
    // Cleared before the close, so that discard() does not close the same number again after a
    // failure.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

int PendingFile::commit(const std::string& name, Replace replace)
{
    if (fd_ < 0)
        return EBADF;
    if (unnamed_) {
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
            std::string temporary = temporaryFileName("pending");
            const int error = linkUnnamed(temporary);
            if (error == 0) {
                // From here on the file is like a named one, and discard() removes the temporary
                // name if a later step fails.
                tempName_ = std::move(temporary);
                unnamed_ = false;
                break;
            }
            if (error != EEXIST || attempt == 100)
                return error;
        }
    }
    if (const int error = closeFile())
        return error;  // the destructor removes the temporary name
    const int result = replace == Replace::Yes
        ? (::renameat(dir_, tempName_.c_str(), dir_, name.c_str()) == 0 ? 0 : errno)
        : renameNoReplace(dir_, tempName_, name);
    if (result != 0)
        return result;
    // Without this, discard() would try to unlink the old name, which another file could have by
    // then.
    tempName_.clear();
    return 0;
}

void PendingFile::discard()
{
    closeFile();
    if (!tempName_.empty())
        ::unlinkat(dir_, tempName_.c_str(), 0);
    tempName_.clear();
    unnamed_ = false;
}

} // namespace platform
