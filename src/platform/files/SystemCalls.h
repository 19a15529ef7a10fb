#pragma once
#include <sys/types.h>

#include <cerrno>
#include <concepts>
#include <cstddef>
#include <type_traits>

namespace platform {

// Calls call() again for as long as it fails with EINTR (a signal came before it did anything),
// and returns what it returned last. For the calls that answer a negative number on failure
// with errno set: open, read, write, fsync, waitpid and the like.
template <typename Call>
    requires std::signed_integral<std::invoke_result_t<Call&>>
std::invoke_result_t<Call&> retryOnInterrupt(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Writes all size bytes of data to fd, going on after short writes and interruptions. Answers
// 0, or the system's error number of the write that failed (ENOSPC for a write that took
// nothing); the bytes written before it stay written.
int writeAll(int fd, const void* data, std::size_t size);

// The same at the given offset in the file (pwrite): the file offset does not move.
int writeAllAt(int fd, const void* data, std::size_t size, off_t offset);

} // namespace platform
