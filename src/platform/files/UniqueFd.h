#pragma once
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace platform {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(release());
    }
    // Closes now and reports the error close returns (0 when none).
    int close()
    {
        if (fd_ < 0)
            return 0;
        // Linux frees the descriptor even when close reports an error: never retry it.
        return ::close(release()) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

} // namespace platform
