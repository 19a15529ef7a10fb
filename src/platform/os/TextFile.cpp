#include "platform/os/TextFile.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

QString systemMessage(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

[[noreturn]] void throwIO(const QString& what, const QString& path, int code)
{
    throw IOError(code, QStringLiteral("%1 %2: %3").arg(what, path, systemMessage(code)));
}

// Length of the character a UTF-8 lead byte starts; 1 for a byte that starts none.
qsizetype utf8Length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    return 1;
}

// Where the last character of piece starts when it does not end there; -1 when it does.
qsizetype unfinishedTail(QByteArrayView piece)
{
    const qsizetype size = piece.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(piece[size - back]);
        if ((byte & 0xC0) != 0x80)
            return utf8Length(byte) > back ? size - back : -1;
    }
    return -1;
}

} // namespace

InputFile::InputFile(const QString& path) : path_(path)
{
    const QByteArray native = platform::encodeFileName(path);
    fd_ = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        throwIO(QStringLiteral("Cannot open"), path_, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int code = errno;
        ::close(fd_);
        throwIO(QStringLiteral("Cannot open"), path_, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        throw IOError(code, QStringLiteral("Cannot open %1: %2").arg(path_,
            S_ISDIR(st.st_mode) ? systemMessage(code) : QStringLiteral("Not a regular file")));
    }
    size_ = st.st_size;
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qsizetype InputFile::read(char* buffer, qsizetype capacity)
{
    qsizetype filled = 0;
    while (filled < capacity) {
        const ssize_t got = ::read(fd_, buffer + filled, static_cast<size_t>(capacity - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwIO(QStringLiteral("Cannot read"), path_, errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void Utf8Check::add(QByteArrayView piece)
{
    if (!valid_)
        return;
    if (!pending_.isEmpty()) {
        const qsizetype need = utf8Length(static_cast<unsigned char>(pending_[0])) - pending_.size();
        const qsizetype take = std::min(need, piece.size());
        pending_.append(piece.first(take));
        piece = piece.sliced(take);
        if (take < need)
            return;
        check(pending_);
        pending_.clear();
    }
    const qsizetype tail = unfinishedTail(piece);
    if (tail >= 0) {
        pending_ = piece.sliced(tail).toByteArray();
        piece = piece.first(tail);
    }
    check(piece);
}

void Utf8Check::check(QByteArrayView complete)
{
    if (!valid_ || complete.isEmpty())
        return;
    if (!complete.isValidUtf8())
        valid_ = false;
}

} // namespace platform
