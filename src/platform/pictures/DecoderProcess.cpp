/*
 * Starts a separate program for each picture, hands it the picture and an empty memory file as
 * inherited descriptors, and turns the pixels left in that file into a QImage. Both entry points
 * get the input into a descriptor of their own and meet in decodeFrom, which copies the settings,
 * spawns the child, waits for it and judges its exit status together with the reply read from a
 * pipe. Pixels are mapped only after a complete reply from a child that exited with 0; other
 * endings become exceptions. The settings are shared between threads under one mutex.
 */
#include "platform/pictures/DecoderProcess.h"

#include "platform/core/InstallPaths.h"
#include "platform/files/SystemCalls.h"
#include "platform/files/UniqueFd.h"
#include "platform/pictures/DecoderProtocol.h"
#include "platform/pictures/PictureLib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

namespace protocol = decoderprotocol;

// Guards chosenProgram, limits, spins and tries. The two atomics below are read and written
// without it.
std::mutex settingsMutex;
QString chosenProgram;
DecoderLimits limits;
bool spins = false;
std::string tries;
std::atomic<bool> started{false};
std::atomic<qint64> lastPid{0};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

using Fd = platform::UniqueFd;

// A descriptor numbered above the ones the process is given, so that setting those up in the
// child never overwrites one still to be moved.
Fd above(int fd, const char* what)
{
    // Takes the result of a system call directly, so errno must still be that call's: nothing that
    // may change it can run between the call and this check.
    if (fd < 0)
        throw Error(QStringLiteral("Cannot %1: %2").arg(QLatin1String(what), systemReason(errno)));
    if (fd > protocol::kReplyFd)
        return Fd(fd);
    // Picks the lowest free number from kReplyFd + 1 up, and keeps the copy from leaking into
    // other programs started meanwhile.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, protocol::kReplyFd + 1);
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (moved < 0)
        throw Error(QStringLiteral("Cannot %1: %2").arg(QLatin1String(what), systemReason(error)));
    return Fd(moved);
}

Fd memoryFile(const char* name)
{
    return above(memfd_create(name, MFD_CLOEXEC), "make room for a picture");
}

// The decoder process, killed and reaped when it goes unless it ended.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        // Once reaped, the process id may belong to another process, so it must not be signalled
        // or waited for again.
        if (!reaped_) {
            kill(pid_, SIGKILL);
            retryOnInterrupt([this] { return waitpid(pid_, nullptr, 0); });
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    int status() const { return status_; }

    // True once the process has ended (and is reaped).
    bool poll()
    {
        if (!reaped_) {
            int status = 0;
            // With WNOHANG this gives 0 while the child still runs, which leaves the state
            // unchanged.
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                status_ = status;
            }
        }
        return reaped_;
    }
    void stop()
    {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            int status = 0;
            retryOnInterrupt([&] { return waitpid(pid_, &status, 0); });
            reaped_ = true;
            status_ = status;
            // Records that the time ran out, not how the child ended: one that exited just before
            // the signal keeps its own exit status in status_.
            killed_ = true;
        }
    }
    bool killed() const { return killed_; }

private:
    pid_t pid_;
    bool reaped_ = false;
    bool killed_ = false;
    int status_ = 0;
};

struct Spawned {
    std::unique_ptr<Child> child;
    Fd reply;
};

Spawned spawn(const QString& program, const std::vector<std::string>& arguments, const Fd& input,
              const Fd& pixels)
{
    // argv points into these bytes, so they must live until posix_spawn returns.
    const QByteArray path = QFile::encodeName(program);
    // An empty program, as when the executable's location is unknown, is refused here too.
    if (!QFileInfo(program).isAbsolute())
        throw DecoderStartError(QStringLiteral("%1: not an absolute path").arg(program));
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw Error(QStringLiteral("Cannot start the picture decoders: %1").arg(systemReason(errno)));
    Fd readEnd = above(ends[0], "start the picture decoders");
    // Closed in this process when the function returns. If it stayed open here, the pipe would
    // never report its end after the child closes its side.
    const Fd writeEnd = above(ends[1], "start the picture decoders");
    // drain reads until nothing is left, so a blocking descriptor would hang it while the child
    // works.
    fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added. The dup2 targets lose
    // close-on-exec and so survive into the program, while everything above kReplyFd, including
    // the sources, is closed last.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, input.get(), protocol::kInputFd);
    posix_spawn_file_actions_adddup2(&actions, pixels.get(), protocol::kPixelsFd);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), protocol::kReplyFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, protocol::kReplyFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked or ignored signal would otherwise be inherited through exec. The child starts with
    // none blocked and default handling, so that SIGXCPU, for one, ends it as endReason expects.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.constData()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error is returned rather than left in errno.
    const int error = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw DecoderStartError(QStringLiteral("%1: %2").arg(program, systemReason(error)));
    started = true;
    lastPid = pid;
    return {std::make_unique<Child>(pid), std::move(readEnd)};
}

// Reads what the pipe holds without waiting; false once its writer closed it.
bool drain(int fd, QByteArray& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n > 0) {
            // Bytes beyond the longest valid reply are read but dropped, so the child cannot fill
            // memory here or stall on a full pipe. The size is tested before appending, so the
            // buffer may end up to 4095 bytes over the bound; decodeFrom rejects such an answer by
            // its size.
            if (into.size() < qsizetype{sizeof(protocol::DecoderReply) + protocol::kMaxMessageBytes})
                into.append(buffer, n);
            continue;
        }
        return n < 0; // EAGAIN: still open
    }
}

// Waits until the child ends or the time is up, then kills it. On the application's thread
// the events other than user input are handled meanwhile.
void waitFor(Child& child, int replyFd, QByteArray& reply, qint64 milliseconds)
{
    // A process descriptor becomes readable when the child ends. Where the system gives none, it
    // is negative and both branches below look every 2 ms instead.
    const Fd exited(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)));
    QElapsedTimer clock;
    clock.start();
    auto* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        auto check = [&] {
            drain(replyFd, reply);
            if (child.poll() || clock.elapsed() >= milliseconds)
                loop.quit();
        };
        QSocketNotifier replyNotifier(replyFd, QSocketNotifier::Read);
        QObject::connect(&replyNotifier, &QSocketNotifier::activated, &loop, [&] {
            // A pipe whose writer is gone stays readable, so the notifier would fire without pause
            // if left on.
            if (!drain(replyFd, reply))
                replyNotifier.setEnabled(false);
        });
        std::unique_ptr<QSocketNotifier> exitNotifier;
        QTimer poller;
        if (exited.get() >= 0) {
            exitNotifier = std::make_unique<QSocketNotifier>(exited.get(), QSocketNotifier::Read);
            QObject::connect(exitNotifier.get(), &QSocketNotifier::activated, &loop, check);
        } else {
            poller.setInterval(2);
            QObject::connect(&poller, &QTimer::timeout, &loop, check);
            poller.start();
        }
        // Ends the loop even if the child never writes or exits; the poll after the branches then
        // finds it running and stops it.
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(static_cast<int>(milliseconds));
        if (!child.poll())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        while (!child.poll() && clock.elapsed() < milliseconds) {
            pollfd fds[2] = {{replyFd, POLLIN, 0}, {exited.get(), POLLIN, 0}};
            const qint64 left = milliseconds - clock.elapsed();
            // With 5000 ms left this waits at most 1000, with 300 left at most 300. The time may
            // run out between the loop's test and this line; the later max turns a negative value
            // into 0, since poll would take it as no limit.
            const int timeout = exited.get() >= 0 ? static_cast<int>(std::min<qint64>(left, 1000)) : 2;
            ::poll(fds, exited.get() >= 0 ? 2 : 1, std::max(timeout, 0));
            drain(replyFd, reply);
        }
    }
    if (!child.poll())
        child.stop();
    // What the child wrote just before it ended may still be in the pipe after the last read.
    drain(replyFd, reply);
}

QString endReason(const Child& child, qint64 milliseconds)
{
    const int status = child.status();
    // Tested first, because the SIGKILL sent by stop() would otherwise be reported as used-up
    // processor time. A limit of 20000 ms reads as 20 s.
    if (child.killed())
        return QStringLiteral("the decoder took longer than %1 s").arg(static_cast<double>(milliseconds) / 1000.0);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // The system sends SIGXCPU at the soft processor time limit and SIGKILL at the hard one.
        if (signal == SIGXCPU || signal == SIGKILL)
            return QStringLiteral("the decoder used up its time");
        return QStringLiteral("the decoder crashed (%1)").arg(QString::fromLocal8Bit(strsignal(signal)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return QStringLiteral("the decoder failed (exit code %1)").arg(WEXITSTATUS(status));
    // Reached with exit code 0 when the reply is missing or malformed.
    return QStringLiteral("the decoder gave no answer");
}

QImage mappedPicture(const protocol::DecoderReply& reply, const Fd& pixels)
{
    const auto format = static_cast<QImage::Format>(reply.format);
    const bool knownFormat = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    // The reply comes from another process, so its numbers are checked before use. The sides are
    // bounded before they are multiplied, and rows must have no padding: a width of 100 needs
    // bytesPerLine 400.
    const qint64 width = reply.width;
    const qint64 height = reply.height;
    if (!knownFormat || width <= 0 || height <= 0 || width > kMaxPictureSide
        || height > kMaxPictureSide || width * height > kMaxPicturePixels
        || reply.bytesPerLine != width * 4)
        throw Error(QStringLiteral("the decoder answered nonsense"));
    const auto bytes = static_cast<size_t>(reply.bytesPerLine * height);
    struct stat info {};
    // Touching mapped pages beyond the file's end would raise SIGBUS in this program, so the file
    // must really hold the bytes claimed.
    if (fstat(pixels.get(), &info) != 0 || info.st_size < static_cast<off_t>(bytes))
        throw Error(QStringLiteral("the decoder answered nonsense"));
    // Painting on the picture changes private pages, not the file. The mapping stays valid after
    // the descriptor is closed.
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, pixels.get(), 0);
    if (mapped == MAP_FAILED)
        throw Error(QStringLiteral("not enough memory"));
    struct Mapping {
        void* address;
        size_t bytes;
    };
    // QImage hands this to the cleanup function when the last image sharing the pixels goes;
    // munmap needs the length as well as the address.
    auto* mapping = new Mapping{mapped, bytes};
    return QImage(static_cast<uchar*>(mapped), static_cast<int>(width), static_cast<int>(height),
                  static_cast<qsizetype>(reply.bytesPerLine), format,
                  [](void* m) {
                      auto* p = static_cast<Mapping*>(m);
                      munmap(p->address, p->bytes);
                      delete p;
                  },
                  mapping);
}

} // namespace

QString decoderProgram()
{
    {
        const std::lock_guard lock(settingsMutex);
        if (!chosenProgram.isEmpty())
            return chosenProgram;
    }
    return installedFile(QStringLiteral(QUORVEL_DECODER_NAME), QStringLiteral(QUORVEL_PRIVATE_FROM_BIN));
}

bool decoderProcessStarted()
{
    return started;
}

void setDecoderProgram(const QString& path)
{
    const std::lock_guard lock(settingsMutex);
    chosenProgram = path;
}

DecoderLimits decoderLimits()
{
    const std::lock_guard lock(settingsMutex);
    return limits;
}

void setDecoderLimits(const DecoderLimits& newLimits)
{
    const std::lock_guard lock(settingsMutex);
    limits = newLimits;
}

void setDecoderSpins(bool spin)
{
    const std::lock_guard lock(settingsMutex);
    spins = spin;
}

void setDecoderTries(const QString& forbidden)
{
    const std::lock_guard lock(settingsMutex);
    tries = forbidden.toStdString();
}

qint64 lastDecoderProcessId()
{
    return lastPid;
}

namespace {

QImage decodeFrom(const char* decoder, const Fd& input, qint64 size)
{
    // decoderLimits locks settingsMutex itself, so it is called outside the block below; locking
    // that mutex twice in one thread would deadlock. The same holds for decoderProgram further
    // down.
    const DecoderLimits limit = decoderLimits();
    bool spin = false;
    std::string forbidden;
    {
        const std::lock_guard lock(settingsMutex);
        spin = spins;
        forbidden = tries;
    }
    const Fd pixels = memoryFile("quorvel-pixels");
    // The input's size is added to the address space limit, so a large picture does not eat into
    // the decoder's allowance: with 3221225472 bytes allowed, a picture of 10000000 gets
    // 3231225472.
    std::vector<std::string> arguments{decoder, protocol::kCpuSecondsOption,
                                       std::to_string(limit.cpuSeconds),
                                       protocol::kAddressSpaceOption,
                                       std::to_string(limit.addressSpaceBytes + size)};
    if (spin)
        arguments.emplace_back(protocol::kSpinOption);
    if (!forbidden.empty()) {
        arguments.emplace_back(protocol::kTryOption);
        arguments.push_back(forbidden);
    }
    Spawned process = spawn(decoderProgram(), arguments, input, pixels);
    QByteArray answer;
    waitFor(*process.child, process.reply.get(), answer, limit.wallMilliseconds);
    protocol::DecoderReply reply;
    // The size test comes first so that the copy never reads past the answer, and reply holds
    // values only if it passed. The message must fill the rest exactly; one byte more or less
    // makes the answer invalid.
    const bool whole = answer.size() >= qsizetype{sizeof reply}
        && (std::memcpy(&reply, answer.constData(), sizeof reply), reply.mark == protocol::kReplyMark)
        && reply.messageBytes <= protocol::kMaxMessageBytes
        && answer.size() == qsizetype{sizeof reply} + reply.messageBytes;
    const Child& child = *process.child;
    if (!whole || !WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
        // A refusal carries the decoder's own message, which is preferred even when the exit code
        // is not 0. A reply claiming success with exit code 3 is reported as a failure with that
        // code instead.
        if (whole && reply.decoded == 0 && WIFEXITED(child.status()))
            throw Error(QString::fromUtf8(answer.constData() + sizeof reply, reply.messageBytes));
        throw Error(endReason(child, limit.wallMilliseconds));
    }
    if (reply.decoded == 0)
        throw Error(QString::fromUtf8(answer.constData() + sizeof reply, reply.messageBytes));
    return mappedPicture(reply, pixels);
}

} // namespace

QImage decodeInProcess(const char* decoder, const char* data, qint64 size)
{
    // The memory file lives until the decoding is over. An empty picture skips the allocation, as
    // fallocate rejects a length of 0.
    const Fd input = memoryFile("quorvel-picture");
    // Its pages allocated in one go before they are filled: faster than one by one.
    if (size > 0 && fallocate(input.get(), 0, 0, static_cast<off_t>(size)) != 0)
        throw Error(QStringLiteral("not enough memory"));
    if (const int error = writeAll(input.get(), data, static_cast<std::size_t>(size)))
        throw Error(QStringLiteral("Cannot hand the picture to its decoder: %1").arg(systemReason(error)));
    return decodeFrom(decoder, input, size);
}

QImage decodeFileInProcess(const char* decoder, int fd, qint64 size)
{
    // A duplicate, because above may close the descriptor it is given and input closes its own at
    // the end; the caller's fd stays open.
    const Fd input = above(fcntl(fd, F_DUPFD_CLOEXEC, 0), "hand the picture to its decoder");
    return decodeFrom(decoder, input, size);
}

} // namespace platform
