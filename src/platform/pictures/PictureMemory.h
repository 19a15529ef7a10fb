#pragma once
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <optional>

namespace platform {

// An image whose pixels are allocated apart from the image, so that the decoders fill them in
// place. A null image when the memory is not there.
QImage allocatePicture(int width, int height, QImage::Format format);

// The regular file named exactly so (its name's bytes, see platform/core/FileNames.h), opened
// for reading; null when it is no regular file or cannot be opened.
std::unique_ptr<QFile> openRegularFile(const QString& fileName);

// The whole content of a file, read into memory.
class FileBytes {
public:
    // Nullopt when the file cannot be opened or read, or is longer than maxBytes.
    static std::optional<FileBytes> read(const QString& fileName, qint64 maxBytes);

    const char* data() const { return data_.get(); }
    qint64 size() const { return size_; }
    // The file the bytes were read from, still open (close-on-exec), so that a decoder
    // process can map it rather than be handed a copy.
    int fd() const { return file_ ? *file_ : -1; }
    // The bytes as a QByteArray that does not copy them; valid while this object lives.
    QByteArray view() const { return QByteArray::fromRawData(data_.get(), size_); }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    struct Close {
        void operator()(int* fd) const;
    };
    std::unique_ptr<char, Free> data_;
    std::unique_ptr<int, Close> file_;
    qint64 size_ = 0;
};

} // namespace platform
