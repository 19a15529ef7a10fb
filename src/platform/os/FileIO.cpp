#include "platform/os/FileIO.h"
#include "platform/core/Error.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString describe(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

[[noreturn]] void throwIO(int error, const char* what, const std::filesystem::path& path)
{
    throw IOError(error, QStringLiteral("%1 %2: %3")
                             .arg(QString::fromLatin1(what), describe(path),
                                  QString::fromLocal8Bit(std::strerror(error))));
}

template <typename Call>
auto retryOnInterrupt(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string randomSuffix()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36).toStdString();
}

} // namespace

std::filesystem::path filePath(const QString& name)
{
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

std::optional<FileId> fileId(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::optional<FileId> first = fileId(a);
    return first && first == fileId(b);
}

bool deleteFile(const std::filesystem::path& path)
{
    return ::unlink(path.c_str()) == 0;
}

// UniqueFd

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset()
{
    if (fd_ >= 0)
        ::close(release());
}

int UniqueFd::close()
{
    if (fd_ < 0)
        return 0;
    // Linux frees the descriptor even when close reports an error: never retry it.
    return ::close(release()) == 0 ? 0 : errno;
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
    if (!S_ISREG(st.st_mode))
        throwIO(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "Not a regular file:", path);
    size_ = st.st_size;
    id_ = FileId{st.st_dev, st.st_ino};
    buffer_.resize(fileBufferSize);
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

ReplacementFile::ReplacementFile(const std::filesystem::path& target, Sync sync)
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

    const std::filesystem::path dir = resolved.parent_path();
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
    // Until the permissions are set, only the owner may open an existing target's stand-in.
    const mode_t createMode = exists ? S_IRUSR | S_IWUSR : 0666;
    if (const int error = pending_.open(dir_.get(), createMode, name_))
        fail(error);
    if (exists) {
        // Keeping the owner needs privileges we may lack, and the group may still be ours to
        // give; failing both, the copy is ours.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            const bool kept = ::fchown(pending_.fd(), existing.st_uid, existing.st_gid) == 0
                              || ::fchown(pending_.fd(), static_cast<uid_t>(-1), existing.st_gid) == 0;
            static_cast<void>(kept);
        }
        // After the owner: chown clears the set-id bits.
        if (::fchmod(pending_.fd(), existing.st_mode & 07777) != 0)
            fail(errno);  // the pending file removes itself
    }
}

ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::fail(int error) const
{
    throwNotSaved(error, target_);
}

void ReplacementFile::writeAll(std::span<const char> data)
{
    while (!data.empty()) {
        const ssize_t n = retryOnInterrupt([&] { return ::write(pending_.fd(), data.data(), data.size()); });
        if (n < 0)
            fail(errno);
        if (n == 0)
            fail(ENOSPC);
        data = data.subspan(static_cast<std::size_t>(n));
    }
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

void ReplacementFile::commit()
{
    if (committed_)
        return;
    flush();
    // On disk before it takes the old file's name (EINVAL: the file system cannot sync).
    if (sync_ == Sync::BeforeRename && retryOnInterrupt([&] { return ::fsync(pending_.fd()); }) != 0
        && errno != EINVAL)
        fail(errno);
    if (const int error = pending_.commit(name_, PendingFile::Replace::Yes))
        fail(error);
    committed_ = true;
}

} // namespace platform
