#include "platform/os/NameList.h"
#include "platform/core/Error.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace platform {
namespace {

bool isAscii(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString decoded(std::string_view name)
{
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

int foldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Negative, zero or positive as a sorts before, with or after b when case is ignored.
int compareIgnoringCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80)
            return decoded(a).compare(decoded(b), Qt::CaseInsensitive);
        if (foldAscii(x) != foldAscii(y))
            return foldAscii(x) - foldAscii(y);
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isKind(int dirFd, const dirent& entry, EntryKind kind)
{
    const unsigned char wanted = kind == EntryKind::RegularFile ? DT_REG : DT_DIR;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return entry.d_type == wanted;
    struct stat info {};
    if (fstatat(dirFd, entry.d_name, &info, 0) != 0)
        return false;
    return kind == EntryKind::RegularFile ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
}

[[noreturn]] void throwReadError(int code, const QString& dir)
{
    throw IOError(code, QStringLiteral("Cannot read directory %1: %2")
                            .arg(dir, QString::fromLocal8Bit(std::strerror(code))));
}

} // namespace

bool lessIgnoringCase(std::string_view a, std::string_view b)
{
    const int order = compareIgnoringCase(a, b);
    return order != 0 ? order < 0 : a < b;
}

std::string_view NameList::at(std::size_t i) const
{
    return std::string_view(chars_.data() + starts_[i]);
}

QString NameList::name(std::size_t i) const
{
    return QFile::decodeName(chars_.data() + starts_[i]);
}

qsizetype NameList::indexOf(const QString& name) const
{
    const QByteArray wanted = QFile::encodeName(name);
    const std::string_view key(wanted.constData(), static_cast<std::size_t>(wanted.size()));
    const auto found = std::lower_bound(starts_.begin(), starts_.end(), key, [this](std::size_t start, std::string_view k) {
        return lessIgnoringCase(std::string_view(chars_.data() + start), k);
    });
    if (found == starts_.end() || std::string_view(chars_.data() + *found) != key)
        return -1;
    return static_cast<qsizetype>(found - starts_.begin());
}

void NameList::add(std::string_view name)
{
    starts_.push_back(chars_.size());
    chars_.append(name);
    chars_.push_back('\0');
}

void NameList::sort()
{
    std::sort(starts_.begin(), starts_.end(), [this](std::size_t a, std::size_t b) {
        return lessIgnoringCase(std::string_view(chars_.data() + a), std::string_view(chars_.data() + b));
    });
}

void NameList::compact()
{
    chars_.shrink_to_fit();
    starts_.shrink_to_fit();
}

NameList readNames(const QString& dir, EntryKind kind, const std::function<bool(const QString&)>& accept)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(QFile::encodeName(dir).constData()), closedir);
    if (!handle)
        throwReadError(errno, dir);
    const int fd = dirfd(handle.get());
    NameList names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(handle.get());
        if (!entry) {
            if (errno != 0)
                throwReadError(errno, dir);
            break;
        }
        const std::string_view name(entry->d_name);
        if (name.empty() || name.front() == '.' || !isKind(fd, *entry, kind))
            continue;
        const bool ascii = isAscii(name);
        if (!ascii || accept) {
            const QString text = decoded(name);
            if (!ascii && QFile::encodeName(text) != QByteArray(name.data(), static_cast<qsizetype>(name.size())))
                continue;
            if (accept && !accept(text))
                continue;
        }
        names.add(name);
    }
    names.sort();
    names.compact();
    return names;
}

} // namespace platform
