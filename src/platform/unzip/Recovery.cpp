#include "platform/unzip/Recovery.h"
#include "platform/unzip/EntryNames.h"
#include "platform/unzip/UnzipLib.h"
#include "platform/unzip/ZipLibrary.h"

#include "platform/files/SystemCalls.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::unzip {

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

std::uint64_t le64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

bool readAt(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = retryOnInterrupt(
            [&] { return ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done)); });
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

namespace {

// The local header offset of a directory entry, from its zip64 field when it says so.
std::uint64_t localOffset(const unsigned char* header, std::size_t nameLength, std::size_t extraLength)
{
    std::uint64_t offset = le32(header + 42);
    if (offset != 0xFFFFFFFFu)
        return offset;
    const unsigned char* extra = header + 46 + nameLength;
    for (std::size_t at = 0; at + 4 <= extraLength;) {
        const std::size_t size = le16(extra + at + 2);
        if (le16(extra + at) == 0x0001) {
            // The zip64 field holds, in this order, those of size, compressed size and offset
            // that are too large for their places.
            const std::size_t skip = (le32(header + 24) == 0xFFFFFFFFu ? 8u : 0u) + (le32(header + 20) == 0xFFFFFFFFu ? 8u : 0u);
            if (skip + 8 <= size && at + 4 + size <= extraLength)
                return le64(extra + at + 4 + skip);
            break;
        }
        at += 4 + size;
    }
    return offset;
}

// Makes the extra fields in extra[0, length) read as whole fields, as the zip library wants
// them: a field whose size runs past the end is cut to what is there, and bytes too few for a
// field (padding) join the field before them, or become a field of their own. The byte
// changes go to patches, at, the area's place in the archive. True when any were needed.
bool wellFormedExtra(const unsigned char* extra, std::size_t length, std::uint64_t at,
                     std::vector<std::pair<std::uint64_t, unsigned char>>& patches)
{
    const auto patch16 = [&](std::size_t offset, std::size_t value) {
        patches.emplace_back(at + offset, static_cast<unsigned char>(value & 0xFF));
        patches.emplace_back(at + offset + 1, static_cast<unsigned char>((value >> 8) & 0xFF));
    };
    std::optional<std::size_t> previous;  // where the last whole field begins
    for (std::size_t p = 0; p < length;) {
        const std::size_t left = length - p;
        if (left < 4) {
            if (!previous)
                return false;  // nowhere to put them
            patch16(*previous + 2, le16(extra + *previous + 2) + left);
            return true;
        }
        const std::size_t size = le16(extra + p + 2);
        if (4 + size > left) {
            patch16(p + 2, left - 4);
            return true;
        }
        previous = p;
        p += 4 + size;
    }
    return false;
}

constexpr std::size_t endRecord = 22;

// In tail, the file's last bytes, the last end record whose comment fits the file; failing
// that, the last one at all, its comment length taken from the file (unzip reads such an
// archive with a warning).
std::optional<std::size_t> findEndRecord(const std::vector<unsigned char>& tail, bool& commentFits)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = tail.size() - endRecord + 1; i-- > 0;) {
            if (std::memcmp(&tail[i], "PK\x05\x06", 4) == 0
                && (pass == 1 || i + endRecord + le16(&tail[i + 20]) <= tail.size())) {
                commentFits = pass == 0;
                return i;
            }
        }
    }
    return std::nullopt;
}

// Where the central directory lies and how long it is, by the end record at endAt (and its
// zip64 record, when a locator stands before it); sets the repairs' prefix. False when the
// records point outside the file.
struct DirectoryPlace {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    bool zip64 = false;
};

bool locateDirectory(int fd, const unsigned char* endBytes, std::uint64_t endAt, Repairs& repairs,
                     DirectoryPlace& place)
{
    place.size = le32(endBytes + 12);
    std::uint64_t offset = le32(endBytes + 16);
    // Zip64: a locator before the end record says where its own end record was meant to be.
    constexpr std::size_t locatorSize = 20;
    constexpr std::size_t end64Size = 56;
    std::vector<unsigned char> record;
    place.zip64 = endAt >= locatorSize + end64Size && readAt(fd, endAt - locatorSize, locatorSize, record)
        && std::memcmp(record.data(), "PK\x06\x07", 4) == 0;
    if (!place.zip64) {
        if (place.size > endAt || offset > endAt - place.size)
            return false;
        place.at = endAt - place.size;
        repairs.prefix = place.at - offset;
        return true;
    }
    const std::uint64_t meant = le64(&record[8]);
    const std::uint64_t end64At = endAt - locatorSize - end64Size;
    if (!readAt(fd, end64At, end64Size, record) || std::memcmp(record.data(), "PK\x06\x06", 4) != 0 || meant > end64At)
        return false;
    repairs.prefix = end64At - meant;
    place.size = le64(&record[40]);
    offset = le64(&record[48]);
    place.at = offset + repairs.prefix;
    return place.at <= end64At && place.size <= end64At - place.at;
}

// Mends the extra fields of the local header at localAt as its directory entry's were mended.
void mendLocalExtra(int fd, std::uint64_t localAt, Repairs& repairs)
{
    std::vector<unsigned char> local;
    if (!readAt(fd, localAt, 30, local) || std::memcmp(local.data(), "PK\x03\x04", 4) != 0)
        return;
    const std::size_t localExtra = le16(&local[28]);
    const std::uint64_t localExtraAt = localAt + 30 + le16(&local[26]);
    std::vector<unsigned char> extra;
    if (readAt(fd, localExtraAt, localExtra, extra))
        wellFormedExtra(extra.data(), localExtra, localExtraAt - repairs.prefix, repairs.patches);
}

// Adds what was found wrong to what the user is told.
void noteDamage(Repairs& repairs, const std::string& what)
{
    repairs.damage += (repairs.damage.empty() ? "" : "; ") + what;
}

// The length of the comment of the directory entry at at, whose fixed part, name and extra
// fields take fixedLength bytes: the stored one when the next entry (or the directory's end)
// follows it, else the shortest that makes one follow. Nothing when none does.
std::optional<std::size_t> commentLength(const std::vector<unsigned char>& directory, std::size_t at,
                                         std::size_t fixedLength, std::size_t stored)
{
    const auto followed = [&](std::size_t length) {
        const std::size_t next = at + fixedLength + length;
        return next == directory.size()
            || (next + 4 <= directory.size() && std::memcmp(&directory[next], "PK\x01\x02", 4) == 0);
    };
    if (followed(stored))
        return stored;
    for (std::size_t length = 0; length <= 0xFFFF && at + fixedLength + length <= directory.size(); ++length)
        if (followed(length))
            return length;
    return std::nullopt;
}

// Notes what each directory entry needs: a UTF-8 flag to clear, a comment length to mend, where a NUL ends its name,
// its local header's place, and extra fields to mend. True when any extra field was damaged.
bool scanDirectory(int fd, const std::vector<unsigned char>& directory, std::uint64_t directoryAt, Repairs& repairs)
{
    constexpr std::size_t headerSize = 46;
    constexpr unsigned utf8Flag = 0x0800;
    bool extraDamaged = false;
    for (std::size_t at = 0; at + headerSize <= directory.size();) {
        const unsigned char* header = &directory[at];
        if (std::memcmp(header, "PK\x01\x02", 4) != 0)
            break;
        const std::size_t nameLength = le16(header + 28);
        const std::size_t fixedLength = headerSize + nameLength + le16(header + 30);
        const std::size_t storedComment = le16(header + 32);
        const std::optional<std::size_t> comment = commentLength(directory, at, fixedLength, storedComment);
        if (!comment || at + fixedLength > directory.size())
            break;
        const std::size_t length = fixedLength + *comment;
        const std::string_view name(reinterpret_cast<const char*>(header + headerSize), nameLength);
        if (*comment != storedComment) {
            const std::uint64_t lengthAt = directoryAt - repairs.prefix + at + 32;
            repairs.patches.emplace_back(lengthAt, static_cast<unsigned char>(*comment & 0xFF));
            repairs.patches.emplace_back(lengthAt + 1, static_cast<unsigned char>(*comment >> 8));
            noteDamage(repairs, shownName(isUtf8(name) ? std::string(name) : validUtf8(name)) + "'s file comment is "
                                    + std::to_string(*comment) + " bytes long, not the " + std::to_string(storedComment)
                                    + " its directory entry gives");
        }
        const bool raw = (le16(header + 8) & utf8Flag) && !isUtf8(name);
        if (raw)
            repairs.patches.emplace_back(directoryAt - repairs.prefix + at + 9,
                                         static_cast<unsigned char>(header[9] & ~(utf8Flag >> 8)));
        repairs.rawUtf8.push_back(raw);
        repairs.nulAt.push_back(name.find('\0'));
        repairs.localAt.push_back(localOffset(header, nameLength, le16(header + 30)) + repairs.prefix);
        repairs.nameLength.push_back(static_cast<std::uint16_t>(nameLength));
        const std::size_t extraLength = le16(header + 30);
        const std::uint64_t extraAt = directoryAt - repairs.prefix + at + headerSize + nameLength;
        if (wellFormedExtra(header + headerSize + nameLength, extraLength, extraAt, repairs.patches)) {
            // Its local header's extra fields likely went the same way.
            mendLocalExtra(fd, repairs.localAt.back(), repairs);
            extraDamaged = true;
        }
        at += length;
    }
    return extraDamaged;
}

// Gives the end record's counts and comment length as they are: they do not matter for the
// data. tailBytes: from the end record to the end of the file.
void mendEndRecord(const unsigned char* endBytes, std::size_t tailBytes, std::uint64_t endAt, bool zip64,
                   bool commentFits, Repairs& repairs)
{
    const auto patch16 = [&](std::uint64_t at, std::uint16_t value) {
        repairs.patches.emplace_back(at - repairs.prefix, static_cast<unsigned char>(value & 0xFF));
        repairs.patches.emplace_back(at - repairs.prefix + 1, static_cast<unsigned char>(value >> 8));
    };
    const auto note = [&](const std::string& what) { noteDamage(repairs, what); };
    const std::size_t found = repairs.rawUtf8.size();
    if (!zip64 && found <= 0xFFFF && (le16(endBytes + 8) != found || le16(endBytes + 10) != found)) {
        note("the end record's entry count is " + std::to_string(le16(endBytes + 10)) + ", the directory holds "
             + std::to_string(found));
        patch16(endAt + 8, static_cast<std::uint16_t>(found));
        patch16(endAt + 10, static_cast<std::uint16_t>(found));
    }
    if (!commentFits) {
        const auto actual = static_cast<std::uint16_t>(tailBytes - endRecord);
        note("the archive comment is " + std::to_string(actual) + " bytes long, not the "
             + std::to_string(le16(endBytes + 20)) + " its length gives");
        patch16(endAt + 20, actual);
    }
}

} // namespace

// always: the repairs even when none are needed, for the names' NULs.
std::optional<Repairs> findRepairs(int fd, std::uint64_t fileSize, bool always)
{
    constexpr std::size_t longestComment = 0xFFFF;
    if (fileSize < endRecord)
        return std::nullopt;
    const std::uint64_t tailStart = fileSize > endRecord + longestComment ? fileSize - endRecord - longestComment : 0;
    std::vector<unsigned char> tail;
    if (!readAt(fd, tailStart, static_cast<std::size_t>(fileSize - tailStart), tail))
        return std::nullopt;
    bool commentFits = true;
    const std::optional<std::size_t> end = findEndRecord(tail, commentFits);
    if (!end)
        return std::nullopt;
    const std::uint64_t endAt = tailStart + *end;
    Repairs repairs;
    DirectoryPlace place;
    if (!locateDirectory(fd, &tail[*end], endAt, repairs, place))
        return std::nullopt;
    std::vector<unsigned char> directory;
    if (!readAt(fd, place.at, static_cast<std::size_t>(place.size), directory))
        return std::nullopt;
    if (scanDirectory(fd, directory, place.at, repairs))
        noteDamage(repairs, "extra fields padded or of a wrong length");
    mendEndRecord(&tail[*end], tail.size() - *end, endAt, place.zip64, commentFits, repairs);
    if (!always && repairs.prefix == 0 && repairs.patches.empty())
        return std::nullopt;
    std::stable_sort(repairs.patches.begin(), repairs.patches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return repairs;
}

namespace {

// Reads a file forward in large blocks, finding where a signature next begins.
class SignatureScan {
public:
    SignatureScan(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    // Where the 4-byte sig next begins at or after from; nothing when it does not.
    std::optional<std::uint64_t> next(std::uint64_t from, const char* sig)
    {
        constexpr std::size_t block = 1 << 20;
        while (from + 4 <= fileSize_) {
            if (from < start_ || from + 4 > start_ + bytes_.size()) {
                const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block, fileSize_ - from));
                if (!readAt(fd_, from, length, bytes_))
                    return std::nullopt;
                start_ = from;
            }
            for (std::size_t i = static_cast<std::size_t>(from - start_); i + 4 <= bytes_.size(); ++i)
                if (std::memcmp(&bytes_[i], sig, 4) == 0)
                    return start_ + i;
            if (start_ + bytes_.size() >= fileSize_)
                break;
            from = start_ + bytes_.size() - 3;
        }
        return std::nullopt;
    }

private:
    int fd_;
    std::uint64_t fileSize_;
    std::uint64_t start_ = 0;
    std::vector<unsigned char> bytes_;
};

// A central directory and end record made from the entries' local headers, for an archive
// whose own directory cannot be found or read, as bsdtar reads it. An entry whose local header
// does not give its sizes (they follow the data) or whose data runs past the end of the file
// is left out; what is listed is read, and checked, by its local header.
std::optional<Repairs> fromLocalHeaders(int fd, std::uint64_t fileSize)
{
    if (fileSize > 0xFFFFFFFFu)
        return std::nullopt;
    Repairs repairs;
    std::vector<unsigned char>& directory = repairs.appended;
    std::size_t count = 0;
    const auto put16 = [&](std::size_t value) {
        directory.push_back(static_cast<unsigned char>(value & 0xFF));
        directory.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    };
    const auto put32 = [&](std::uint64_t value) {
        put16(static_cast<std::size_t>(value & 0xFFFF));
        put16(static_cast<std::size_t>((value >> 16) & 0xFFFF));
    };
    std::vector<unsigned char> header;
    SignatureScan scan(fd, fileSize);
    for (std::optional<std::uint64_t> at = scan.next(0, "PK\x03\x04"); at;) {
        std::uint64_t next = *at + 4;
        if (*at + 30 <= fileSize && readAt(fd, *at, 30, header)) {
            const std::size_t nameLength = le16(&header[26]);
            const std::size_t extraLength = le16(&header[28]);
            const std::uint64_t dataAt = *at + 30 + nameLength + extraLength;
            const std::uint32_t compressed = le32(&header[18]);
            std::vector<unsigned char> names;
            const bool sized = (le16(&header[6]) & 0x08) == 0 && compressed != 0xFFFFFFFFu && le32(&header[22]) != 0xFFFFFFFFu;
            if (sized && nameLength > 0 && dataAt + compressed <= fileSize && count < 0xFFFF
                && readAt(fd, *at + 30, nameLength + extraLength, names)) {
                std::vector<std::pair<std::uint64_t, unsigned char>> unused;
                const bool extraWhole = !wellFormedExtra(names.data() + nameLength, extraLength, 0, unused);
                put32(0x02014b50);
                put16(20);  // made by MS-DOS: backslashes separate, as is safest to assume
                directory.insert(directory.end(), header.begin() + 4, header.begin() + 26);
                put16(nameLength);
                put16(extraWhole ? extraLength : 0);
                put16(0);  // comment
                put16(0);  // disk
                put16(0);  // internal attributes
                put32(0);  // external attributes
                put32(*at);
                directory.insert(directory.end(), names.begin(), names.begin() + static_cast<std::ptrdiff_t>(nameLength));
                if (extraWhole)
                    directory.insert(directory.end(), names.begin() + static_cast<std::ptrdiff_t>(nameLength), names.end());
                ++count;
                next = dataAt + compressed;
            }
        }
        at = scan.next(next, "PK\x03\x04");
    }
    if (count == 0)
        return std::nullopt;
    const std::size_t directorySize = directory.size();
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(count);
    put16(count);
    put32(directorySize);
    put32(fileSize);
    put16(0);
    repairs.damage = "its central directory cannot be read, so its local headers were used";
    return repairs;
}

// The archive as the zip library reads it: the file after its prefix, with the repairs'
// bytes changed.
class RepairedSource {
public:
    RepairedSource(Fd fd, std::uint64_t size, Repairs repairs)
        : fd_(std::move(fd)), fileSize_(size - repairs.prefix), size_(fileSize_ + repairs.appended.size()),
          prefix_(repairs.prefix), patches_(std::move(repairs.patches)), appended_(std::move(repairs.appended))
    {
        libzip().zip_error_init(&error_);
    }
    ~RepairedSource() { libzip().zip_error_fini(&error_); }
    RepairedSource(const RepairedSource&) = delete;
    RepairedSource& operator=(const RepairedSource&) = delete;

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<RepairedSource*>(self)->handle(data, length, command);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN: position_ = 0; return 0;
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_READ: return read(static_cast<unsigned char*>(data), length);
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            libzip().zip_stat_init(stat);
            stat->size = size_;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return libzip().zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE: delete this; return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = libzip().zip_source_seek_compute_offset(position_, size_, data, length, &error_);
            if (to < 0)
                return -1;
            position_ = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(position_);
        case ZIP_SOURCE_SUPPORTS:
            return libzip().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default: libzip().zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    zip_int64_t read(unsigned char* out, zip_uint64_t length)
    {
        if (position_ >= fileSize_) {
            // The directory made after the file.
            const std::uint64_t from = std::min<std::uint64_t>(position_ - fileSize_, appended_.size());
            const std::uint64_t wanted = std::min<std::uint64_t>(length, appended_.size() - from);
            if (wanted > 0)
                std::memcpy(out, appended_.data() + from, static_cast<std::size_t>(wanted));
            position_ += wanted;
            return static_cast<zip_int64_t>(wanted);
        }
        const std::uint64_t wanted = std::min<std::uint64_t>(length, fileSize_ - position_);
        const ssize_t got = retryOnInterrupt([&] {
            return ::pread(fd_.get(), out, static_cast<std::size_t>(wanted), static_cast<off_t>(prefix_ + position_));
        });
        if (got < 0) {
            libzip().zip_error_set(&error_, ZIP_ER_READ, errno);
            return -1;
        }
        const std::uint64_t from = position_;
        const std::uint64_t to = from + static_cast<std::uint64_t>(got);
        auto patch = std::lower_bound(patches_.begin(), patches_.end(), std::make_pair(from, static_cast<unsigned char>(0)));
        for (; patch != patches_.end() && patch->first < to; ++patch)
            out[patch->first - from] = patch->second;
        position_ = to;
        return got;
    }

    Fd fd_;
    std::uint64_t fileSize_;  // of the file after its prefix
    std::uint64_t size_;      // with the directory made after it
    std::uint64_t prefix_;
    std::vector<std::pair<std::uint64_t, unsigned char>> patches_;
    std::vector<unsigned char> appended_;
    std::uint64_t position_ = 0;
    zip_error_t error_;
};

// Opens the file through a source that applies repairs; nothing when the zip library still
// refuses it.
zip_t* openWith(Fd fd, std::uint64_t size, Repairs repairs, int& zipError)
{
    zip_error_t error;
    libzip().zip_error_init(&error);
    auto* state = new RepairedSource(std::move(fd), size, std::move(repairs));
    zip_source_t* source = libzip().zip_source_function_create(RepairedSource::callback, state, &error);
    if (!source) {
        delete state;
        libzip().zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = libzip().zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zipError = libzip().zip_error_code_zip(&error);
        libzip().zip_source_free(source);  // frees the state too
    }
    libzip().zip_error_fini(&error);
    return archive;
}

} // namespace

// Opens the archive at path with its repairs, as Info-ZIP's unzip would read it; failing
// that, by its local headers, as bsdtar would.
zip_t* openRepaired(const std::string& path, int& zipError, Repairs& found)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return nullptr;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    for (int way = 0; way < 2; ++way) {
        std::optional<Repairs> repairs = way == 0 ? findRepairs(fd.get(), size) : fromLocalHeaders(fd.get(), size);
        if (!repairs)
            continue;
        Fd own(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!own)
            return nullptr;
        Repairs kept;
        kept.prefix = repairs->prefix;
        kept.rawUtf8 = repairs->rawUtf8;
        kept.nulAt = repairs->nulAt;
        kept.damage = repairs->damage;
        if (zip_t* archive = openWith(std::move(own), size, std::move(*repairs), zipError)) {
            found = std::move(kept);
            return archive;
        }
    }
    return nullptr;
}

std::optional<LocalHeader> readLocalHeader(const std::string& path, zip_uint64_t index, Fd& fd)
{
    fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return std::nullopt;
    LocalHeader local;
    local.fileSize = static_cast<std::uint64_t>(info.st_size);
    const std::optional<Repairs> scan = findRepairs(fd.get(), local.fileSize, true);
    if (!scan || index >= scan->localAt.size())
        return std::nullopt;
    local.at = scan->localAt[index];
    local.directoryNameLength = scan->nameLength[index];
    constexpr std::size_t headerSize = 30;
    std::vector<unsigned char> header;
    if (local.at + headerSize > local.fileSize || !readAt(fd.get(), local.at, headerSize, header)
        || std::memcmp(header.data(), "PK\x03\x04", 4) != 0)
        return local;
    local.found = true;
    local.flags = le16(&header[6]);
    local.method = le16(&header[8]);
    local.crc = le32(&header[14]);
    local.nameLength = le16(&header[26]);
    local.dataAt = local.at + headerSize + local.nameLength + le16(&header[28]);
    return local;
}

// Decodes size bytes of stored (method 0) or deflated (method 8) data at offset of fd into
// out (or outText; neither when out is -1), keeping their CRC. False when the data is not
// what the method makes.
bool decodeAs(int method, int fd, std::uint64_t offset, std::uint64_t size, int out, std::string* outText,
              std::size_t outLimit, uLong& crc, int& writeError, UnzipQuestions* questions)
{
    constexpr std::size_t inputChunk = 1 << 20;
    std::vector<unsigned char> got;
    std::vector<unsigned char> output(1 << 20);
    z_stream stream {};
    if (method == 8 && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    struct End {
        z_stream& stream;
        bool inflating;
        ~End()
        {
            if (inflating)
                inflateEnd(&stream);
        }
    } end{stream, method == 8};
    crc = ::crc32(0L, Z_NULL, 0);
    const auto emit = [&](const unsigned char* data, std::size_t length) {
        crc = ::crc32(crc, data, static_cast<uInt>(length));
        if (outText) {
            if (outText->size() + length > outLimit)
                return false;
            outText->append(reinterpret_cast<const char*>(data), length);
            return true;
        }
        if (out < 0)
            return true;  // the CRC alone
        writeError = writeAll(out, reinterpret_cast<const char*>(data), length);
        return writeError == 0;
    };
    bool ended = method == 0;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(inputChunk, size - done));
        if (!readAt(fd, offset + done, chunk, got))
            return false;
        done += chunk;
        if (questions)
            questions->working();
        if (method == 0) {
            if (!emit(got.data(), chunk))
                return false;
            continue;
        }
        stream.next_in = got.data();
        stream.avail_in = static_cast<uInt>(chunk);
        while (stream.avail_in > 0 && !ended) {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return false;
            if (!emit(output.data(), output.size() - stream.avail_out))
                return false;
            ended = result == Z_STREAM_END;
        }
        if (ended)
            break;
    }
    return ended;
}

} // namespace platform::unzip
