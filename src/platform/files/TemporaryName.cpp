/*
 * Builds hidden file names around a 64-bit value written as fixed-width hexadecimal digits.
 */
#include "platform/files/TemporaryName.h"
#include "platform/files/SystemCalls.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

std::string randomSuffix()
{
    std::uint64_t bits = 0;
    const ssize_t got = retryOnInterrupt([&] { return ::getrandom(&bits, sizeof bits, 0); });
    if (got != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<std::uint64_t> count{0};
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // The multiplier is odd, so different counts give different products modulo 2^64 even when
        // the clock has not moved on.
        bits = (static_cast<std::uint64_t>(::getpid()) << 40)
            ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^ static_cast<std::uint64_t>(now.tv_nsec)
            ^ (++count * 0x9E3779B97F4A7C15ULL);
    }
    // Sixteen digits and the final zero; a value of 255 is padded to 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

std::string temporaryFileName(std::string_view hint)
{
    std::string name = ".";
    // With the longest hint the name comes to 1 + 200 + 1 + 16 + 5 = 223 bytes.
    name += hint.substr(0, 200);
    name += '.';
    name += randomSuffix();
    name += ".part";
    return name;
}

} // namespace platform
