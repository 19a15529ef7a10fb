#include "platform/files/SystemCalls.h"
#include "platform/files/UniqueFd.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::UniqueFd;

namespace {

struct Answer {
    int result;
    int error;
};

std::atomic<int> signalsCaught{0};

void countSignal(int)
{
    ++signalsCaught;
}

// SIGUSR1 caught without SA_RESTART while it lives, so that a blocked call it interrupts
// returns (short, or with EINTR) instead of being restarted by the kernel.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &old_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction old_ {};
};

std::string fileBytes(int fd)
{
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

} // namespace

TEST(RetryOnInterrupt, RepeatsOnlyInterruptedCalls)
{
    struct Case {
        const char* what;
        std::vector<Answer> answers;   // what the call answers, one call after the other
        std::size_t calls;
        int result;
        int error;   // errno after the last call, when it failed
    };
    const Case cases[] = {
        {"success at once", {{5, 0}}, 1, 5, 0},
        {"interrupted twice", {{-1, EINTR}, {-1, EINTR}, {7, 0}}, 3, 7, 0},
        {"another failure", {{-1, EAGAIN}, {3, 0}}, 1, -1, EAGAIN},
        {"interrupted, then failed", {{-1, EINTR}, {-1, EIO}, {3, 0}}, 2, -1, EIO},
    };
    for (const Case& c : cases) {
        std::size_t calls = 0;
        const int result = platform::retryOnInterrupt([&] {
            const Answer& answer = c.answers.at(calls++);
            errno = answer.error;
            return answer.result;
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(errno, c.error) << c.what;
        }
    }
}

TEST(WriteAll, GoesOnAfterAShortWrite)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    const int capacity = ::fcntl(writer.get(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string data = patternBytes(16 * static_cast<std::size_t>(capacity));

    InterruptingSignal signal;
    signalsCaught = 0;
    int result = -1;
    std::atomic<bool> finished{false};
    std::thread writing([&] {
        result = platform::writeAll(writer.get(), data.data(), data.size());
        writer.reset();
        finished = true;
    });

    // Until the reading below the writer cannot finish: once the pipe is full the first write
    // is blocked inside with bytes taken, and the signal ends it short. The second most likely
    // finds the next write waiting with nothing taken (EINTR).
    const auto held = [&] {
        int n = 0;
        return ::ioctl(reader.get(), FIONREAD, &n) == 0 && n >= capacity;
    };
    for (int sent = 1; sent <= 2; ++sent) {
        if (!waitUntil([&] { return finished || held(); })) {
            ADD_FAILURE() << "the writer did not fill the pipe";
            break;
        }
        if (finished)
            break;
        ASSERT_EQ(::pthread_kill(writing.native_handle(), SIGUSR1), 0);
        EXPECT_TRUE(waitUntil([&] { return signalsCaught == sent; })) << "signal " << sent;
    }

    std::string received;
    char buffer[8192];
    for (;;) {
        const ssize_t n = platform::retryOnInterrupt([&] { return ::read(reader.get(), buffer, sizeof buffer); });
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    writing.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size() << " bytes";
}

TEST(WriteAll, ReportsTheFailedWrite)
{
    ScratchDir dir;
    const std::string data = patternBytes(3000);

    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    EXPECT_EQ(platform::writeAll(full.get(), data.data(), data.size()), ENOSPC) << "full device";

    dir.write("read-only", "x");
    const UniqueFd readOnly(::open(dir.path("read-only").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(platform::writeAll(readOnly.get(), data.data(), data.size()), EBADF) << "read-only descriptor";

    // Past the size limit the write is short, and the next one fails: what was taken stays.
    const UniqueFd limited(::open(dir.path("limited").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(limited);
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.applied());
    EXPECT_EQ(platform::writeAll(limited.get(), data.data(), data.size()), EFBIG) << "size limit";
    limit.lift();
    EXPECT_EQ(fileBytes(limited.get()), data.substr(0, 1000));
}

TEST(WriteAllAt, WritesAtTheOffsetWithoutMovingTheFileOffset)
{
    ScratchDir dir;
    const UniqueFd fd(::open(dir.path("f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(platform::writeAll(fd.get(), "0123456789", 10), 0);
    ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);

    EXPECT_EQ(platform::writeAllAt(fd.get(), "abc", 3, 4), 0);
    EXPECT_EQ(platform::writeAllAt(fd.get(), "XY", 2, 12), 0);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 2);
    EXPECT_EQ(fileBytes(fd.get()), std::string("0123abc789\0\0XY", 14));

    // A short write at the limit goes on from where it stopped, where the next one fails.
    const std::string data = patternBytes(3000);
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.applied());
    EXPECT_EQ(platform::writeAllAt(fd.get(), data.data(), data.size(), 100), EFBIG);
    limit.lift();
    const std::string after = fileBytes(fd.get());
    ASSERT_EQ(after.size(), 1000u);
    EXPECT_EQ(after.substr(0, 14), std::string("0123abc789\0\0XY", 14));
    EXPECT_TRUE(after.substr(100) == data.substr(0, 900));
}
