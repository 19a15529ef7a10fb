#pragma once
#include "platform/files/FileIdentity.h"
#include "platform/unzip/EntryNames.h"
#include "platform/unzip/ZipLibrary.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// The archive kept open between calls, and what is read of its entries.
namespace platform::unzip {

struct ZipDiscard {
    void operator()(zip_t* archive) const { libzip().zip_discard(archive); }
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

extern const char* const endNotFound;

struct ZipFileClose {
    void operator()(zip_file_t* file) const { libzip().zip_fclose(file); }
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

// The entry's name in UTF-8, as the archive means it.
std::string entryName(const KeptArchive& archive, zip_uint64_t index);
// Gives every entry its listing text, once per opened archive.
void indexArchive(KeptArchive& archive);
std::optional<zip_uint64_t> findEntry(KeptArchive& archive, const std::string& text);
// Modification time: the extended timestamp when the entry carries one, else its DOS time.
std::time_t entryTime(zip_t* zip, zip_uint64_t index, const zip_stat_t& stat);
// Size, date and time columns: exactly ListingColumns characters.
std::string listingColumns(zip_uint64_t size, std::time_t when);
// The name of a compression method, for the user.
std::string methodName(zip_int32_t method);
std::string encryptionName(zip_uint16_t method);
EntryInfo describe(const KeptArchive& archive, zip_uint64_t index);

} // namespace platform::unzip
