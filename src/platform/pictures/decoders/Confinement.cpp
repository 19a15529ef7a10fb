#include "platform/pictures/decoders/Confinement.h"

#include "platform/pictures/DecoderProtocol.h"
#include "platform/pictures/decoders/Sanitizers.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::decoders {
namespace {

namespace protocol = decoderprotocol;

std::string failure(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Landlock's ruleset attribute as the newest kernels take it; older ones read a prefix.
struct LandlockRuleset {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0;
    std::uint64_t scoped = 0;
};

// Every file access the kernel's Landlock knows, with no rule allowing any, as well as TCP
// binds and connects, abstract sockets and signals beyond the process where it knows those.
// Without Landlock (an old kernel, or one built without it) the allow-list stands alone.
std::string forbidFileAccess()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* VERSION */);
    if (abi < 1)
        return {};
    LandlockRuleset ruleset;
    ruleset.handledFs = abi >= 5 ? 0xFFFF : abi >= 3 ? 0x7FFF : abi >= 2 ? 0x3FFF : 0x1FFF;
    ruleset.handledNet = abi >= 4 ? 0x3 : 0;
    ruleset.scoped = abi >= 6 ? 0x3 : 0;
    const std::size_t size = abi >= 6 ? 24 : abi >= 4 ? 16 : 8;
    const long fd = syscall(SYS_landlock_create_ruleset, &ruleset, size, 0U);
    if (fd < 0)
        return failure("landlock_create_ruleset", errno);
    const long restricted = syscall(SYS_landlock_restrict_self, static_cast<int>(fd), 0U);
    const int error = errno;
    ::close(static_cast<int>(fd));
    return restricted == 0 ? std::string() : failure("landlock_restrict_self", error);
}

// A condition on argument `index` of a call (libseccomp's SCMP_A0... macros are C compound
// literals).
scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    return scmp_arg_cmp{index, op, a, b};
}

struct ReleaseFilter {
    void operator()(scmp_filter_ctx* context) const { seccomp_release(*context); delete context; }
};

// The calls the decoders make once their files are loaded: GraphicsMagick (with its OpenMP
// threads), Qt's painter, the allocator.
std::string installAllowList()
{
    const std::unique_ptr<scmp_filter_ctx, ReleaseFilter> context(
        new scmp_filter_ctx(seccomp_init(SCMP_ACT_ERRNO(EPERM))));
    scmp_filter_ctx filter = *context;
    if (filter == nullptr)
        return "seccomp_init failed";
    int error = 0;
    const auto allow = [&](int call) {
        if (error == 0)
            error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    };
    const auto allowOnFd = [&](int call, int fd) {
        if (error == 0)
            error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                     argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
    };
    for (const int call : {
             SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(lseek), SCMP_SYS(close),
             SCMP_SYS(fstat), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap),
             SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(futex),
             SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(set_tid_address),
             SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid),
             SCMP_SYS(gettid), SCMP_SYS(getrandom), SCMP_SYS(getrusage), SCMP_SYS(times),
             SCMP_SYS(sysinfo), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
             SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday),
             SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
             SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit),
             SCMP_SYS(exit_group),
             // The wake-up descriptor of each of Qt's threads (its painter works in several).
             SCMP_SYS(eventfd2)})
        allow(call);
    // Output only to the reply and the error descriptors (and standard output, /dev/null).
    // The sanitizers' runtimes tell whether memory is readable by writing it into a pipe of
    // their own: in their builds, pipes are made and written.
    if (kSanitizerRuntime) {
        allow(SCMP_SYS(pipe));
        allow(SCMP_SYS(pipe2));
        allow(SCMP_SYS(write));
        allow(SCMP_SYS(writev));
    } else {
        for (const int fd : {1, 2, protocol::kReplyFd}) {
            allowOnFd(SCMP_SYS(write), fd);
            allowOnFd(SCMP_SYS(writev), fd);
        }
    }
    // The pixels' memory file is sized, nothing else.
    allowOnFd(SCMP_SYS(fallocate), protocol::kPixelsFd);
    allowOnFd(SCMP_SYS(ftruncate), protocol::kPixelsFd);
    // A signal only to itself (abort).
    if (error == 0)
        error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                 argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));
    // Threads name themselves.
    if (error == 0)
        error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                 argument(0, SCMP_CMP_EQ, PR_SET_NAME));
    // Limits are read, never raised.
    if (error == 0)
        error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1,
                                 argument(2, SCMP_CMP_EQ, 0));
    // Threads, not processes. clone3 hides its flags from the filter: refused as unknown, so
    // that the C library falls back to clone.
    if (error == 0)
        error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                 argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    if (error == 0)
        error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    if (error != 0)
        return failure("seccomp_rule_add", -error);
    if (const int loaded = seccomp_load(filter); loaded != 0)
        return failure("seccomp_load", -loaded);
    return {};
}

} // namespace

std::string confineSelf()
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failure("PR_SET_NO_NEW_PRIVS", errno);
    if (std::string failed = forbidFileAccess(); !failed.empty())
        return failed;
    return installAllowList();
}

std::string tryForbidden(const std::string& what)
{
    int result = -1;
    if (what == "open") {
        result = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    } else if (what == "socket") {
        result = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    } else if (what == "exec") {
        // Should it work, the answer is /bin/true's: none.
        char* const argv[] = {const_cast<char*>("true"), nullptr};
        result = ::execve("/bin/true", argv, environ);
    } else if (what == "fork") {
        result = static_cast<int>(::fork());
        if (result == 0)
            _exit(0);
        if (result > 0)
            waitpid(result, nullptr, 0);
    } else {
        return what + ": unknown";
    }
    if (result >= 0)
        return what + " succeeded";
    return failure(what.c_str(), errno);
}

} // namespace platform::decoders
