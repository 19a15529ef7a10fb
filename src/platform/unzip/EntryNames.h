#pragma once
#include <string>
#include <string_view>
#include <vector>

// What an entry's stored name becomes: the text it is listed by and the path it is written to.
namespace platform::unzip {

// Where an entry lands below the extraction directory.
struct EntryPath {
    std::vector<std::string> parts;
    bool directory = false;  // the name ends with a separator
    bool altered = false;    // unsafe parts were dropped
};

// The name as listed: control characters shown as ^X (^J for a newline).
std::string shownName(std::string_view name);
bool isUtf8(std::string_view text);
// The text with U+FFFD for each byte that is not part of a valid UTF-8 sequence.
std::string validUtf8(std::string_view text);
// The path to write a stored name to, below the extraction directory.
EntryPath safePath(std::string_view stored, bool backslashSeparates);
// Whether a link's target is relative and only goes down.
bool downwardLink(std::string_view target);
// The parts joined by '/'.
std::string shownPath(const std::vector<std::string>& parts);

} // namespace platform::unzip
