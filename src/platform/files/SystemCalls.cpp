#include "platform/files/SystemCalls.h"

#include <unistd.h>

namespace platform {
namespace {

// Feeds the bytes to write(p, n) until they are all taken: the call answers how many it took.
template <typename Write>
int writeWhole(const void* data, std::size_t size, Write write)
{
    const auto* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = retryOnInterrupt([&] { return write(p + done, size - done, done); });
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

int writeAll(int fd, const void* data, std::size_t size)
{
    return writeWhole(data, size, [fd](const char* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

int writeAllAt(int fd, const void* data, std::size_t size, off_t offset)
{
    return writeWhole(data, size, [fd, offset](const char* p, std::size_t n, std::size_t done) {
        return ::pwrite(fd, p, n, offset + static_cast<off_t>(done));
    });
}

} // namespace platform
