#pragma once
#include <string>
#include <string_view>

namespace platform {

// Sixteen lower-case hexadecimal digits from the kernel's random source (getrandom); should it
// fail, from the process id, the time in nanoseconds and a count, so that names made one after
// the other still differ.
std::string randomSuffix();

// The name of a file being made beside others: hidden, telling what it is for, unlikely to be
// taken, and marked as unfinished: ".<hint>.<randomSuffix()>.part", the hint cut to 200 bytes
// so that the name stays within the 255 bytes a name may have. Made with O_EXCL (or refused
// with EEXIST) and tried again with a fresh name when taken.
std::string temporaryFileName(std::string_view hint);

} // namespace platform
