#include "platform/unzip/UnzipLib.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <stdio.h>   // renameat2
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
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

// The entry's name made safe: backslashes are separators, a leading drive letter and root
// are dropped, and so are empty, "." and ".." components.
EntryPath safePath(std::string_view stored)
{
    EntryPath result;
    std::string name(stored);
    if (name.find('\\') != std::string::npos) {
        std::replace(name.begin(), name.end(), '\\', '/');
        result.altered = true;
    }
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
        const std::string_view part = std::string_view(name).substr(start, end - start);
        if (part == "..")
            result.altered = true;
        else if (!part.empty() && part != ".")
            result.parts.emplace_back(part);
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

// Its own descriptor owner: this adapter builds without Qt (the fuzzer compiles it alone).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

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

int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// A file or link made under a temporary name in the entry's directory; removed again unless
// it was placed under its final name.
class TempEntry {
public:
    explicit TempEntry(int dir) : dir_(dir) {}
    ~TempEntry()
    {
        fd_.reset();
        if (!name_.empty() && !placed_)
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    TempEntry(const TempEntry&) = delete;
    TempEntry& operator=(const TempEntry&) = delete;

    int createFile()
    {
        return createWith([this](const char* name) {
            const int fd = ::openat(dir_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                fd_ = Fd(fd);
            return fd >= 0;
        });
    }
    int createLink(const std::string& target)
    {
        return createWith([&](const char* name) { return ::symlinkat(target.c_str(), dir_, name) == 0; });
    }

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }

    // Closes the file; errors of delayed writes show here.
    int close()
    {
        if (!fd_.valid())
            return 0;
        return ::close(fd_.release()) == 0 ? 0 : errno;
    }

    // Renames into place: over an existing entry only when replace is set.
    int place(const std::string& finalName, bool replace)
    {
        int result = 0;
        if (replace) {
            result = ::renameat(dir_, name_.c_str(), dir_, finalName.c_str());
        } else {
            result = ::renameat2(dir_, name_.c_str(), dir_, finalName.c_str(), RENAME_NOREPLACE);
            if (result != 0 && errno == EINVAL) {
                // The file system cannot refuse to replace: look first.
                struct stat info {};
                if (::fstatat(dir_, finalName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                    return EEXIST;
                result = ::renameat(dir_, name_.c_str(), dir_, finalName.c_str());
            }
        }
        if (result != 0)
            return errno;
        placed_ = true;
        return 0;
    }

private:
    template <typename Make>
    int createWith(Make make)
    {
        static std::mt19937 random{std::random_device{}()};
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, ".quorvel-%08x.part", static_cast<unsigned>(random()));
            if (make(name)) {
                name_ = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int dir_;
    Fd fd_;
    std::string name_;
    bool placed_ = false;
};

// ---- The archive kept open ------------------------------------------------------------

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const Identity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct KeptArchive {
    std::string path;
    Identity identity;
    std::unique_ptr<zip_t, ZipDiscard> zip;
    std::unordered_map<std::string, zip_uint64_t> byName;  // listing text -> first entry so named
    bool indexed = false;
};

std::unique_ptr<KeptArchive>& keptArchive()
{
    static std::unique_ptr<KeptArchive> kept;
    return kept;
}

int openCode(int zipError)
{
    switch (zipError) {
    case ZIP_ER_MEMORY: return OutOfMemory;
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK: return SevereError;
    default: return NotAZipFile;
    }
}

// The archive at path, opened again only when the file changed.
int openArchive(const std::string& path, KeptArchive*& result)
{
    std::unique_ptr<KeptArchive>& kept = keptArchive();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        kept.reset();
        return NotAZipFile;
    }
    const Identity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    if (!kept || kept->path != path || !(kept->identity == identity)) {
        kept.reset();
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!archive)
            return openCode(error);
        auto fresh = std::make_unique<KeptArchive>();
        fresh->path = path;
        fresh->identity = identity;
        fresh->zip.reset(archive);
        kept = std::move(fresh);
    }
    result = kept.get();
    return Ok;
}

// The entry's name as the listing shows it: UTF-8 in any case, since libzip refuses an
// archive whose names flagged UTF-8 are not, and converts the others from CP437 unless they
// read as UTF-8 already.
std::string entryText(const zip_stat_t& stat)
{
    return (stat.valid & ZIP_STAT_NAME) && stat.name ? std::string(stat.name) : std::string();
}

std::optional<zip_uint64_t> findEntry(KeptArchive& archive, const std::string& name)
{
    zip_t* zip = archive.zip.get();
    if (!archive.indexed) {
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        archive.byName.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) == 0)
                archive.byName.emplace(entryText(stat), static_cast<zip_uint64_t>(i));
        }
        archive.indexed = true;
    }
    const auto found = archive.byName.find(name);
    if (found == archive.byName.end())
        return std::nullopt;
    return found->second;
}

// Modification time: the extended timestamp when the entry carries one, else its DOS time.
std::time_t entryTime(zip_t* zip, zip_uint64_t index, const zip_stat_t& stat)
{
    constexpr zip_uint16_t extendedTimestamp = 0x5455;
    zip_uint16_t length = 0;
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(zip, index, extendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
    if (field && length >= 5 && (field[0] & 1)) {
        const std::uint32_t raw = static_cast<std::uint32_t>(field[1]) | (static_cast<std::uint32_t>(field[2]) << 8)
            | (static_cast<std::uint32_t>(field[3]) << 16) | (static_cast<std::uint32_t>(field[4]) << 24);
        return static_cast<std::time_t>(static_cast<std::int32_t>(raw));
    }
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

struct RunState {
    bool inForce = false;
    std::optional<ReplaceAnswer> toAll;  // YesToAll or NoToAll, once given
    std::optional<std::string> password;
    bool passwordRefused = false;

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
    }
};

RunState& runState()
{
    static RunState state;
    return state;
}

// Ends the run of a single call when no run is in force.
struct CallScope {
    ~CallScope()
    {
        if (!runState().inForce)
            runState().reset();
    }
};

enum class Placing { Free, Replace, Keep };

// Whether name may be written in dir: free, to be replaced (the user agreed) or kept.
// Fails with an error number when something that cannot be replaced stands there.
int decidePlacing(int dir, const std::string& name, const std::string& shownPath,
                  UnzipQuestions& questions, Placing& placing)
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
    RunState& run = runState();
    ReplaceAnswer answer = run.toAll ? *run.toAll : questions.askReplace(shownPath);
    if (answer == ReplaceAnswer::YesToAll || answer == ReplaceAnswer::NoToAll)
        run.toAll = answer;
    placing = answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll ? Placing::Replace : Placing::Keep;
    return 0;
}

int readCode(int zipError, bool encrypted)
{
    switch (zipError) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD: return WrongPassword;
    // A wrong password passes the check of the traditional method one time in 256 and
    // then shows as damaged data.
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return encrypted ? WrongPassword : ArchiveError;
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return UnexpectedEof;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return Unsupported;
    case ZIP_ER_MEMORY: return OutOfMemory;
    default: return SevereError;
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
    std::time_t modified = 0;
};

EntryInfo describe(zip_t* zip, zip_uint64_t index, const std::string& archive)
{
    EntryInfo entry;
    entry.index = index;
    entry.archive = archive;
    zip_stat_index(zip, index, 0, &entry.stat);
    entry.text = entryText(entry.stat);
    entry.path = safePath(entry.text);
    entry.encrypted = (entry.stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && entry.stat.encryption_method != ZIP_EM_NONE;
    entry.modified = entryTime(zip, index, entry.stat);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0) {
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

void setTimes(int fd, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd, times);
}

std::string shownPath(const std::vector<std::string>& parts)
{
    std::string result;
    for (const std::string& part : parts)
        result += (result.empty() ? "" : "/") + part;
    return result;
}

// Opens the entry's data, asking for the password of an encrypted entry once per run.
int openData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, ZipFile& file)
{
    if (!zip_compression_method_supported(entry.stat.comp_method, 0))
        return Unsupported;
    const char* password = nullptr;
    RunState& run = runState();
    if (entry.encrypted) {
        if (!zip_encryption_method_supported(entry.stat.encryption_method, 0))
            return Unsupported;
        if (run.passwordRefused)
            return WrongPassword;
        if (!run.password) {
            run.password = questions.askPassword(entry.archive, entry.text);
            if (!run.password) {
                run.passwordRefused = true;
                return WrongPassword;
            }
        }
        password = run.password->c_str();
    }
    file.reset(entry.encrypted ? zip_fopen_index_encrypted(zip, entry.index, 0, password)
                               : zip_fopen_index(zip, entry.index, 0));
    if (!file) {
        const int code = readCode(zip_error_code_zip(zip_get_error(zip)), entry.encrypted);
        zip_error_clear(zip);
        if (code == WrongPassword)
            run.forgetPassword();
        return code;
    }
    return Ok;
}

std::vector<char>& copyBuffer()
{
    static std::vector<char> buffer(1 << 20);
    return buffer;
}

// Copies the entry's data to fd; out carries the first bytes when given (link targets).
int copyData(zip_file_t* file, const EntryInfo& entry, int fd, std::string* out, std::size_t outLimit)
{
    std::vector<char>& buffer = copyBuffer();
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            const int code = readCode(zip_error_code_zip(zip_file_get_error(file)), entry.encrypted);
            if (code == WrongPassword)
                runState().forgetPassword();
            return code;
        }
        if (got == 0)
            return Ok;
        const auto size = static_cast<std::size_t>(got);
        if (out) {
            if (out->size() + size > outLimit)
                return ArchiveError;
            out->append(buffer.data(), size);
        } else if (const int error = writeAll(fd, buffer.data(), size)) {
            return outputCode(error);
        }
    }
}

// Opens the directories above the entry (all its parts for a directory entry).
int openParents(const EntryInfo& entry, std::size_t count, Fd& dir, bool& createdLast)
{
    dir = Fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return outputCode(errno);
    createdLast = false;
    for (std::size_t i = 0; i < count; ++i) {
        Fd next;
        if (const int error = openSubdirectory(dir.get(), entry.path.parts[i], next, createdLast))
            return outputCode(error);
        dir = std::move(next);
    }
    return Ok;
}

int extractDirectory(const EntryInfo& entry)
{
    Fd dir;
    bool created = false;
    if (const int code = openParents(entry, entry.path.parts.size(), dir, created))
        return code;
    if (created) {
        // Our own later entries still need to write into it.
        if (entry.unixMode)
            ::fchmod(dir.get(), *entry.unixMode | S_IRWXU);
        setTimes(dir.get(), entry.modified);
    }
    return entry.path.altered ? Warning : Ok;
}

// Moves temp into place as name, asking again if something appeared there meanwhile.
int placeEntry(TempEntry& temp, int dir, const std::string& name, const std::string& shown,
               Placing placing, UnzipQuestions& questions)
{
    int error = temp.place(name, placing == Placing::Replace);
    if (error == EEXIST && placing == Placing::Free) {
        if (const int decideError = decidePlacing(dir, name, shown, questions, placing))
            return outputCode(decideError);
        if (placing == Placing::Keep)
            return Ok;
        error = temp.place(name, true);
    }
    return error ? outputCode(error) : Ok;
}

int extractFile(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions)
{
    const std::size_t depth = entry.path.parts.size();
    if (depth == 0)
        return Warning;  // nothing of the name is left to write
    Fd dir;
    bool created = false;
    if (const int code = openParents(entry, depth - 1, dir, created))
        return code;
    const std::string& name = entry.path.parts.back();
    const std::string shown = shownPath(entry.path.parts);
    Placing placing = Placing::Free;
    if (const int error = decidePlacing(dir.get(), name, shown, questions, placing))
        return outputCode(error);
    if (placing == Placing::Keep)
        return Ok;

    ZipFile data;
    if (const int code = openData(zip, entry, questions, data))
        return code;

    TempEntry temp(dir.get());
    bool altered = entry.path.altered;
    std::string linkTarget;
    const bool link = entry.kind == Kind::Link;
    if (link) {
        constexpr std::size_t longestTarget = 4096;
        if (const int code = copyData(data.get(), entry, -1, &linkTarget, longestTarget))
            return code;
    }
    if (link && downwardLink(linkTarget)) {
        if (const int error = temp.createLink(linkTarget))
            return outputCode(error);
        const timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};
        ::utimensat(dir.get(), temp.name().c_str(), times, AT_SYMLINK_NOFOLLOW);
    } else {
        if (const int error = temp.createFile())
            return outputCode(error);
        if (link) {
            altered = true;  // a link that could lead out is kept as its target's text
            if (const int error = writeAll(temp.fd(), linkTarget.data(), linkTarget.size()))
                return outputCode(error);
        } else if (const int code = copyData(data.get(), entry, temp.fd(), nullptr, 0)) {
            return code;
        }
        ::fchmod(temp.fd(), link ? 0666 & ~processUmask() : fileMode(entry));
        setTimes(temp.fd(), entry.modified);
        if (const int error = temp.close())
            return outputCode(error);
    }
    if (const int code = placeEntry(temp, dir.get(), name, shown, placing, questions))
        return code;
    return altered ? Warning : Ok;
}

} // namespace

int unzipList(const std::string& archive, const std::function<void(std::string_view line)>& addLine)
{
    try {
        if (archive.empty())
            return BadParameters;
        KeptArchive* kept = nullptr;
        if (const int code = openArchive(archive, kept))
            return code;
        zip_t* zip = kept->zip.get();
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        std::string line;
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t stat;
            if (zip_stat_index(zip, index, 0, &stat) != 0)
                continue;
            line = listingColumns((stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, entryTime(zip, index, stat));
            line += entryText(stat);
            addLine(line);
        }
        return Ok;
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}

int unzipExtract(const std::string& archive, const std::string& entry, UnzipQuestions& questions)
{
    const CallScope scope;
    try {
        if (archive.empty())
            return BadParameters;
        KeptArchive* kept = nullptr;
        if (const int code = openArchive(archive, kept))
            return code;
        const std::optional<zip_uint64_t> index = findEntry(*kept, entry);
        if (!index)
            return NoMatch;
        zip_t* zip = kept->zip.get();
        const EntryInfo info = describe(zip, *index, archive);
        if (info.kind == Kind::Directory)
            return extractDirectory(info);
        return extractFile(zip, info, questions);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}

void unzipCloseArchive()
{
    keptArchive().reset();
}

UnzipRun::UnzipRun()
{
    runState().reset();
    runState().inForce = true;
}

UnzipRun::~UnzipRun()
{
    runState().reset();
    runState().inForce = false;
}

} // namespace platform
