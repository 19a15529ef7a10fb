#include "platform/os/FileIO.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/SystemCalls.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <acl/libacl.h>
#include <attr/libattr.h>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

QString describe(const std::filesystem::path& path)
{
    return platform::decodeFileName(QByteArray::fromStdString(path.native()));
}

[[noreturn]] void throwIO(int error, const char* what, const std::filesystem::path& path)
{
    throw IOError(error, QStringLiteral("%1 %2: %3")
                             .arg(QString::fromLatin1(what), describe(path),
                                  QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

std::filesystem::path filePath(const QString& name)
{
    return std::filesystem::path(platform::encodeFileName(name).toStdString());
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::optional<FileIdentity> first = fileIdentity(a.c_str());
    const std::optional<FileIdentity> second = first ? fileIdentity(b.c_str()) : std::nullopt;
    return second && first->sameFile(*second);
}

bool deleteFile(const std::filesystem::path& path)
{
    return ::unlink(path.c_str()) == 0;
}

// BufferedReader

BufferedReader::BufferedReader(const std::filesystem::path& path) : path_(path)
{
    // Non-blocking, so that a pipe or device node cannot hang the open; only regular files
    // are read, and for those the flag changes nothing.
    fd_ = UniqueFd(retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
    if (!fd_)
        throwIO(errno, "Cannot open", path);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0)
        throwIO(errno, "Cannot read the size of", path);
    if (S_ISDIR(st.st_mode))
        throwIO(EISDIR, "Cannot open", path);
    if (!S_ISREG(st.st_mode))
        throw IOError(EINVAL, QStringLiteral("Cannot open %1: Not a regular file").arg(describe(path)));
    size_ = st.st_size;
    buffer_.resize(fileBufferSize);
}

std::int64_t BufferedReader::currentSize() const
{
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0)
        throwIO(errno, "Cannot read the size of", path_);
    return st.st_size;
}

std::size_t BufferedReader::fill()
{
    const ssize_t n = retryOnInterrupt([&] { return ::read(fd_.get(), buffer_.data(), buffer_.size()); });
    if (n < 0)
        throwIO(errno, "Cannot read", path_);
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return end_;
}

std::size_t BufferedReader::read(std::span<char> into)
{
    if (into.empty())
        return 0;
    if (begin_ == end_) {
        if (into.size() >= buffer_.size()) {
            const ssize_t n = retryOnInterrupt([&] { return ::read(fd_.get(), into.data(), into.size()); });
            if (n < 0)
                throwIO(errno, "Cannot read", path_);
            return static_cast<std::size_t>(n);
        }
        if (fill() == 0)
            return 0;
    }
    const std::size_t n = std::min(into.size(), end_ - begin_);
    std::memcpy(into.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return n;
}

// ReplacementFile

namespace {

// Links followed before giving up, as the kernel does for a path.
constexpr int maxLinkHops = 40;

QString reasonText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void throwNotSaved(int error, const std::filesystem::path& target, const QString& reason)
{
    throw IOError(error, QStringLiteral("Cannot save %1: %2").arg(describe(target), reason));
}

[[noreturn]] void throwNotSaved(int error, const std::filesystem::path& target)
{
    throwNotSaved(error, target, reasonText(error));
}

// The file an absolute path's last component leads to through symbolic links, which need not
// exist: a dangling link names the file to make.
std::filesystem::path linkedFile(std::filesystem::path path, const std::filesystem::path& target)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        if (hops == maxLinkHops)
            throwNotSaved(ELOOP, target);
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec)
            throwNotSaved(ec.value(), target);
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
}

} // namespace

namespace {

// The name of the kept copy beside a file (cut so that it stays a valid name).
std::string keptNameBeside(const std::string& name)
{
    return "." + name.substr(0, 200) + ".earlier";
}

// The name of the kept copy of a file in the cache directory, by its identity.
std::string keptNameInCache(dev_t device, ino_t inode)
{
    char text[64];
    std::snprintf(text, sizeof text, "%llx-%llx.earlier", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    return text;
}

// Copies all of from into to, both from their start, inside the kernel where it can;
// the count copied, or -1 with errno set.
std::int64_t copyWhole(int from, int to, std::vector<char>& buffer)
{
    off_t in = 0;
    off_t out = 0;
    for (;;) {
        const ssize_t n = retryOnInterrupt([&] {
            return ::copy_file_range(from, &in, to, &out, std::size_t{1} << 30, 0);
        });
        if (n > 0)
            continue;
        if (n == 0)
            return in;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return -1;
        break;
    }
    // Through memory, where the file systems take no kernel copy.
    for (;;) {
        const ssize_t n = retryOnInterrupt([&] { return ::pread(from, buffer.data(), buffer.size(), in); });
        if (n < 0)
            return -1;
        if (n == 0)
            return in;
        if (const int error = writeAllAt(to, buffer.data(), static_cast<std::size_t>(n), out)) {
            errno = error;
            return -1;
        }
        in += n;
        out += n;
    }
}

// Syncs a file; file systems that cannot (EINVAL) count as synced. 0 or the error.
int syncFile(int fd)
{
    return retryOnInterrupt([&] { return ::fsync(fd); }) != 0 && errno != EINVAL ? errno : 0;
}

} // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& target, Sync sync, Earlier earlier)
    : target_(target), sync_(sync)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
    if (ec)
        fail(ec.value());
    const std::filesystem::path resolved = linkedFile(absolute, target);
    name_ = resolved.filename().native();
    if (name_.empty() || name_ == "." || name_ == "..")
        fail(EISDIR);

    // A kept copy is all there may be of the content before an interrupted write: never
    // written over, nor left behind by a new write.
    if (const std::optional<std::filesystem::path> kept = keptCopyOf(resolved)) {
        if (earlier == Earlier::Refuse)
            throwNotSaved(EEXIST, target_, QStringLiteral("an earlier save of it was interrupted, and the content "
                                                          "from before that save is kept in %1").arg(describe(*kept)));
        restoreKeptCopy(resolved);
        putBack_ = true;
    }

    const std::filesystem::path dir = resolved.parent_path();
    dirPath_ = dir;
    dir_ = UniqueFd(retryOnInterrupt([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir_)
        fail(errno);

    // The rename would also replace a device, a FIFO or a directory by a regular file.
    struct stat existing {};
    const bool exists = ::fstatat(dir_.get(), name_.c_str(), &existing, 0) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            fail(EISDIR);
        if (!S_ISREG(existing.st_mode))
            throwNotSaved(EINVAL, target_, QStringLiteral("Not a regular file"));
        if (::faccessat(dir_.get(), name_.c_str(), W_OK, AT_EACCESS) != 0)
            fail(errno);
    } else if (errno != ENOENT) {
        fail(errno);
    }

    buffer_.resize(fileBufferSize);
    if (!exists) {
        if (const int error = pending_.open(dir_.get(), 0666, name_))
            fail(error);
        return;
    }
    if (existing.st_nlink > 1 || !prepareReplacement(existing))
        prepareInPlace();
}

namespace {

// Errors by which a directory refuses a new file that the user may still write in place.
bool refusedByDirectory(int error)
{
    return error == EACCES || error == EPERM;
}

// Gives the new file the old one's ACL (or mode) and extended attributes, as cp -a does.
bool copyAttributes(const std::filesystem::path& from, int to)
{
    const UniqueFd source(retryOnInterrupt([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
    if (!source) {
        // Unreadable: nothing can be copied, which is all right when there is nothing (the
        // list holds the ACL too).
        const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
        return listed == 0 || (listed < 0 && (errno == ENOTSUP || errno == ENOSYS));
    }
    return ::perm_copy_fd(from.c_str(), source.get(), "the new file", to, nullptr) == 0
        && ::attr_copy_fd(from.c_str(), source.get(), "the new file", to, nullptr, nullptr) == 0;
}

} // namespace

// A new file that is all the old one is; false when one cannot be made.
bool ReplacementFile::prepareReplacement(const struct stat& existing)
{
    // Until the permissions are set, only the owner may open the stand-in.
    if (const int error = pending_.open(dir_.get(), S_IRUSR | S_IWUSR, name_)) {
        if (refusedByDirectory(error))
            return false;
        fail(error);
    }
    struct stat made {};
    if (::fstat(pending_.fd(), &made) != 0)
        fail(errno);
    const bool sameOwner = made.st_uid == existing.st_uid && made.st_gid == existing.st_gid;
    if (!sameOwner && ::fchown(pending_.fd(), existing.st_uid, existing.st_gid) != 0) {
        pending_.discard();
        return false;
    }
    // After the owner: chown clears the set-id bits.
    if (::fchmod(pending_.fd(), existing.st_mode & 07777) != 0)
        fail(errno);  // the pending file removes itself
    if (!copyAttributes(dirPath_ / name_, pending_.fd())) {
        pending_.discard();
        return false;
    }
    return true;
}

std::filesystem::path ReplacementFile::keptCopyDirectory()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/')
        return std::filesystem::path(cache) / "quorvel";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".cache" / "quorvel";
}

// Opens the target for writing in place, and the file of no name that gathers the new content
// meanwhile: beside the target, else in the cache, where the copy of the old content goes too.
void ReplacementFile::prepareInPlace()
{
    targetFd_ = UniqueFd(retryOnInterrupt([&] {
        return ::openat(dir_.get(), name_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }));
    if (!targetFd_)
        fail(errno);
    struct stat st {};
    if (::fstat(targetFd_.get(), &st) != 0)
        fail(errno);
    inPlace_ = true;

    keptDirPath_ = dirPath_;
    keptName_ = keptNameBeside(name_);
    keptDir_ = UniqueFd(::fcntl(dir_.get(), F_DUPFD_CLOEXEC, 0));
    int error = keptDir_ ? staged_.open(keptDir_.get(), S_IRUSR | S_IWUSR, name_) : errno;
    if (refusedByDirectory(error)) {
        const std::filesystem::path cache = keptCopyDirectory();
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
        keptDirPath_ = cache;
        keptName_ = keptNameInCache(st.st_dev, st.st_ino);
        keptDir_ = UniqueFd(retryOnInterrupt([&] { return ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        error = keptDir_ ? staged_.open(keptDir_.get(), S_IRUSR | S_IWUSR, name_) : errno;
    }
    if (error != 0)
        fail(error);
}

ReplacementFile::~ReplacementFile()
{
    if (touched_ && !committed_)
        restore();
    else if (keptMade_ && !touched_)
        ::unlinkat(keptDir_.get(), keptName_.c_str(), 0);
}

int ReplacementFile::restore()
{
    const UniqueFd copy(retryOnInterrupt([&] {
        return ::openat(keptDir_.get(), keptName_.c_str(), O_RDONLY | O_CLOEXEC);
    }));
    if (!copy)
        return errno;
    if (copyWhole(copy.get(), targetFd_.get(), buffer_) < 0)
        return errno;
    if (::ftruncate(targetFd_.get(), oldSize_) != 0)
        return errno;
    if (const int error = syncFile(targetFd_.get()))
        return error;
    touched_ = false;
    if (::unlinkat(keptDir_.get(), keptName_.c_str(), 0) == 0)
        keptMade_ = false;
    return 0;
}

void ReplacementFile::fail(int error)
{
    if (!touched_ || committed_) {
        if (keptMade_ && ::unlinkat(keptDir_.get(), keptName_.c_str(), 0) == 0)
            keptMade_ = false;
        throwNotSaved(error, target_);
    }
    if (restore() == 0)
        throwNotSaved(error, target_);
    // The copy is all that is left of the old content: it stays, where the next open finds it.
    touched_ = false;
    keptMade_ = false;
    throwNotSaved(error, target_, QStringLiteral("%1; the earlier content could not be put back and is kept in %2")
                                      .arg(reasonText(error), describe(keptDirPath_ / keptName_)));
}

void ReplacementFile::writeAll(std::span<const char> data)
{
    const int fd = inPlace_ ? staged_.fd() : pending_.fd();
    if (const int error = platform::writeAll(fd, data.data(), data.size()))
        fail(error);
}

void ReplacementFile::flush()
{
    writeAll(std::span<const char>(buffer_.data(), used_));
    used_ = 0;
}

void ReplacementFile::write(std::span<const char> data)
{
    if (used_ + data.size() > buffer_.size()) {
        flush();
        if (data.size() >= buffer_.size()) {
            writeAll(data);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, data.data(), data.size());
    used_ += data.size();
}

std::size_t ReplacementFile::copyFrom(BufferedReader& source, std::size_t bytes)
{
    if (bytes == 0)
        return 0;
    // What the source has buffered comes first: its descriptor is already past it.
    if (source.begin_ < source.end_) {
        const std::size_t n = std::min(bytes, source.end_ - source.begin_);
        write(std::span<const char>(source.buffer_.data() + source.begin_, n));
        source.begin_ += n;
        return n;
    }
    flush();
    if (const std::size_t hole = skipHole(source.fd_.get(), bytes))
        return hole;
    if (kernelCopy_) {
        const int fd = inPlace_ ? staged_.fd() : pending_.fd();
        const ssize_t n = retryOnInterrupt(
            [&] { return ::copy_file_range(source.fd_.get(), nullptr, fd, nullptr, bytes, 0); });
        if (n > 0)
            return static_cast<std::size_t>(n);
        // Nothing copied: the end of the file, or a file whose size the kernel does not know
        // (as in /proc), or a pair of file systems the call does not serve. Memory copies the
        // rest, and reads tell the end for sure.
        if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
            && errno != EBADF && errno != EPERM && errno != ETXTBSY)
            fail(errno);
        kernelCopy_ = false;
    }
    const std::size_t n = source.read(std::span<char>(buffer_.data(), std::min(bytes, buffer_.size())));
    writeAll(std::span<const char>(buffer_.data(), n));
    return n;
}

std::size_t ReplacementFile::skipHole(int source, std::size_t& bytes)
{
    // A file written in place holds its old bytes where the holes would be: they are written.
    if (!seekHoles_ || inPlace())
        return 0;
    const off_t at = ::lseek(source, 0, SEEK_CUR);
    const off_t data = at < 0 ? -1 : ::lseek(source, at, SEEK_DATA);
    off_t holeEnd = data;
    if (data < 0) {
        // ENXIO: no data past `at`, which is at or past the end, or in a hole up to it. Any
        // other error: the file system does not tell (a failed seek leaves the position).
        if (at < 0 || errno != ENXIO) {
            seekHoles_ = false;
            return 0;
        }
        struct stat st {};
        if (::fstat(source, &st) != 0 || st.st_size <= at)
            return 0;
        holeEnd = st.st_size;
    }
    if (holeEnd == at) {
        // At data: it ends where the next hole starts (the end of the file at the latest).
        const off_t hole = ::lseek(source, at, SEEK_HOLE);
        if (::lseek(source, at, SEEK_SET) != at)
            fail(errno);
        if (hole > at)
            bytes = std::min(bytes, static_cast<std::size_t>(hole - at));
        return 0;
    }
    // Whole: passing over it moves no bytes, however long it is.
    const auto skip = static_cast<std::size_t>(holeEnd - at);
    const off_t to = holeEnd;
    if (::lseek(source, to, SEEK_SET) != to)
        fail(errno);
    const off_t out = ::lseek(pending_.fd(), static_cast<off_t>(skip), SEEK_CUR);
    if (out < 0)
        fail(errno);
    endsInHole_ = true;
    return skip;
}

void ReplacementFile::commit()
{
    if (committed_)
        return;
    flush();
    if (endsInHole_ && !inPlace_) {
        // Passed-over holes at the end leave the file short of its length.
        const off_t length = ::lseek(pending_.fd(), 0, SEEK_CUR);
        if (length < 0 || ::ftruncate(pending_.fd(), length) != 0)
            fail(errno);
    }
    if (inPlace_) {
        commitInPlace();
        return;
    }
    // On disk before it takes the old file's name (EINVAL: the file system cannot sync).
    if (sync_ == Sync::BeforeRename)
        if (const int error = syncFile(pending_.fd()))
            fail(error);
    if (const int error = pending_.commit(name_, PendingFile::Replace::Yes))
        fail(error);
    committed_ = true;
}

// The new content is whole in the staged file. The old one is copied to the kept copy, synced
// and named; only then is the target rewritten, by the kernel from the staged file, so that
// nothing of this process runs between the first byte and the truncation but the copy itself.
void ReplacementFile::commitInPlace()
{
    const off_t length = ::lseek(staged_.fd(), 0, SEEK_CUR);
    if (length < 0)
        fail(errno);
    // A descriptor that reads the staged file, which was opened for writing only.
    UniqueFd staged;
    if (staged_.temporaryName().empty()) {
        char path[48];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", staged_.fd());
        staged = UniqueFd(retryOnInterrupt([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
    } else {
        staged = UniqueFd(retryOnInterrupt([&] {
            return ::openat(keptDir_.get(), staged_.temporaryName().c_str(), O_RDONLY | O_CLOEXEC);
        }));
    }
    if (!staged)
        fail(errno);

    {
        PendingFile kept;
        if (const int error = kept.open(keptDir_.get(), S_IRUSR | S_IWUSR, keptName_))
            fail(error);
        oldSize_ = copyWhole(targetFd_.get(), kept.fd(), buffer_);
        if (oldSize_ < 0)
            fail(errno);
        if (const int error = syncFile(kept.fd()))
            fail(error);
        if (const int error = kept.commit(keptName_, PendingFile::Replace::No))
            fail(error);
        keptMade_ = true;
    }
    if (const int error = syncFile(keptDir_.get()))
        fail(error);

    const auto begin = std::chrono::steady_clock::now();
    touched_ = true;   // also when the new content is empty: the truncation writes
    if (copyWhole(staged.get(), targetFd_.get(), buffer_) < 0 || ::ftruncate(targetFd_.get(), length) != 0)
        fail(errno);
    window_ = std::chrono::steady_clock::now() - begin;
    // On disk before the copy of the old content goes.
    if (const int error = syncFile(targetFd_.get()))
        fail(error);
    if (const int error = targetFd_.close(); error != 0)
        fail(error);
    committed_ = true;
    touched_ = false;
    staged_.discard();
    if (::unlinkat(keptDir_.get(), keptName_.c_str(), 0) == 0)
        keptMade_ = false;
    syncFile(keptDir_.get());
}

std::optional<std::filesystem::path> keptCopyOf(const std::filesystem::path& target)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
    if (ec)
        return std::nullopt;
    std::filesystem::path resolved;
    try {
        resolved = linkedFile(absolute, target);
    } catch (const IOError&) {
        return std::nullopt;
    }
    const auto isFile = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    const std::filesystem::path beside = resolved.parent_path() / keptNameBeside(resolved.filename().native());
    if (isFile(beside))
        return beside;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0)
        return std::nullopt;
    const std::filesystem::path cached = ReplacementFile::keptCopyDirectory() / keptNameInCache(st.st_dev, st.st_ino);
    if (isFile(cached))
        return cached;
    return std::nullopt;
}

void restoreKeptCopy(const std::filesystem::path& target)
{
    const std::optional<std::filesystem::path> kept = keptCopyOf(target);
    if (!kept)
        return;
    const auto failed = [&](int error) {
        throw IOError(error, QStringLiteral("Cannot put back %1: %2").arg(describe(target), reasonText(error)));
    };
    const UniqueFd from(retryOnInterrupt([&] { return ::open(kept->c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!from)
        failed(errno);
    // Through the links, as a save writes; a file removed meanwhile is made again.
    const std::filesystem::path resolved = linkedFile(std::filesystem::absolute(target), target);
    const UniqueFd to(retryOnInterrupt([&] {
        return ::open(resolved.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    }));
    if (!to)
        failed(errno);
    std::vector<char> buffer(fileBufferSize);
    const std::int64_t size = copyWhole(from.get(), to.get(), buffer);
    if (size < 0 || ::ftruncate(to.get(), size) != 0)
        failed(errno);
    if (const int error = syncFile(to.get()))
        failed(error);
    if (::unlink(kept->c_str()) != 0)
        failed(errno);
}

void discardKeptCopy(const std::filesystem::path& target)
{
    const std::optional<std::filesystem::path> kept = keptCopyOf(target);
    if (kept && ::unlink(kept->c_str()) != 0)
        throwIO(errno, "Cannot remove", *kept);
}

} // namespace platform
