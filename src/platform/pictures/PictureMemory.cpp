#include "platform/pictures/PictureMemory.h"
#include "platform/core/FileNames.h"

#include <QFile>

#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// At least size bytes, released with std::free. Not advised for huge pages: their faults are
// fast where free huge pages abound, but on a machine whose memory is taken up by the page cache
// and other programs each one cost several times its small pages (a 192 MB picture filled in
// 300-570 ms instead of 90-125 ms, all of it in the kernel).
char* allocateLarge(std::size_t size)
{
    return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
}

// The pixels of the last picture given up, kept for the next one: their pages are in memory
// already, and a fresh 72 MB block costs its page faults again (a quarter of a 24 MP JPEG's
// decode). One block at most, from kKeepFrom bytes up to a 24 MP picture's pixels (96 MB), taken
// by a picture that needs at least half of it: what stays allocated after a picture goes is
// bounded by that, whatever was shown.
constexpr std::size_t kKeepFrom = std::size_t{4} << 20;
constexpr std::size_t kKeepUpTo = std::size_t{96} << 20;

struct Block {
    void* pixels = nullptr;
    std::size_t size = 0;
};

std::mutex keptMutex;
Block kept;

Block takePixels(std::size_t size)
{
    if (size >= kKeepFrom && size <= kKeepUpTo) {
        const std::lock_guard lock(keptMutex);
        if (kept.pixels != nullptr && kept.size >= size && kept.size / 2 <= size)
            return std::exchange(kept, {});
    }
    return {allocateLarge(size), size};
}

void givePixels(void* block)
{
    auto* b = static_cast<Block*>(block);
    void* unkept = b->pixels;
    if (b->size >= kKeepFrom && b->size <= kKeepUpTo) {
        const std::lock_guard lock(keptMutex);
        std::swap(unkept, kept.pixels);
        kept.size = b->size;
    }
    std::free(unkept);
    delete b;
}

} // namespace

QImage allocatePicture(int width, int height, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth <= 0)
        return {};
    const qsizetype bytesPerLine = (qsizetype{width} * depth + 31) / 32 * 4;
    const auto size = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    auto* block = new Block(takePixels(size));
    if (block->pixels == nullptr) {
        delete block;
        return {};
    }
    return QImage(static_cast<uchar*>(block->pixels), width, height, bytesPerLine, format, givePixels,
                  block);
}

std::unique_ptr<QFile> openRegularFile(const QString& fileName)
{
    const QByteArray native = encodeFileName(fileName);
    // Only regular files: opening a pipe or a device could wait for ever.
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

void FileBytes::Close::operator()(int* fd) const
{
    ::close(*fd);
    delete fd;
}

std::optional<FileBytes> FileBytes::read(const QString& fileName, qint64 maxBytes)
{
    const std::unique_ptr<QFile> opened = openRegularFile(fileName);
    if (!opened)
        return std::nullopt;
    QFile& file = *opened;
    const qint64 expected = file.size();
    if (expected > maxBytes)
        return std::nullopt;
    FileBytes bytes;
    bytes.data_.reset(allocateLarge(static_cast<std::size_t>(expected)));
    if (!bytes.data_)
        return std::nullopt;
    while (bytes.size_ < expected) {
        const qint64 n = file.read(bytes.data_.get() + bytes.size_, expected - bytes.size_);
        if (n < 0)
            return std::nullopt;
        // The file ended before its expected size; size_ counts only the bytes read.
        if (n == 0)
            break;
        bytes.size_ += n;
    }
    // The QFile closes its own descriptor on return, so a duplicate is kept. If that fails, the
    // bytes stay usable and fd() gives -1.
    const int fd = fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
        bytes.file_.reset(new int(fd));
    return bytes;
}

} // namespace platform
