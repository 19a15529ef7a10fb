#include "platform/unzip/EntryNames.h"

#include <algorithm>
#include <cstddef>

namespace platform::unzip {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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

std::string shownPath(const std::vector<std::string>& parts)
{
    std::string result;
    for (const std::string& part : parts)
        result += (result.empty() ? "" : "/") + part;
    return result;
}

} // namespace platform::unzip
