#pragma once
#include "platform/unzip/OutputFiles.h"

#include <zip.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reading an archive that the zip library refuses, and an entry's local header.
namespace platform {
class UnzipQuestions;
}

namespace platform::unzip {

std::uint16_t le16(const unsigned char* p);
std::uint32_t le32(const unsigned char* p);
std::uint64_t le64(const unsigned char* p);
// Reads size bytes at offset of fd into out; false when the file has fewer.
bool readAt(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out);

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

// Looks at the end record and the central directory for what the zip library would refuse or
// misread. Nothing when nothing needs repairing, unless always is set.
std::optional<Repairs> findRepairs(int fd, std::uint64_t fileSize, bool always = false);
// Opens the archive at path with its repairs, as Info-ZIP's unzip would read it; failing
// that, by its local headers, as bsdtar would.
zip_t* openRepaired(const std::string& path, int& zipError, Repairs& found);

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

// The local header of entry index of the archive at path, with fd open on the archive.
std::optional<LocalHeader> readLocalHeader(const std::string& path, zip_uint64_t index, Fd& fd);
// Decodes size bytes of stored (method 0) or deflated (method 8) data at offset of fd into
// out (or outText; neither when out is -1), keeping their CRC. False when the data is not
// what the method makes.
bool decodeAs(int method, int fd, std::uint64_t offset, std::uint64_t size, int out, std::string* outText,
              std::size_t outLimit, uLong& crc, int& writeError, UnzipQuestions* questions = nullptr);

} // namespace platform::unzip
