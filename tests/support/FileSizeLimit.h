#pragma once
#include <csignal>
#include <sys/resource.h>

// Lowers the process's file size limit to `bytes` until lift() or its end, so that writes past
// it fail part-way as on a full disk (SIGXFSZ is ignored meanwhile: the write fails with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0)
            return;
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        changed_ = true;
        applied_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // True when the lower limit is in force.
    bool applied() const { return applied_; }

    // Puts back the earlier limit and signal handling.
    void lift()
    {
        if (!changed_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previousHandler_);
        changed_ = applied_ = false;
    }

private:
    struct rlimit old_ {};
    void (*previousHandler_)(int) = SIG_DFL;
    bool changed_ = false;
    bool applied_ = false;
};
