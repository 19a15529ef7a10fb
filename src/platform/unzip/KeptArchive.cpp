#include "platform/unzip/KeptArchive.h"
#include "platform/unzip/ExtractionRun.h"
#include "platform/unzip/Recovery.h"
#include "platform/unzip/UnzipLib.h"
#include "platform/unzip/ZipLibrary.h"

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

const char* const endNotFound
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
        if (const std::string& unusable = loadZipLibrary(); !unusable.empty())
            return fail(SevereError, unusable);
        int error = 0;
        Repairs repairs;
        zip_t* archive = libzip().zip_open(path.c_str(), ZIP_RDONLY, &error);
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
    const char* raw = libzip().zip_get_name(archive.zip.get(), index, ZIP_FL_ENC_RAW);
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
    const char* name = libzip().zip_get_name(archive.zip.get(), index, ZIP_FL_ENC_GUESS);
    return name ? std::string(name) : std::string();
}

namespace {

// Notes where a NUL ends a stored name. The zip library shows each NUL as a space, so only
// an archive with a space in a name is read again for them.
void findNuls(KeptArchive& archive, std::size_t count)
{
    if (!archive.nulAt.empty())
        return;
    bool spaced = false;
    for (std::size_t i = 0; i < count && !spaced; ++i) {
        const char* raw = libzip().zip_get_name(archive.zip.get(), i, ZIP_FL_ENC_RAW);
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

} // namespace

// Gives every entry its listing text, once per opened archive: the shown name, and for a
// name listed before, the name followed by " [n]" (n its line's number) until no other
// entry's text is the same.
void indexArchive(KeptArchive& archive)
{
    if (archive.indexed)
        return;
    const auto count = static_cast<std::size_t>(std::max<zip_int64_t>(libzip().zip_get_num_entries(archive.zip.get(), 0), 0));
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
    const zip_uint8_t* field = libzip().zip_file_extra_field_get_by_id(zip, index, extendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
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

namespace {

// A host whose names separate directories by backslashes ("version made by": MS-DOS/FAT,
// HPFS, NTFS, VFAT); Unix and the rest may hold a backslash within a name.
bool dosLikeHost(zip_uint8_t system)
{
    return system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_OS_2 || system == ZIP_OPSYS_WINDOWS_NTFS
        || system == ZIP_OPSYS_MVS /* NTFS in Info-ZIP's numbering */ || system == ZIP_OPSYS_VFAT;
}

} // namespace

EntryInfo describe(const KeptArchive& archive, zip_uint64_t index)
{
    zip_t* zip = archive.zip.get();
    EntryInfo entry;
    entry.index = index;
    entry.archive = archive.path;
    libzip().zip_stat_index(zip, index, 0, &entry.stat);
    entry.text = archive.texts[index];
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool attributed = libzip().zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0;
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

} // namespace platform::unzip
