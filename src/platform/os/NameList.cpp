/*
 * Reads a directory into sorted name lists that can be searched and filtered. readListing walks
 * the directory once, puts each wanted entry into the list for its kind, then sorts and compacts
 * both lists; readNames picks one of them and filters it on request. A NameList keeps offsets into
 * one block of characters, so sorting rearranges offsets only. Sorting and indexOf have to use the
 * same order, or the binary search misses names.
 */
#include "platform/os/NameList.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace platform {
namespace {

QString decoded(std::string_view name)
{
    return decodeFileName(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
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
        // Folding beyond ASCII works on characters, not bytes, so the whole names are decoded as
        // soon as the deciding byte is not ASCII.
        if (x >= 0x80 || y >= 0x80)
            return decoded(a).compare(decoded(b), Qt::CaseInsensitive);
        // For "File2" and "file10", 'F' and 'f' fold alike and the loop goes on; '2' minus '1'
        // then gives 1, so "File2" sorts after.
        if (foldAscii(x) != foldAscii(y))
            return foldAscii(x) - foldAscii(y);
    }
    // With one name a prefix of the other, the shorter comes first: "read" before "readme".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// compareIgnoringCase for zero-terminated names, without measuring them first.
int compareIgnoringCase(const char* a, const char* b)
{
    // No bound is needed: a zero in just one name differs from the other's byte and returns below,
    // and a zero in both returns 0.
    for (std::size_t i = 0;; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) {
            if (x == 0)
                return 0;
            continue;
        }
        if (x >= 0x80 || y >= 0x80)
            return compareIgnoringCase(std::string_view(a), std::string_view(b));
        if (foldAscii(x) != foldAscii(y))
            return foldAscii(x) - foldAscii(y);  // the end (0) sorts before any letter
    }
}

// The kind of entry, links followed; nullopt for other kinds and entries that vanished.
std::optional<EntryKind> kindOf(int dirFd, const dirent& entry)
{
    unsigned char type = entry.d_type;
    // Only links and entries of unreported type cost a further system call.
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat info {};
        // Flag 0 follows links, so a link to a directory counts as a directory, and a dangling
        // link fails here and is dropped.
        if (fstatat(dirFd, entry.d_name, &info, 0) != 0)
            return std::nullopt;
        type = S_ISREG(info.st_mode) ? DT_REG : (S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN);
    }
    if (type == DT_REG)
        return EntryKind::RegularFile;
    if (type == DT_DIR)
        return EntryKind::Directory;
    return std::nullopt;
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
    // The byte order breaks ties, so only identical names are equivalent: "README" precedes
    // "readme" because 'R' is 82 and 'r' is 114.
    return order != 0 ? order < 0 : a < b;
}

std::string_view NameList::at(std::size_t i) const
{
    // The length comes from the terminating zero. The view points into chars_, so a later add or
    // compact can leave it dangling; i is not checked.
    return std::string_view(chars_.data() + starts_[i]);
}

QString NameList::name(std::size_t i) const
{
    return decodeFileName(chars_.data() + starts_[i]);
}

qsizetype NameList::indexOf(const QString& name) const
{
    const QByteArray wanted = encodeFileName(name);
    const std::string_view key(wanted.constData(), static_cast<std::size_t>(wanted.size()));
    const auto found = std::lower_bound(starts_.begin(), starts_.end(), key, [this](std::size_t start, std::string_view k) {
        return lessIgnoringCase(std::string_view(chars_.data() + start), k);
    });
    // lower_bound gives the first name not below the key, which may be another name, hence the
    // exact comparison.
    if (found == starts_.end() || std::string_view(chars_.data() + *found) != key)
        return -1;
    return static_cast<qsizetype>(found - starts_.begin());
}

void NameList::add(std::string_view name)
{
    // The start is taken before appending. It is an offset because the block may move as it grows.
    starts_.push_back(chars_.size());
    chars_.append(name);
    chars_.push_back('\0');
}

void NameList::sort()
{
    const char* chars = chars_.data();
    std::sort(starts_.begin(), starts_.end(), [chars](std::size_t a, std::size_t b) {
        const int order = compareIgnoringCase(chars + a, chars + b);
        // strcmp compares bytes as unsigned, as string_view does, so this order agrees with
        // lessIgnoringCase.
        return order != 0 ? order < 0 : std::strcmp(chars + a, chars + b) < 0;
    });
}

void NameList::compact()
{
    chars_.shrink_to_fit();
    starts_.shrink_to_fit();
}

DirectoryListing readListing(const QString& dir, Wanted wanted)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(encodeFileName(dir).constData()), closedir);
    if (!handle)
        throwReadError(errno, dir);
    // The descriptor belongs to handle and must not be closed separately.
    const int fd = dirfd(handle.get());
    DirectoryListing listing;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared in every round because kindOf may have set it.
        errno = 0;
        const dirent* entry = readdir(handle.get());
        if (!entry) {
            if (errno != 0)
                throwReadError(errno, dir);
            break;
        }
        const std::string_view name(entry->d_name);
        // This also drops "." and "..".
        if (name.empty() || name.front() == '.')
            continue;
        const std::optional<EntryKind> kind = kindOf(fd, *entry);
        if (kind == EntryKind::RegularFile && wanted != Wanted::Directories)
            listing.files.add(name);
        else if (kind == EntryKind::Directory && wanted != Wanted::Files)
            listing.directories.add(name);
    }
    for (NameList* names : {&listing.files, &listing.directories}) {
        names->sort();
        names->compact();
    }
    return listing;
}

NameList readNames(const QString& dir, EntryKind kind, const std::function<bool(const QString&)>& accept)
{
    DirectoryListing listing = readListing(dir, kind == EntryKind::RegularFile ? Wanted::Files : Wanted::Directories);
    NameList& names = kind == EntryKind::RegularFile ? listing.files : listing.directories;
    // names refers into the local listing, so without the move the whole list would be copied.
    return accept ? names.filtered(accept) : std::move(names);
}

NameList NameList::filtered(const std::function<bool(const QString&)>& accept) const
{
    return filteredBytes([&accept](std::string_view name) { return accept(decoded(name)); });
}

NameList NameList::filteredBytes(const std::function<bool(std::string_view)>& accept) const
{
    // Names are added in this list's order, so filtering a sorted list gives a sorted one and no
    // new sort is needed.
    NameList kept;
    for (std::size_t i = 0; i < size(); ++i) {
        const std::string_view name = at(i);
        if (accept(name))
            kept.add(name);
    }
    kept.compact();
    return kept;
}

} // namespace platform
