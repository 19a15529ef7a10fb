#include "platform/unzip/UnzipLib.h"

#include "platform/files/FileIdentity.h"
#include "platform/files/PendingFile.h"
#include "platform/files/RenameNoReplace.h"
#include "platform/files/SystemCalls.h"
#include "platform/files/TemporaryName.h"
#include "platform/files/UniqueFd.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {
namespace {

using namespace unzip;

// ---- Names ----------------------------------------------------------------------------

// Where an entry lands below the extraction directory.
struct EntryPath {
    std::vector<std::string> parts;
    bool directory = false;  // the name ends with a separator
    bool altered = false;    // unsafe parts were dropped
};

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// A name part with its control characters dropped, as Info-ZIP's unzip writes it.
std::string withoutControls(std::string_view part)
{
    std::string result;
    result.reserve(part.size());
    for (const char c : part)
        if (!isControl(static_cast<unsigned char>(c)))
            result += c;
    return result;
}

// The name as a listing shows it: control characters as ^X ("^J" for a newline, "^?" for DEL).
std::string shownName(std::string_view name)
{
    if (std::none_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }))
        return std::string(name);
    std::string result;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (isControl(byte)) {
            result += '^';
            result += byte == 0x7F ? '?' : static_cast<char>(byte + '@');
        } else {
            result += c;
        }
    }
    return result;
}

// Length of the well-formed UTF-8 sequence at the start of text; 0 when there is none.
std::size_t utf8Sequence(std::string_view text)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
}

bool isUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = utf8Sequence(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// text as UTF-8, each byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 8);
    while (!text.empty()) {
        const std::size_t length = utf8Sequence(text);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            result.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return result;
}

// The entry's name made safe: backslashes are separators when backslashSeparates (names
// stored by DOS and Windows), a leading drive letter and root are dropped, and so are empty,
// "." and ".." components.
EntryPath safePath(std::string_view stored, bool backslashSeparates)
{
    EntryPath result;
    std::string name(stored);
    if (backslashSeparates)
        std::replace(name.begin(), name.end(), '\\', '/');
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') {
        name.erase(0, 2);
        result.altered = true;
    }
    if (!name.empty() && name.front() == '/')
        result.altered = true;
    result.directory = !name.empty() && name.back() == '/';
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = withoutControls(std::string_view(name).substr(start, end - start));
        if (part == "..")
            result.altered = true;
        else if (!part.empty() && part != ".")
            result.parts.push_back(std::move(part));
        start = end + 1;
    }
    return result;
}

// A link target that can only lead further down from the link's own directory.
bool downwardLink(std::string_view target)
{
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos)
            end = target.size();
        if (target.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// ---- Files ----------------------------------------------------------------------------

using Fd = platform::UniqueFd;

// The code for output that could not be made or written.
int outputCode(int error)
{
    return error == ENOMEM ? OutOfMemory : DiskFull;
}

mode_t processUmask()
{
    static const mode_t mask = [] {
        const mode_t current = ::umask(022);
        ::umask(current);
        return current;
    }();
    return mask;
}

// Opens the directory part below dir without following a link, making it when missing.
// created tells whether this call made it.
int openSubdirectory(int dir, const std::string& part, Fd& out, bool& created)
{
    created = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            out = Fd(fd);
            return 0;
        }
        if (errno != ENOENT)
            return errno;
        if (::mkdirat(dir, part.c_str(), 0777) == 0)
            created = true;
        else if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// A link made under a temporary name in the entry's directory; removed again unless it was
// placed under its final name. (A file is a PendingFile: it has no name until it is whole.)
class TempLink {
public:
    explicit TempLink(int dir) : dir_(dir) {}
    ~TempLink()
    {
        if (!name_.empty() && !placed_)
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    TempLink(const TempLink&) = delete;
    TempLink& operator=(const TempLink&) = delete;

    int create(const std::string& target)
    {
        return createWith([&](const char* name) { return ::symlinkat(target.c_str(), dir_, name) == 0; });
    }

    const std::string& name() const { return name_; }

    // Renames into place: over an existing entry only when replace is set.
    int place(const std::string& finalName, bool replace)
    {
        const int error = replace ? (::renameat(dir_, name_.c_str(), dir_, finalName.c_str()) == 0 ? 0 : errno)
                                  : renameNoReplace(dir_, name_, finalName);
        if (error == 0)
            placed_ = true;
        return error;
    }

private:
    template <typename Make>
    int createWith(Make make)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporaryFileName("quorvel");
            if (make(name.c_str())) {
                name_ = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int dir_;
    std::string name_;
    bool placed_ = false;
};

// ---- What a call reports --------------------------------------------------------------

struct KeptArchive;
struct RunState;
struct EntryInfo;
struct Copied;
struct ZipFileClose;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;
enum class Placing;

} // namespace

// What one archive object holds between calls: the archive kept open and the run in force.
struct UnzipArchive::State {
    std::unique_ptr<KeptArchive> kept;
    std::unique_ptr<RunState> run;
    std::vector<char> buffer;  // the copy buffer, made at the first copy

    State();
    ~State();
};

namespace {

// One call on an archive object: what it reports, the entry it is about and where it writes.
class Call {
public:
    Call(UnzipArchive::State& state, UnzipReport& report, std::string entry, std::string directory);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    int fail(int code, const std::string& what);
    int systemFailure(int error, const std::string& what, const char* why = nullptr);
    int openFailure(int zipError, int systemError);
    int openArchive(const std::string& path, KeptArchive*& result);
    int enterTarget();
    int extractEntry(KeptArchive& kept, zip_uint64_t index, UnzipQuestions& questions);
    int shiftedCode(const KeptArchive& archive, int code);
    void setEntry(std::string entry) { entry_ = std::move(entry); }

private:
    bool checkedInRun(const std::string& path) const;
    void noteChecked(const std::string& path);
    int decidePlacing(int dir, const std::string& name, const std::string& shownPath, UnzipQuestions& questions,
                      Placing& placing);
    int readFailure(zip_error_t* error, bool traditional);
    std::optional<std::string> currentDirectory() const;
    int checkLength(const EntryInfo& entry, const std::optional<std::string>& base);
    int refusedPassword();
    int openData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, ZipFile& file);
    bool passwordWasWrong();
    bool authenticAesData(zip_t* zip, const EntryInfo& entry);
    std::vector<char>& copyBuffer();
    int copyData(zip_t* zip, zip_file_t* file, const EntryInfo& entry, int fd, std::string* out, std::size_t outLimit,
                 const std::string& shown, UnzipQuestions& questions, Copied& copied);
    void forgetReason();
    int reconcile(const EntryInfo& entry, int code, const Copied& copied, int out, std::string* outText,
                  std::size_t outLimit, const std::string& shown, std::string& disagreement);
    int openParents(const EntryInfo& entry, std::size_t count, const std::string& base, UniqueFd& dir,
                    bool& createdLast);
    int parentDirectory(const EntryInfo& entry, const std::string& base, int& dir);
    int extractDirectory(const EntryInfo& entry);
    template <typename Place>
    int placeEntry(Place place, int dir, const std::string& name, const std::string& shown, Placing& placing,
                   UnzipQuestions& questions);
    int copyLargeEntry(const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                       const std::string& shown, bool& done);
    int writeData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                  std::string& linkTarget, const std::string& shown, std::string& disagreement);
    int extractFile(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions);

    UnzipArchive::State& state_;
    RunState& run_;
    UnzipReport& report_;
    std::string entry_;      // the name as listed
    std::string directory_;  // the extraction directory; empty: the current one
    int directoryFd_ = AT_FDCWD;
};

// Returns code, keeping what happened as the call's reason unless one is kept already.
int Call::fail(int code, const std::string& what)
{
    if (report_.reason.empty())
        report_.reason = entry_.empty() ? what : entry_ + ": " + what;
    return code;
}

// A file system failure: Info-ZIP's code for output that could not be made or written, and
// the system's own words for why.
int Call::systemFailure(int error, const std::string& what, const char* why)
{
    if (report_.reason.empty())
        report_.systemError = error;
    return fail(outputCode(error), what + ": " + (why ? why : std::strerror(error)));
}

// ---- The archive kept open ------------------------------------------------------------

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct KeptArchive {
    std::string path;
    FileIdentity identity;
    std::unique_ptr<zip_t, ZipDiscard> zip;
    bool shifted = false;                         // data before the archive: results warn
    std::vector<bool> rawUtf8;                    // by entry: the name claims UTF-8 and is not
    std::vector<std::size_t> nulAt;               // by entry: where a NUL ends its name, or npos
    std::string damage;                           // the end record was damaged: how
    std::vector<std::string> texts;               // by entry: its listing text, one per entry
    std::unordered_map<std::string_view, zip_uint64_t> byText;
    bool indexed = false;
};

constexpr const char* endNotFound
    = "End-of-central-directory signature not found: not a zip archive, or one part of a split archive";

// The code for an archive the zip library could not open, with what is wrong with it.
int Call::openFailure(int zipError, int systemError)
{
    switch (zipError) {
    case ZIP_ER_MEMORY: return fail(OutOfMemory, "out of memory");
    case ZIP_ER_INCONS:
        return fail(SevereError, "the central directory is damaged: it does not agree with itself or with the file");
    case ZIP_ER_MULTIDISK: return fail(SevereError, "one part of a split archive: the whole archive is needed");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_NOENT:
        return fail(NotAZipFile, std::string("cannot read the archive: ") + std::strerror(systemError ? systemError : EIO));
    default: return fail(NotAZipFile, endNotFound);
    }
}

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

// What the archive's own reading of it misses, found by a look at its end and its central
// directory: data before the archive whose offsets do not count it (prefix), and names
// flagged as UTF-8 that are not (the flag bytes to clear, by offset within the archive).
struct Repairs {
    std::uint64_t prefix = 0;
    std::vector<std::pair<std::uint64_t, unsigned char>> patches;  // ascending
    std::vector<bool> rawUtf8;                                     // by entry
    std::vector<std::size_t> nulAt;  // by entry: where a NUL ends its stored name, or npos
    std::vector<std::uint64_t> localAt;       // by entry: its local header's place in the file
    std::vector<std::uint16_t> nameLength;    // by entry: its name's length in the directory
    std::string damage;  // what was wrong with the end record and read past, for the user
    std::vector<unsigned char> appended;  // a directory made from the local headers, after the file
};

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

// always: the repairs even when none are needed, for the names' NULs.
std::optional<Repairs> findRepairs(int fd, std::uint64_t fileSize, bool always = false)
{
    constexpr std::size_t endRecord = 22;
    constexpr std::size_t longestComment = 0xFFFF;
    if (fileSize < endRecord)
        return std::nullopt;
    const std::uint64_t tailStart = fileSize > endRecord + longestComment ? fileSize - endRecord - longestComment : 0;
    std::vector<unsigned char> tail;
    if (!readAt(fd, tailStart, static_cast<std::size_t>(fileSize - tailStart), tail))
        return std::nullopt;
    // The last end record whose comment fits the file; failing that, the last one at all,
    // its comment length taken from the file (unzip reads such an archive with a warning).
    std::optional<std::size_t> end;
    bool commentFits = true;
    for (int pass = 0; pass < 2 && !end; ++pass) {
        for (std::size_t i = tail.size() - endRecord + 1; i-- > 0;) {
            if (std::memcmp(&tail[i], "PK\x05\x06", 4) == 0
                && (pass == 1 || i + endRecord + le16(&tail[i + 20]) <= tail.size())) {
                end = i;
                commentFits = pass == 0;
                break;
            }
        }
    }
    if (!end)
        return std::nullopt;
    const std::uint64_t endAt = tailStart + *end;
    std::uint64_t directorySize = le32(&tail[*end + 12]);
    std::uint64_t directoryOffset = le32(&tail[*end + 16]);
    std::uint64_t directoryAt = 0;
    Repairs repairs;
    // Zip64: a locator before the end record says where its own end record was meant to be.
    constexpr std::size_t locatorSize = 20;
    constexpr std::size_t end64Size = 56;
    std::vector<unsigned char> record;
    const bool zip64 = endAt >= locatorSize + end64Size && readAt(fd, endAt - locatorSize, locatorSize, record)
        && std::memcmp(record.data(), "PK\x06\x07", 4) == 0;
    if (zip64) {
        const std::uint64_t meant = le64(&record[8]);
        const std::uint64_t end64At = endAt - locatorSize - end64Size;
        if (!readAt(fd, end64At, end64Size, record) || std::memcmp(record.data(), "PK\x06\x06", 4) != 0
            || meant > end64At)
            return std::nullopt;
        repairs.prefix = end64At - meant;
        directorySize = le64(&record[40]);
        directoryOffset = le64(&record[48]);
        directoryAt = directoryOffset + repairs.prefix;
        if (directoryAt > end64At || directorySize > end64At - directoryAt)
            return std::nullopt;
    } else {
        if (directorySize > endAt || directoryOffset > endAt - directorySize)
            return std::nullopt;
        directoryAt = endAt - directorySize;
        repairs.prefix = directoryAt - directoryOffset;
    }
    std::vector<unsigned char> directory;
    if (!readAt(fd, directoryAt, static_cast<std::size_t>(directorySize), directory))
        return std::nullopt;
    constexpr std::size_t headerSize = 46;
    constexpr unsigned utf8Flag = 0x0800;
    bool extraDamaged = false;
    for (std::size_t at = 0; at + headerSize <= directory.size();) {
        const unsigned char* header = &directory[at];
        if (std::memcmp(header, "PK\x01\x02", 4) != 0)
            break;
        const std::size_t nameLength = le16(header + 28);
        const std::size_t length = headerSize + nameLength + le16(header + 30) + le16(header + 32);
        if (at + length > directory.size())
            break;
        const std::string_view name(reinterpret_cast<const char*>(header + headerSize), nameLength);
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
            std::vector<unsigned char> local;
            const std::uint64_t localAt = repairs.localAt.back();
            if (readAt(fd, localAt, 30, local) && std::memcmp(local.data(), "PK\x03\x04", 4) == 0) {
                const std::size_t localExtra = le16(&local[28]);
                const std::uint64_t localExtraAt = localAt + 30 + le16(&local[26]);
                std::vector<unsigned char> extra;
                if (readAt(fd, localExtraAt, localExtra, extra))
                    wellFormedExtra(extra.data(), localExtra, localExtraAt - repairs.prefix, repairs.patches);
            }
            extraDamaged = true;
        }
        at += length;
    }
    // Lengths and counts that do not matter for the data, given as they are.
    const auto patch16 = [&](std::uint64_t at, std::uint16_t value) {
        repairs.patches.emplace_back(at - repairs.prefix, static_cast<unsigned char>(value & 0xFF));
        repairs.patches.emplace_back(at - repairs.prefix + 1, static_cast<unsigned char>(value >> 8));
    };
    if (extraDamaged)
        repairs.damage = "extra fields padded or of a wrong length";
    const unsigned char* endBytes = &tail[*end];
    const std::size_t found = repairs.rawUtf8.size();
    if (!zip64 && found <= 0xFFFF && (le16(endBytes + 8) != found || le16(endBytes + 10) != found)) {
        repairs.damage += (repairs.damage.empty() ? "" : "; ") + std::string("the end record's entry count is ") + std::to_string(le16(endBytes + 10)) + ", the directory holds "
            + std::to_string(found);
        patch16(endAt + 8, static_cast<std::uint16_t>(found));
        patch16(endAt + 10, static_cast<std::uint16_t>(found));
    }
    if (!commentFits) {
        const auto actual = static_cast<std::uint16_t>(tail.size() - *end - endRecord);
        repairs.damage += (repairs.damage.empty() ? "" : "; ") + std::string("the archive comment is ")
            + std::to_string(actual) + " bytes long, not the " + std::to_string(le16(endBytes + 20)) + " its length gives";
        patch16(endAt + 20, actual);
    }
    if (!always && repairs.prefix == 0 && repairs.patches.empty())
        return std::nullopt;
    std::stable_sort(repairs.patches.begin(), repairs.patches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return repairs;
}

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
        zip_error_init(&error_);
    }
    ~RepairedSource() { zip_error_fini(&error_); }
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
            zip_stat_init(stat);
            stat->size = size_;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE: delete this; return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
            if (to < 0)
                return -1;
            position_ = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(position_);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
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
            zip_error_set(&error_, ZIP_ER_READ, errno);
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
    zip_error_init(&error);
    auto* state = new RepairedSource(std::move(fd), size, std::move(repairs));
    zip_source_t* source = zip_source_function_create(RepairedSource::callback, state, &error);
    if (!source) {
        delete state;
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zipError = zip_error_code_zip(&error);
        zip_source_free(source);  // frees the state too
    }
    zip_error_fini(&error);
    return archive;
}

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

// The archive at path, opened again only when the file changed; looked at once in a run.
int Call::openArchive(const std::string& path, KeptArchive*& result)
{
    std::unique_ptr<KeptArchive>& kept = state_.kept;
    if (kept && kept->path == path && checkedInRun(path)) {
        result = kept.get();
        return Ok;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        const int error = errno;
        kept.reset();
        if (info.st_mode == 0)
            return fail(NotAZipFile, std::string("cannot open the archive: ") + std::strerror(error));
        if (!S_ISREG(info.st_mode))
            return fail(NotAZipFile, "not a regular file");
        return fail(NotAZipFile, std::string("the file is empty. ") + endNotFound);
    }
    const FileIdentity identity = FileIdentity::of(info);
    if (!kept || kept->path != path || !(kept->identity == identity)) {
        kept.reset();
        int error = 0;
        Repairs repairs;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!archive && error != ZIP_ER_MEMORY && error != ZIP_ER_OPEN && error != ZIP_ER_READ)
            archive = openRepaired(path, error, repairs);
        if (!archive)
            return openFailure(error, errno);
        auto fresh = std::make_unique<KeptArchive>();
        fresh->path = path;
        fresh->identity = identity;
        fresh->zip.reset(archive);
        fresh->shifted = repairs.prefix != 0;
        fresh->rawUtf8 = std::move(repairs.rawUtf8);
        fresh->nulAt = std::move(repairs.nulAt);
        fresh->damage = std::move(repairs.damage);
        kept = std::move(fresh);
    }
    noteChecked(path);
    result = kept.get();
    return Ok;
}

// The entry's name in UTF-8: the zip library's reading (which converts names not flagged as
// UTF-8 from CP437 unless they read as UTF-8 already), or, for a name that claims UTF-8 and
// is not, its bytes with U+FFFD for each stray one.
std::string entryName(const KeptArchive& archive, zip_uint64_t index)
{
    const char* raw = zip_get_name(archive.zip.get(), index, ZIP_FL_ENC_RAW);
    if (!raw)
        return std::string();
    if (index < archive.nulAt.size() && archive.nulAt[index] != std::string::npos) {
        // The zip library reads a NUL as a space; the name ends there, as unzip reads it.
        const std::string_view kept = std::string_view(raw).substr(0, archive.nulAt[index]);
        return isUtf8(kept) ? std::string(kept) : validUtf8(kept);
    }
    if (index < archive.rawUtf8.size() && archive.rawUtf8[index])
        return validUtf8(raw);
    // Plain ASCII is taken as it is: the conversion would turn control characters into
    // CP437's pictures of them.
    const std::string_view bytes(raw);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    const char* name = zip_get_name(archive.zip.get(), index, ZIP_FL_ENC_GUESS);
    return name ? std::string(name) : std::string();
}

// Notes where a NUL ends a stored name. The zip library shows each NUL as a space, so only
// an archive with a space in a name is read again for them.
void findNuls(KeptArchive& archive, std::size_t count)
{
    if (!archive.nulAt.empty())
        return;
    bool spaced = false;
    for (std::size_t i = 0; i < count && !spaced; ++i) {
        const char* raw = zip_get_name(archive.zip.get(), i, ZIP_FL_ENC_RAW);
        spaced = raw && std::strchr(raw, ' ');
    }
    if (!spaced)
        return;
    Fd fd(::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return;
    std::optional<Repairs> scan = findRepairs(fd.get(), static_cast<std::uint64_t>(info.st_size), true);
    if (scan && scan->nulAt.size() == count)
        archive.nulAt = std::move(scan->nulAt);
}

// Gives every entry its listing text, once per opened archive: the shown name, and for a
// name listed before, the name followed by " [n]" (n its line's number) until no other
// entry's text is the same.
void indexArchive(KeptArchive& archive)
{
    if (archive.indexed)
        return;
    const auto count = static_cast<std::size_t>(std::max<zip_int64_t>(zip_get_num_entries(archive.zip.get(), 0), 0));
    archive.texts.clear();
    archive.texts.reserve(count);  // the map's keys view these strings: no reallocation
    archive.byText.clear();
    archive.byText.reserve(count);
    findNuls(archive, count);
    std::vector<std::size_t> repeated;
    for (std::size_t i = 0; i < count; ++i) {
        archive.texts.push_back(shownName(entryName(archive, i)));
        if (!archive.byText.emplace(archive.texts.back(), i).second)
            repeated.push_back(i);
    }
    for (const std::size_t i : repeated) {
        const std::string mark = " [" + std::to_string(i + 1) + "]";
        std::string text = archive.texts[i] + mark;
        while (archive.byText.count(text))
            text += mark;
        archive.texts[i] = std::move(text);
        archive.byText.emplace(archive.texts[i], i);
    }
    archive.indexed = true;
}

std::optional<zip_uint64_t> findEntry(KeptArchive& archive, const std::string& text)
{
    indexArchive(archive);
    const auto found = archive.byText.find(text);
    if (found == archive.byText.end())
        return std::nullopt;
    return found->second;
}

// Modification time: the extended timestamp when the entry carries one (seconds since 1970,
// unsigned: valid to 2106), else its DOS time.
std::time_t entryTime(zip_t* zip, zip_uint64_t index, const zip_stat_t& stat)
{
    constexpr zip_uint16_t extendedTimestamp = 0x5455;
    zip_uint16_t length = 0;
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(zip, index, extendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
    if (field && length >= 5 && (field[0] & 1))
        return static_cast<std::time_t>(le32(field + 1));
    return (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0;
}

// Size, date and time columns: exactly ListingColumns characters.
std::string listingColumns(zip_uint64_t size, std::time_t when)
{
    char sizeText[24];
    static constexpr char units[] = "KMGTPE";
    if (size <= 999'999'999ULL) {
        std::snprintf(sizeText, sizeof sizeText, "%llu", static_cast<unsigned long long>(size));
    } else {
        std::size_t unit = 0;
        size /= 1024;
        while (size > 99'999'999ULL && unit + 1 < sizeof units - 1) {
            size /= 1024;
            ++unit;
        }
        std::snprintf(sizeText, sizeof sizeText, "%llu%c", static_cast<unsigned long long>(size), units[unit]);
    }
    char dateText[64] = "---------- --:--";
    std::tm parts {};
    if (localtime_r(&when, &parts) && parts.tm_year >= -1900 && parts.tm_year <= 9999 - 1900)
        std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min);
    char line[128];
    std::snprintf(line, sizeof line, "%9s %s ", sizeText, dateText);
    std::string result(line);
    result.resize(ListingColumns, ' ');
    return result;
}

// ---- One extraction run ---------------------------------------------------------------

// A stored directory this run made, to get its own bits and time once its contents are in.
struct MadeDirectory {
    std::string base;                // the extraction directory
    std::vector<std::string> parts;  // below it
    std::optional<mode_t> mode;
    std::time_t modified = 0;
};

// The directory the run's last file went to, kept open for the next one.
struct ParentCache {
    std::string base;
    std::vector<std::string> parts;
    Fd dir;
};

struct RunState {
    bool inForce = false;
    ParentCache parent;
    std::string targetPath;  // the extraction directory last entered, kept open
    Fd target;
    std::string checkedArchive;  // the archive found unchanged at the run's first call
    std::optional<ReplaceAnswer> toAll;  // YesToAll or NoToAll, once given
    std::optional<std::string> password;
    bool passwordRefused = false;
    bool passwordWrong = false;          // the last one given was wrong
    int passwordsGiven = 0;
    std::unordered_set<std::string> made;  // directories made in this run
    std::vector<MadeDirectory> directories;

    void forgetPassword()
    {
        if (password) {
            explicit_bzero(password->data(), password->size());
            password.reset();
        }
    }
    void reset()
    {
        toAll.reset();
        forgetPassword();
        passwordRefused = false;
        passwordWrong = false;
        passwordsGiven = 0;
        made.clear();
        directories.clear();
        parent.dir.reset();
        parent.parts.clear();
        target.reset();
        targetPath.clear();
        checkedArchive.clear();
    }
};

// Within a run the archive is taken to stay as it was at the run's first call.
bool Call::checkedInRun(const std::string& path) const
{
    return run_.inForce && run_.checkedArchive == path;
}

void Call::noteChecked(const std::string& path)
{
    if (run_.inForce)
        run_.checkedArchive = path;
}

std::string joined(const std::string& base, const std::vector<std::string>& parts, std::size_t count)
{
    std::string result = base;
    for (std::size_t i = 0; i < count; ++i)
        result += '/' + parts[i];
    return result;
}

void setTimes(int fd, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd, times);
}

// Gives the run's stored directories their own bits and times, the deepest first, so that
// a directory without write or search permission is closed last. Links are never followed.
void finishDirectories(std::vector<MadeDirectory>& directories)
{
    std::stable_sort(directories.begin(), directories.end(),
                     [](const MadeDirectory& a, const MadeDirectory& b) { return a.parts.size() > b.parts.size(); });
    for (const MadeDirectory& made : directories) {
        Fd dir(::open(made.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t i = 0; dir && i < made.parts.size(); ++i)
            dir = Fd(::openat(dir.get(), made.parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir)
            continue;
        if (made.mode)
            ::fchmod(dir.get(), *made.mode);
        setTimes(dir.get(), made.modified);
    }
    directories.clear();
}

void endRun(RunState& run)
{
    finishDirectories(run.directories);
    run.reset();
}

enum class Placing { Free, Replace, Keep };

// Whether name may be written in dir: free, to be replaced (the user agreed) or kept.
// Fails with an error number when something that cannot be replaced stands there.
int Call::decidePlacing(int dir, const std::string& name, const std::string& shownPath, UnzipQuestions& questions,
                        Placing& placing)
{
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return errno;
        placing = Placing::Free;
        return 0;
    }
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    RunState& run = run_;
    ReplaceAnswer answer = run.toAll ? *run.toAll : questions.askReplace(shownPath);
    if (answer == ReplaceAnswer::YesToAll || answer == ReplaceAnswer::NoToAll)
        run.toAll = answer;
    placing = answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll ? Placing::Replace : Placing::Keep;
    return 0;
}

// traditional: the entry is encrypted by the traditional PKWARE method, whose password check
// a wrong password passes one time in 256; its data then shows as damaged. AES checks the
// password when the entry is opened, and authenticates the data itself.
int readCode(int zipError, bool traditional)
{
    switch (zipError) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD: return WrongPassword;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return traditional ? WrongPassword : ArchiveError;
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return UnexpectedEof;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return Unsupported;
    case ZIP_ER_MEMORY: return OutOfMemory;
    default: return SevereError;
    }
}

// The code for a failure of the zip library, with its own words for what happened.
int Call::readFailure(zip_error_t* error, bool traditional)
{
    const int code = readCode(zip_error_code_zip(error), traditional);
    const std::string what = code == WrongPassword ? std::string("wrong password") : std::string(zip_error_strerror(error));
    return fail(code, what);
}

// The name of a compression method, for the user.
std::string methodName(zip_int32_t method)
{
    static const std::pair<zip_int32_t, const char*> names[] = {
        {0, "stored"}, {1, "shrunk"}, {2, "reduced"}, {3, "reduced"}, {4, "reduced"}, {5, "reduced"},
        {6, "imploded"}, {8, "deflated"}, {9, "deflate64"}, {10, "PKWARE DCL imploded"}, {12, "bzip2"},
        {14, "LZMA"}, {16, "IBM z/OS CMPSC"}, {18, "IBM TERSE"}, {19, "IBM LZ77"}, {93, "Zstandard"},
        {94, "MP3"}, {95, "xz"}, {96, "JPEG"}, {97, "WavPack"}, {98, "PPMd"},
    };
    for (const auto& [number, name] : names)
        if (number == method)
            return std::string(name) + " (method " + std::to_string(method) + ")";
    return "method " + std::to_string(method);
}

std::string encryptionName(zip_uint16_t method)
{
    switch (method) {
    case ZIP_EM_TRAD_PKWARE: return "traditional PKWARE";
    case ZIP_EM_AES_128: return "AES-128";
    case ZIP_EM_AES_192: return "AES-192";
    case ZIP_EM_AES_256: return "AES-256";
    default: return "method " + std::to_string(method);
    }
}

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

enum class Kind { File, Directory, Link };

struct EntryInfo {
    zip_uint64_t index = 0;
    zip_stat_t stat {};
    std::string archive;
    std::string text;      // the name as listed
    EntryPath path;
    Kind kind = Kind::File;
    std::optional<mode_t> unixMode;  // permission bits stored by a Unix system
    bool readOnly = false;           // the DOS read-only attribute
    bool encrypted = false;
    bool traditional = false;        // encrypted by the traditional PKWARE method
    std::time_t modified = 0;
};

// A host whose names separate directories by backslashes ("version made by": MS-DOS/FAT,
// HPFS, NTFS, VFAT); Unix and the rest may hold a backslash within a name.
bool dosLikeHost(zip_uint8_t system)
{
    return system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_OS_2 || system == ZIP_OPSYS_WINDOWS_NTFS
        || system == ZIP_OPSYS_MVS /* NTFS in Info-ZIP's numbering */ || system == ZIP_OPSYS_VFAT;
}

EntryInfo describe(const KeptArchive& archive, zip_uint64_t index)
{
    zip_t* zip = archive.zip.get();
    EntryInfo entry;
    entry.index = index;
    entry.archive = archive.path;
    zip_stat_index(zip, index, 0, &entry.stat);
    entry.text = archive.texts[index];
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool attributed = zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0;
    entry.path = safePath(entryName(archive, index), !attributed || dosLikeHost(system));
    if (index < archive.rawUtf8.size() && archive.rawUtf8[index])
        entry.path.altered = true;
    entry.encrypted = (entry.stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && entry.stat.encryption_method != ZIP_EM_NONE;
    entry.traditional = entry.encrypted && entry.stat.encryption_method == ZIP_EM_TRAD_PKWARE;
    entry.modified = entryTime(zip, index, entry.stat);
    if (attributed) {
        const auto mode = static_cast<mode_t>(attributes >> 16);
        if (system == ZIP_OPSYS_UNIX && mode != 0) {
            entry.unixMode = mode & 0777;
            if (S_ISDIR(mode))
                entry.kind = Kind::Directory;
            else if (S_ISLNK(mode))
                entry.kind = Kind::Link;
        } else {
            if (attributes & 0x10)
                entry.kind = Kind::Directory;
            entry.readOnly = (attributes & 0x01) != 0;
        }
    }
    if (entry.path.directory)
        entry.kind = Kind::Directory;
    return entry;
}

mode_t fileMode(const EntryInfo& entry)
{
    if (entry.unixMode)
        return *entry.unixMode;
    const mode_t mode = 0666 & ~processUmask();
    return entry.readOnly ? (mode & ~mode_t{0222}) : mode;
}

std::string shownPath(const std::vector<std::string>& parts)
{
    std::string result;
    for (const std::string& part : parts)
        result += (result.empty() ? "" : "/") + part;
    return result;
}

// The extraction directory's path: the one the call names, else the current one; nothing,
// with errno set, when it has no path.
std::optional<std::string> Call::currentDirectory() const
{
    if (!directory_.empty())
        return directory_;
    std::vector<char> buffer(PATH_MAX);
    if (!::getcwd(buffer.data(), buffer.size()))
        return std::nullopt;
    return std::string(buffer.data());
}

// Refuses an entry whose path the system could not address: a part longer than NAME_MAX,
// or the whole path, with the extraction directory, longer than PATH_MAX allows.
int Call::checkLength(const EntryInfo& entry, const std::optional<std::string>& base)
{
    if (!base) {
        if (errno == ERANGE)
            return fail(Warning, "not extracted: the extraction directory's path is longer than the system's limit");
        return systemFailure(errno, "cannot find the extraction directory");
    }
    // As the file system would refuse it: file name too long, output not made.
    const std::string shown = shownPath(entry.path.parts);
    std::size_t length = base->size();
    for (const std::string& part : entry.path.parts) {
        if (part.size() > NAME_MAX)
            return systemFailure(ENAMETOOLONG, "cannot create " + shown,
                                 ("File name too long: a part of it is " + std::to_string(part.size())
                                  + " bytes long, more than the system's " + std::to_string(NAME_MAX)).c_str());
        length += 1 + part.size();
    }
    if (length >= PATH_MAX)
        return systemFailure(ENAMETOOLONG, "cannot create " + shown,
                             ("File name too long: its path would be " + std::to_string(length)
                              + " bytes long, more than the system's " + std::to_string(PATH_MAX - 1)).c_str());
    return Ok;
}

// The entry is skipped: the run has no password, after wrong ones or none at all.
int Call::refusedPassword()
{
    if (run_.passwordWrong)
        return fail(WrongPassword, "wrong password");
    if (report_.reason.empty())
        report_.noPassword = true;
    return fail(WrongPassword, "skipped, because no password was given");
}

// Opens the entry's data, asking for the password of an encrypted entry when the run has none.
int Call::openData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, ZipFile& file)
{
    if (!zip_compression_method_supported(entry.stat.comp_method, 0))
        return fail(Unsupported, "unsupported compression method " + methodName(entry.stat.comp_method));
    const char* password = nullptr;
    RunState& run = run_;
    if (entry.encrypted) {
        if (!zip_encryption_method_supported(entry.stat.encryption_method, 0))
            return fail(Unsupported, "unsupported encryption method " + encryptionName(entry.stat.encryption_method));
        if (run.passwordRefused)
            return refusedPassword();
        if (!run.password) {
            run.password = questions.askPassword(entry.archive, entry.text, run.passwordWrong);
            if (!run.password) {
                run.passwordRefused = true;
                return refusedPassword();
            }
            ++run.passwordsGiven;
        }
        password = run.password->c_str();
    }
    file.reset(entry.encrypted ? zip_fopen_index_encrypted(zip, entry.index, 0, password)
                               : zip_fopen_index(zip, entry.index, 0));
    if (!file) {
        const int code = readFailure(zip_get_error(zip), entry.traditional);
        zip_error_clear(zip);
        return code;
    }
    return Ok;
}

// After a wrong password: true when the run may ask again.
bool Call::passwordWasWrong()
{
    RunState& run = run_;
    run.forgetPassword();
    run.passwordWrong = true;
    if (run.passwordsGiven >= PasswordTries)
        run.passwordRefused = true;
    return !run.passwordRefused;
}

// An AES entry in the AE-2 form: its CRC is stored as 0 and its data is checked by the
// authentication code alone, which the zip library checks too, but it checks the CRC as well.
bool storesNoCrc(const EntryInfo& entry)
{
    return entry.encrypted && !entry.traditional && (entry.stat.valid & ZIP_STAT_CRC) && entry.stat.crc == 0;
}

// Whether the AES entry's data passes its authentication code: read through to the end
// without decompressing, which checks the code and nothing else.
bool Call::authenticAesData(zip_t* zip, const EntryInfo& entry)
{
    const std::optional<std::string>& password = run_.password;
    ZipFile raw(zip_fopen_index_encrypted(zip, entry.index, ZIP_FL_COMPRESSED, password ? password->c_str() : nullptr));
    if (!raw) {
        zip_error_clear(zip);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(raw.get(), buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0)
            return false;
    }
}

std::vector<char>& Call::copyBuffer()
{
    if (state_.buffer.empty())
        state_.buffer.resize(1 << 20);
    return state_.buffer;
}

// Copies the entry's data to fd; out carries the first bytes when given (link targets).
// What a copy of an entry's data saw: the zip library's error when reading failed.
struct Copied {
    int zipError = ZIP_ER_OK;
};

int Call::copyData(zip_t* zip, zip_file_t* file, const EntryInfo& entry, int fd, std::string* out, std::size_t outLimit,
                   const std::string& shown, UnzipQuestions& questions, Copied& copied)
{
    std::vector<char>& buffer = copyBuffer();
    for (bool first = true;; first = false) {
        if (!first)
            questions.working();
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            copied.zipError = zip_error_code_zip(zip_file_get_error(file));
            if (copied.zipError == ZIP_ER_CRC && storesNoCrc(entry) && authenticAesData(zip, entry))
                return Ok;
            return readFailure(zip_file_get_error(file), entry.traditional);
        }
        if (got == 0)
            return Ok;
        const auto size = static_cast<std::size_t>(got);
        if (out) {
            if (out->size() + size > outLimit)
                return fail(ArchiveError, "link target longer than " + std::to_string(outLimit) + " bytes");
            out->append(buffer.data(), size);
        } else if (const int error = writeAll(fd, buffer.data(), size)) {
            return systemFailure(error, "cannot write " + shown);
        }
    }
}

// The entry's local header, as the file holds it, beside what the directory says of it.
struct LocalHeader {
    bool found = false;            // a local header's signature stands where the directory points
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t directoryNameLength = 0;
    std::uint64_t at = 0;          // where the directory says it begins
    std::uint64_t dataAt = 0;      // where its data begins by its own lengths
    std::uint64_t fileSize = 0;

    // The sizes and CRC stand in a descriptor after the data, not here.
    bool described() const { return (flags & 0x08) == 0; }
};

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
              std::size_t outLimit, uLong& crc, int& writeError, UnzipQuestions* questions = nullptr)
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

// Clears what the call reported so far: a later finding tells what happened instead.
void Call::forgetReason()
{
    report_.reason.clear();
    report_.systemError = 0;
}

// After the entry's data failed its check: looks at the entry's local header, as unzip
// reads the data by it. Where the local header and the directory disagree and the data
// checks out by one of them (its CRC over what was decompressed decides), the data is
// good: Ok, with what disagreed kept in disagreement. A damaged local header is named.
int Call::reconcile(const EntryInfo& entry, int code, const Copied& copied, int out, std::string* outText,
                    std::size_t outLimit, const std::string& shown, std::string& disagreement)
{
    Fd fd;
    const std::optional<LocalHeader> local = readLocalHeader(entry.archive, entry.index, fd);
    if (!local)
        return code;
    if (!local->found) {
        forgetReason();
        return fail(SevereError, "its local header is missing: none begins at offset " + std::to_string(local->at)
                                     + ", where the directory says it does");
    }
    const std::uint64_t dataEnd = local->dataAt + entry.stat.comp_size;
    if (local->dataAt > local->fileSize || dataEnd > local->fileSize) {
        forgetReason();
        return fail(SevereError, "its local header is damaged: it gives the name as " + std::to_string(local->nameLength)
                                     + " bytes long where the directory gives " + std::to_string(local->directoryNameLength)
                                     + ", and the data would then run past the end of the archive");
    }
    const bool checked = copied.zipError == ZIP_ER_CRC;
    if (checked && local->method == entry.stat.comp_method) {
        // The data was written whole; only its CRC is wanted, read again from the archive.
        uLong written = 0;
        int unused = 0;
        if (local->described() && local->crc != entry.stat.crc && (local->method == 0 || local->method == 8)
            && decodeAs(local->method, fd.get(), local->dataAt, entry.stat.comp_size, -1, nullptr, 0, written, unused)
            && written == local->crc) {
            forgetReason();
            disagreement = "the CRC disagrees between the directory and the entry; the data matches the entry's";
            return Ok;
        }
        return code;
    }
    if (local->method == entry.stat.comp_method || (local->method != 0 && local->method != 8))
        return code;
    // Decoded by the local header's method from the start again.
    if (outText)
        outText->clear();
    else if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0)
        return code;
    uLong crc = 0;
    int writeError = 0;
    if (!decodeAs(local->method, fd.get(), local->dataAt, entry.stat.comp_size, out, outText, outLimit, crc, writeError)) {
        if (writeError) {
            forgetReason();
            return systemFailure(writeError, "cannot write " + shown);
        }
        return code;
    }
    if (crc != entry.stat.crc && !(local->described() && crc == local->crc))
        return code;
    forgetReason();
    disagreement = "the compression method disagrees between the directory and the entry; the data matches the entry's";
    return Ok;
}

// Opens the directories above the entry (all its parts for a directory entry), noting those
// this run makes.
int Call::openParents(const EntryInfo& entry, std::size_t count, const std::string& base, Fd& dir,
                      bool& createdLast)
{
    dir = Fd(::openat(directoryFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return systemFailure(errno, "cannot open the extraction directory");
    createdLast = false;
    for (std::size_t i = 0; i < count; ++i) {
        Fd next;
        if (const int error = openSubdirectory(dir.get(), entry.path.parts[i], next, createdLast)) {
            const std::string what = "cannot create directory "
                + shownPath({entry.path.parts.begin(), entry.path.parts.begin() + static_cast<std::ptrdiff_t>(i) + 1});
            struct stat info {};
            if (error == ENOTDIR && ::fstatat(dir.get(), entry.path.parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(info.st_mode)) {
                return systemFailure(error, what, "a symbolic link stands there, and links are not followed");
            }
            return systemFailure(error, what);
        }
        if (createdLast)
            run_.made.insert(joined(base, entry.path.parts, i + 1));
        dir = std::move(next);
    }
    return Ok;
}

// A directory descriptor owned elsewhere.
struct DirectoryRef {
    int fd;
    int get() const { return fd; }
};

// The directory the file entry goes to: the last file's again, or opened (made) afresh.
int Call::parentDirectory(const EntryInfo& entry, const std::string& base, int& dir)
{
    ParentCache& cache = run_.parent;
    const std::size_t count = entry.path.parts.size() - 1;
    if (!cache.dir || cache.base != base || cache.parts.size() != count
        || !std::equal(cache.parts.begin(), cache.parts.end(), entry.path.parts.begin())) {
        Fd opened;
        bool created = false;
        if (const int code = openParents(entry, count, base, opened, created))
            return code;
        cache.base = base;
        cache.parts.assign(entry.path.parts.begin(), entry.path.parts.begin() + static_cast<std::ptrdiff_t>(count));
        cache.dir = std::move(opened);
    }
    dir = cache.dir.get();
    return Ok;
}

int Call::extractDirectory(const EntryInfo& entry)
{
    const std::optional<std::string> base = currentDirectory();
    if (const int code = checkLength(entry, base))
        return code;
    Fd dir;
    bool created = false;
    if (const int code = openParents(entry, entry.path.parts.size(), *base, dir, created))
        return code;
    report_.extracted = true;
    if (!entry.path.parts.empty() && run_.made.count(joined(*base, entry.path.parts, entry.path.parts.size()))) {
        // Our own later entries still need to write into it; its own bits come at the run's end.
        if (entry.unixMode)
            ::fchmod(dir.get(), *entry.unixMode | S_IRWXU);
        setTimes(dir.get(), entry.modified);
        run_.directories.push_back({*base, entry.path.parts, entry.unixMode, entry.modified});
    }
    return entry.path.altered ? fail(Warning, "name altered to " + shownPath(entry.path.parts)) : Ok;
}

// Puts the entry in place as name by place(replace), asking again if something appeared
// there meanwhile.
template <typename Place>
int Call::placeEntry(Place place, int dir, const std::string& name, const std::string& shown, Placing& placing,
               UnzipQuestions& questions)
{
    int error = place(placing == Placing::Replace);
    if (error == EEXIST && placing == Placing::Free) {
        if (const int decideError = decidePlacing(dir, name, shown, questions, placing))
            return systemFailure(decideError, "cannot create " + shown);
        if (placing == Placing::Keep)
            return Ok;
        error = place(true);
    }
    return error ? systemFailure(error, "cannot create " + shown) : Ok;
}

// A new file in dir, written unseen and linked under its name when whole.
int createFile(PendingFile& file, int dir)
{
    return file.open(dir, 0600, "quorvel");
}

// The entry's data into file (or into linkTarget for a link), asking again for the password
// while the run allows it.
// A large stored or deflated entry, decoded straight from the archive file in large reads
// (the zip library reads in small ones). done: the data is in file and passed its CRC; when
// not, and no error is returned, the file is empty again for the zip library to try.
int Call::copyLargeEntry(const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                   const std::string& shown, bool& done)
{
    done = false;
    Fd fd;
    const std::optional<LocalHeader> local = readLocalHeader(entry.archive, entry.index, fd);
    if (!local || !local->found || local->method != entry.stat.comp_method
        || local->dataAt + entry.stat.comp_size > local->fileSize)
        return Ok;
    if (file.fd() < 0) {
        if (const int error = createFile(file, dir))
            return systemFailure(error, "cannot create " + shown);
    }
    uLong crc = 0;
    int writeError = 0;
    const bool decoded = decodeAs(local->method, fd.get(), local->dataAt, entry.stat.comp_size, file.fd(), nullptr, 0,
                                  crc, writeError, &questions);
    if (writeError)
        return systemFailure(writeError, "cannot write " + shown);
    if (decoded && crc == entry.stat.crc) {
        done = true;
        return Ok;
    }
    if (::ftruncate(file.fd(), 0) != 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0)
        return systemFailure(errno, "cannot write " + shown);
    return Ok;
}

int Call::writeData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
              std::string& linkTarget, const std::string& shown, std::string& disagreement)
{
    constexpr std::size_t longestTarget = 4096;
    constexpr zip_uint64_t largeEntry = 64ULL << 20;
    const bool link = entry.kind == Kind::Link;
    if (!link && !entry.encrypted && (entry.stat.valid & ZIP_STAT_COMP_SIZE) && (entry.stat.valid & ZIP_STAT_CRC)
        && entry.stat.comp_size >= largeEntry && (entry.stat.comp_method == 0 || entry.stat.comp_method == 8)) {
        bool done = false;
        if (const int code = copyLargeEntry(entry, questions, dir, file, shown, done))
            return code;
        if (done)
            return Ok;
    }
    for (;;) {
        ZipFile data;
        int code = openData(zip, entry, questions, data);
        if (code == Ok && !link && file.fd() < 0) {
            if (const int error = createFile(file, dir))
                return systemFailure(error, "cannot create " + shown);
        }
        Copied copied;
        if (code == Ok)
            code = copyData(zip, data.get(), entry, link ? -1 : file.fd(), link ? &linkTarget : nullptr, longestTarget, shown,
                            questions, copied);
        if ((code == ArchiveError || code == SevereError || code == UnexpectedEof) && !entry.encrypted
            && (link || file.fd() >= 0))
            code = reconcile(entry, code, copied, link ? -1 : file.fd(), link ? &linkTarget : nullptr, longestTarget, shown,
                             disagreement);
        if (code == Ok && entry.encrypted)
            run_.passwordWrong = false;
        if (code != WrongPassword || !entry.encrypted || run_.passwordRefused || !passwordWasWrong())
            return code;
        // Asked again: start the data afresh.
        linkTarget.clear();
        if (file.fd() >= 0 && (::ftruncate(file.fd(), 0) != 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0))
            return systemFailure(errno, "cannot write " + shown);
        report_ = {};
    }
}

int Call::extractFile(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions)
{
    const std::size_t depth = entry.path.parts.size();
    if (depth == 0)
        return fail(Warning, "nothing of the name is left to write");
    const std::optional<std::string> base = currentDirectory();
    if (const int code = checkLength(entry, base))
        return code;
    int parent = -1;
    if (const int code = parentDirectory(entry, *base, parent))
        return code;
    const DirectoryRef dir{parent};
    const std::string& name = entry.path.parts.back();
    const std::string shown = shownPath(entry.path.parts);
    Placing placing = Placing::Free;
    // Kept as it is: nothing to tell, unless the name had to be altered on the way.
    const auto kept = [&] { return entry.path.altered ? fail(Warning, "name altered to " + shown + ", the existing file kept") : Ok; };
    if (const int error = decidePlacing(dir.get(), name, shown, questions, placing))
        return systemFailure(error, "cannot create " + shown);
    if (placing == Placing::Keep)
        return kept();

    PendingFile file;
    bool altered = entry.path.altered;
    std::string linkTarget;
    const bool link = entry.kind == Kind::Link;
    std::string disagreement;  // the entry is sound, though its headers disagree
    if (const int code = writeData(zip, entry, questions, dir.get(), file, linkTarget, shown, disagreement))
        return code;
    if (link && downwardLink(linkTarget)) {
        TempLink temp(dir.get());
        if (const int error = temp.create(linkTarget))
            return systemFailure(error, "cannot create " + shown);
        const timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};
        ::utimensat(dir.get(), temp.name().c_str(), times, AT_SYMLINK_NOFOLLOW);
        const auto place = [&](bool replace) { return temp.place(name, replace); };
        if (const int code = placeEntry(place, dir.get(), name, shown, placing, questions))
            return code;
    } else {
        if (link) {
            altered = true;  // a link that could lead out is kept as its target's text
            if (const int error = createFile(file, dir.get()))
                return systemFailure(error, "cannot create " + shown);
            if (const int error = writeAll(file.fd(), linkTarget.data(), linkTarget.size()))
                return systemFailure(error, "cannot write " + shown);
        }
        ::fchmod(file.fd(), link ? 0666 & ~processUmask() : fileMode(entry));
        setTimes(file.fd(), entry.modified);
        const auto place = [&](bool replace) {
            // A file that had to be named already holds its name once refused: it cannot be
            // linked a second time.
            if (file.fd() < 0)
                return EEXIST;
            return file.commit(name, replace ? PendingFile::Replace::Yes : PendingFile::Replace::No);
        };
        if (const int code = placeEntry(place, dir.get(), name, shown, placing, questions))
            return code;
    }
    if (placing == Placing::Keep)
        return kept();
    report_.extracted = true;
    if (link && altered)
        return fail(Warning, "a link leading out of the target, written as a file holding its target");
    if (altered)
        return fail(Warning, "name altered to " + shown);
    return disagreement.empty() ? Ok : fail(Warning, disagreement);
}

// At least Warning for an archive read with data before it.
int Call::shiftedCode(const KeptArchive& archive, int code)
{
    if (!archive.damage.empty() && code == Ok) {
        report_.damaged = true;
        return fail(Warning, "the archive is damaged (" + archive.damage + "); its entries were recovered");
    }
    if (archive.shifted && code == Ok)
        return fail(Warning, "data before the archive (attempting to process anyway)");
    return code;
}

Call::Call(UnzipArchive::State& state, UnzipReport& report, std::string entry, std::string directory)
    : state_(state), run_(*state.run), report_(report), entry_(std::move(entry)), directory_(std::move(directory))
{
    report_ = {};
}

// Ends the run of a single call when no run is in force.
Call::~Call()
{
    if (!run_.inForce)
        endRun(run_);
}

// Opens the extraction directory once per run: the current directory stays as it is.
int Call::enterTarget()
{
    if (directory_.empty())
        return Ok;
    if (!run_.target || run_.targetPath != directory_) {
        run_.target = Fd(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        run_.targetPath = directory_;
        if (!run_.target) {
            report_.targetMissing = true;
            return systemFailure(errno, "cannot enter " + directory_);
        }
    }
    directoryFd_ = run_.target.get();
    return Ok;
}

int Call::extractEntry(KeptArchive& kept, zip_uint64_t index, UnzipQuestions& questions)
{
    const EntryInfo info = describe(kept, index);
    if (info.kind == Kind::Directory)
        return shiftedCode(kept, extractDirectory(info));
    return shiftedCode(kept, extractFile(kept.zip.get(), info, questions));
}

} // namespace

UnzipArchive::State::State() : run(std::make_unique<RunState>()) {}

UnzipArchive::State::~State()
{
    endRun(*run);
}

UnzipArchive::UnzipArchive() : state_(std::make_unique<State>()) {}

UnzipArchive::~UnzipArchive() = default;

int UnzipArchive::list(const std::string& archive, const std::function<void(std::string_view line)>& addLine,
                       UnzipReport* report)
{
    UnzipReport local;
    Call call(*state_, report ? *report : local, std::string(), std::string());
    try {
        if (archive.empty())
            return call.fail(BadParameters, "no archive named");
        KeptArchive* kept = nullptr;
        if (const int code = call.openArchive(archive, kept))
            return code;
        indexArchive(*kept);
        zip_t* zip = kept->zip.get();
        std::string line;
        for (std::size_t i = 0; i < kept->texts.size(); ++i) {
            zip_stat_t stat;
            if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &stat) != 0)
                continue;
            line = listingColumns((stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, entryTime(zip, i, stat));
            line += kept->texts[i];
            addLine(line);
        }
        return call.shiftedCode(*kept, Ok);
    } catch (const std::bad_alloc&) {
        return call.fail(OutOfMemory, "out of memory");
    }
}

int UnzipArchive::extract(const std::string& archive, std::size_t index, UnzipQuestions& questions,
                          UnzipReport* report, const std::string& directory)
{
    UnzipReport local;
    Call call(*state_, report ? *report : local, std::string(), directory);
    try {
        if (archive.empty())
            return call.fail(BadParameters, "no archive named");
        if (const int code = call.enterTarget())
            return code;
        KeptArchive* kept = nullptr;
        if (const int code = call.openArchive(archive, kept))
            return code;
        indexArchive(*kept);
        if (index >= kept->texts.size())
            return call.fail(NoMatch, "no entry " + std::to_string(index + 1) + " in the archive");
        call.setEntry(kept->texts[index]);
        return call.extractEntry(*kept, index, questions);
    } catch (const std::bad_alloc&) {
        return call.fail(OutOfMemory, "out of memory");
    }
}

int UnzipArchive::extract(const std::string& archive, const std::string& entry, UnzipQuestions& questions,
                          UnzipReport* report, const std::string& directory)
{
    UnzipReport local;
    Call call(*state_, report ? *report : local, entry, directory);
    try {
        if (archive.empty())
            return call.fail(BadParameters, "no archive named");
        if (const int code = call.enterTarget())
            return code;
        KeptArchive* kept = nullptr;
        if (const int code = call.openArchive(archive, kept))
            return code;
        const std::optional<zip_uint64_t> index = findEntry(*kept, entry);
        if (!index)
            return call.fail(NoMatch, "no such entry in the archive");
        return call.extractEntry(*kept, *index, questions);
    } catch (const std::bad_alloc&) {
        return call.fail(OutOfMemory, "out of memory");
    }
}

void UnzipArchive::close()
{
    state_->kept.reset();
}

UnzipRun::UnzipRun(UnzipArchive& archive) : state_(*archive.state_)
{
    endRun(*state_.run);
    state_.run->inForce = true;
}

UnzipRun::~UnzipRun()
{
    endRun(*state_.run);
    state_.run->inForce = false;
}

} // namespace platform
