/*
 * Checks the guard that lets one copy per name and display be the first, by a lock file, and lets
 * later copies send it requests through a Unix socket. Most tests play both copies in one process:
 * two guards made with the same arguments compete for the same lock, and the first one answers
 * from the event loop of the test's thread. It therefore makes progress only while the test waits
 * with waitUntil or settle, and a test that blocks this thread in another way also stops the first
 * copy. Other tests cover the display key, the choice of a private runtime directory and the
 * format of a request.
 */
#include "platform/core/Error.h"
#include "platform/os/FileIO.h"
#include "platform/os/SingleInstance.h"
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include "support/EnvSetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::SingleInstance;
using Role = SingleInstance::Role;

namespace {

// The condition is never true, so this lasts the full time, but unlike a plain sleep it lets the
// first copy handle its events. Tests call it before checking that nothing further has arrived.
void settle(int ms = 200)
{
    waitUntil([] { return false; }, ms);
}

// Uses lstat, so a symbolic link is described itself and not its target. The result includes the
// file type bits and has to be masked before permissions are compared; 0 means that the path could
// not be examined.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Copies at most one byte less than sun_path holds; since the structure starts zeroed, the path
// stays NUL-terminated. A longer path is cut off rather than refused: with the 108 bytes of Linux,
// 107 remain.
sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::min(sizeof address.sun_path - 1, static_cast<size_t>(native.size())));
    return address;
}

// A client of the guard's socket made of plain system calls, apart from the code under test.
// The first copy runs in this thread: while the socket is full, sending lets it run.
class Client {
public:
    // Non-blocking, because the peer is served by this same thread: a call that waited for it
    // would never return. A connect that cannot succeed at once fails and leaves connected()
    // false.
    explicit Client(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = addressOf(path);
        connected_ = fd_ && ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }

    // False when the first copy closed the connection before taking all of data.
    bool send(const QByteArray& data)
    {
        // Running out of these five seconds also ends in false, with part of the data sent. True
        // means that the kernel has taken all bytes, not that the first copy has read them.
        const QDeadlineTimer deadline(5000);
        qsizetype sent = 0;
        while (sent < data.size() && !deadline.hasExpired()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise
            // SIGPIPE would end the whole test program.
            const ssize_t n = ::send(fd_.get(), data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
            if (n >= 0)
                sent += n;
            else if (errno == EAGAIN)
                settle(10);
            else
                return false;
        }
        return sent == data.size();
    }

    // True once the first copy has closed its end.
    bool dropped() const
    {
        char byte = 0;
        // Peeks, so a waiting byte is not consumed and repeated calls agree. A result of 0 is an
        // orderly close, EAGAIN an open connection with nothing to read; any other error, such as
        // a reset, counts as dropped.
        const ssize_t n = ::recv(fd_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }

    void close() { fd_.reset(); }

private:
    // Owns the descriptor, so destroying a Client ends its connection. Tests use the end of a
    // block to tell the first copy that no more bytes will come.
    platform::UniqueFd fd_;
    bool connected_ = false;
};

// Counts the come-forward signals of a guard.
struct Requests {
    explicit Requests(SingleInstance& guard)
    {
        // The slot keeps a pointer to this object for as long as the guard lives, so a Requests
        // must not be copied or moved, and it must still exist whenever the guard's events run.
        // The paths that the signal carries are left out here, as Qt allows a slot to take fewer
        // arguments.
        QObject::connect(&guard, &SingleInstance::comeForwardRequested, &guard, [this] { ++count; });
    }
    int count = 0;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works with
    // a directory that was not made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Two calls with the same arguments act as two copies of the program. A guard used as a
    // temporary, as in make()->requestComeForward(), is gone at the end of that statement.
    std::unique_ptr<SingleInstance> make(const QString& name = QStringLiteral("quorvel"),
                                         const QString& display = QStringLiteral("x11:0"))
    {
        return std::make_unique<SingleInstance>(name, display, dir.path());
    }

    // Belongs to the fixture, so it outlives the guards that are local to a test body; their lock
    // and socket files are still in place when they are destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(SingleInstanceTest, OneFirstCopyPerNameAndDisplay)
{
    const auto first = make();
    ASSERT_EQ(first->role(), Role::First) << first->failure();
    EXPECT_TRUE(first->isListening()) << first->failure();

    // The first guard stays alive throughout, so only a row matching both its name and its display
    // may be Later. One differing part is enough for First: quorvel on x11:1 and other on x11:0
    // each get a lock of their own.
    const struct {
        const char* name;
        const char* display;
        Role role;
    } cases[] = {
        {"quorvel", "x11:0", Role::Later},
        {"quorvel", "x11:1", Role::First},
        {"quorvel", "wayland:wayland-0", Role::First},
        {"other", "x11:0", Role::First},
    };
    for (const auto& c : cases) {
        const auto guard = make(QString::fromLatin1(c.name), QString::fromLatin1(c.display));
        EXPECT_EQ(guard->role(), c.role) << c.name << " on " << c.display << ": " << guard->failure();
    }
}

TEST_F(SingleInstanceTest, LockEndsWithTheFirstCopy)
{
    auto first = make();
    ASSERT_EQ(first->role(), Role::First);
    // Keep the path now, since the guard that knows it is destroyed before the check.
    const QString socket = first->serverPath();
    EXPECT_TRUE(QFile::exists(socket));
    first.reset();
    EXPECT_FALSE(QFile::exists(socket)) << "the socket outlived its copy";
    EXPECT_EQ(make()->role(), Role::First) << "the lock outlived its copy";
}

TEST_F(SingleInstanceTest, LaterCopyBringsTheFirstForward)
{
    const auto first = make();
    Requests requests(*first);
    const auto later = make();
    ASSERT_EQ(later->role(), Role::Later);
    EXPECT_TRUE(later->requestComeForward());
    // A true result from requestComeForward is not taken as proof of the signal; the first copy
    // still needs its event loop to read the request, so the count is awaited separately.
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    EXPECT_TRUE(later->requestComeForward());
    EXPECT_TRUE(waitUntil([&] { return requests.count == 2; })) << "one request per later copy";
}

// A later copy can find the lock taken before the first copy listens.
TEST_F(SingleInstanceTest, RequestWaitsForTheFirstCopyToListen)
{
    // Stands in for a first copy that has the lock but no socket yet. The name is the one the
    // guard would build, with the colon of x11:0 written as %3A. A flock belongs to the open that
    // took it, so the guard's own open of the file conflicts with this one even within a single
    // process.
    const int holder = ::open(QFile::encodeName(dir.filePath(QStringLiteral("quorvel-x11%3A0.lock"))).constData(),
                              O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto later = make();
    ASSERT_EQ(later->role(), Role::Later);
    // Ties the name written by hand above to the guard's real one. If the two drifted apart, the
    // test would be holding an unrelated file.
    ASSERT_EQ(later->lockPath(), dir.filePath(QStringLiteral("quorvel-x11%3A0.lock")));
    ::close(holder);

    bool delivered = false;
    // Needs its own thread: the request may wait up to five seconds, and in that time this thread
    // has to create the copy that answers it. The flag delivered is written there and read here
    // only after wait(), which orders the two accesses.
    const std::unique_ptr<QThread> client(
        QThread::create([&] { delivered = later->requestComeForward(std::chrono::seconds(5)); }));
    client->start();
    // Gives the request time to find no one listening, so that it really has to wait for the guard
    // made next.
    settle(300);
    const auto first = make();
    Requests requests(*first);
    ASSERT_EQ(first->role(), Role::First);
    // Comes before client->wait(), which blocks this thread and would keep the first copy from
    // handling the request.
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    client->wait();
    EXPECT_TRUE(delivered);
}

TEST_F(SingleInstanceTest, RequestFailsWhenNoCopyListens)
{
    const auto first = make();
    ASSERT_EQ(first->role(), Role::First);
    const auto later = make();
    QFile::remove(first->serverPath());  // as if the first copy could not listen
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(later->requestComeForward(std::chrono::milliseconds(300)));
    // The lower bound leaves 50 ms of slack below the 300 ms asked for, to allow for timer
    // rounding; the upper one shows that the given timeout was used and the call did not hang on.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(SingleInstanceTest, OnlyTheExactRequestCounts)
{
    const QByteArray request = SingleInstance::comeForwardRequest();
    // Each row is sent over a raw connection, chunk by chunk, with a pause that lets the first
    // copy read each piece separately. Only the exact bytes followed by a close may count, so a
    // valid beginning with anything after it is refused as well.
    const struct {
        const char* label;
        QList<QByteArray> chunks;
        bool counts;
    } cases[] = {
        {"the request", {request}, true},
        {"the request in pieces", {request.left(3), request.mid(3)}, true},
        {"nothing", {}, false},
        {"other bytes", {QByteArrayLiteral("come forwarD")}, false},
        {"closed half way", {request.left(5)}, false},
        {"one byte more", {request + '\n'}, false},
        {"the request twice", {request + request}, false},
        {"a megabyte", {QByteArray(1 << 20, 'x')}, false},
    };
    for (const auto& c : cases) {
        const auto first = make();
        ASSERT_EQ(first->role(), Role::First);
        Requests requests(*first);
        {
            // The inner block closes the connection before the later copy makes its request, so
            // the end of the data is part of every case.
            Client client(first->serverPath());
            ASSERT_TRUE(client.connected()) << c.label;
            for (const QByteArray& chunk : c.chunks) {
                client.send(chunk);  // the first copy may hang up half way
                settle(20);
            }
        }
        const auto later = make();
        ASSERT_TRUE(later->requestComeForward()) << c.label;
        // A proper request follows each case and must always count: 2 when the raw bytes were
        // valid too, otherwise 1. It also shows that bad input did not stop the guard. Waiting for
        // at least this number and comparing again after settle() catches a surplus signal that
        // comes late.
        const int expected = c.counts ? 2 : 1;
        EXPECT_TRUE(waitUntil([&] { return requests.count >= expected; })) << c.label;
        settle();
        EXPECT_EQ(requests.count, expected) << c.label;
    }
}

TEST_F(SingleInstanceTest, StalledConnectionsAreDroppedAndBlockNoOne)
{
    const auto first = make();
    Requests requests(*first);
    std::vector<std::unique_ptr<Client>> stalled;
    // Fifty connections stop after four bytes and fifty send nothing. The loop does not wait for
    // the first copy, so the connections have to fit into the queue of its listening socket; a
    // non-blocking connect to a full queue would fail here.
    for (int i = 0; i < 100; ++i) {
        stalled.push_back(std::make_unique<Client>(first->serverPath()));
        ASSERT_TRUE(stalled.back()->connected()) << i;
        if (i % 2 == 0) {  // half way through the request; the others send nothing
            ASSERT_TRUE(stalled.back()->send(SingleInstance::comeForwardRequest().left(4)));
        }
    }

    EXPECT_TRUE(make()->requestComeForward());
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    // The clients keep their ends open, so only the guard itself can end these connections, and it
    // must do so within the four seconds allowed.
    EXPECT_TRUE(waitUntil([&] { return std::ranges::all_of(stalled, [](const auto& c) { return c->dropped(); }); }, 4000))
        << "a connection that never finishes its request is kept open";
    EXPECT_EQ(requests.count, 1);
}

// The socket file and its directory keep other users out; the peer check stands behind them.
TEST_F(SingleInstanceTest, RequestsOfOtherUsersAreIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    const auto first = make();
    Requests requests(*first);
    // Opens the directory and the socket file to everyone, which leaves the check of the peer's
    // user as the only thing that can reject the request.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(first->serverPath()).constData(), 0777), 0);
    const sockaddr_un address = addressOf(first->serverPath());
    // Built before the fork, like the address. In the child of a process with threads, allocating
    // memory could wait forever for a lock that some other thread held at the fork.
    const QByteArray request = SingleInstance::comeForwardRequest();

    const pid_t child = ::fork();
    // The group is changed before the user, because setgid needs the rights that setuid gives
    // away. The exit status tells the parent what happened: 0 sent, 1 not sent in full, 2 no
    // connection, 3 no change of user.
    if (child == 0) {
        // Async-signal-safe calls only: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        const bool sent = ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size();
        ::_exit(sent ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Not reaching the socket, for instance because a directory above it is closed to others, says
    // nothing about the peer check, so the test is skipped. Status 1 or 3 fails at the next
    // assertion.
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "another user cannot reach " << dir.path();
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's request was not sent";

    // The first copy had no turn while waitpid blocked this thread, so it meets the foreign
    // request only now. Without this pause a count of 0 would prove nothing.
    settle();
    EXPECT_EQ(requests.count, 0) << "a request of another user counted";
    EXPECT_TRUE(make()->requestComeForward());
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; })) << "the guard stopped answering its own user";
}

// What a copy that was killed leaves behind: its lock file and its socket file.
TEST_F(SingleInstanceTest, LeftoversOfACrashedCopyAreTakenOver)
{
    const QString base = dir.filePath(QStringLiteral("quorvel-x11%3A0"));
    // Tries the lock file alone first, then together with a socket file. An existing lock file
    // that no process holds locked must not make the new copy a later one, whatever it contains.
    for (const bool socketLeft : {false, true}) {
        QFile lock(base + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write("4242\nquorvel\n");
        lock.close();
        if (socketLeft) {
            const platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
            const sockaddr_un address = addressOf(base + QStringLiteral(".socket"));
            // Binding fails if the path already exists, so this also needs the guard of the
            // previous round to have removed its socket file. For the same reason the new guard
            // has to clear this leftover before it can listen.
            ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // Closed at the end of this block: the socket file stays, with no one listening.
            ASSERT_TRUE(QFile::exists(base + QStringLiteral(".socket")));
        }
        const auto first = make();
        ASSERT_EQ(first->role(), Role::First) << "socket left: " << socketLeft << " " << first->failure();
        EXPECT_TRUE(first->isListening()) << first->failure();
        Requests requests(*first);
        EXPECT_TRUE(make()->requestComeForward());
        EXPECT_TRUE(waitUntil([&] { return requests.count == 1; })) << "socket left: " << socketLeft;
    }
}

TEST_F(SingleInstanceTest, StartedProgramsDoNotInheritTheLock)
{
    auto first = make();
    ASSERT_EQ(first->role(), Role::First);
    QProcess child;
    // A flock lasts until every descriptor sharing the same open is closed. If the child had
    // inherited the lock's descriptor, first.reset() would not free the lock for as long as sleep
    // runs, and the next guard would be Later.
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    first.reset();
    const auto next = make();
    EXPECT_EQ(next->role(), Role::First) << "a program started by the first copy kept its lock";
    child.kill();
    child.waitForFinished();
}

TEST_F(SingleInstanceTest, OnlyTheUserCanReachTheSocket)
{
    const auto first = make();
    ASSERT_TRUE(first->isListening());
    // The mode is compared only in the group and other bits, none of which may be set; what the
    // owner may do is left open.
    EXPECT_EQ(modeOf(first->serverPath()) & (S_IRWXG | S_IRWXO), 0u);
    EXPECT_EQ(modeOf(first->lockPath()) & (S_IRWXG | S_IRWXO), 0u);
}

TEST(DisplayKey, CopiesOnOneDisplayMeetOthersStayApart)
{
    // The platform name decides which variable counts: xcb ignores the Wayland name, and wayland
    // ignores DISPLAY. The screen number is dropped, since screens of one X server belong to one
    // display: ":0.1" gives x11:0, and "localhost:10.0" gives x11localhost:10. Wayland without a
    // name falls back to wayland-0.
    const struct {
        const char* platform;
        const char* x11;
        const char* wayland;
        const char* key;
    } cases[] = {
        {"xcb", ":0", "", "x11:0"},
        {"xcb", ":0.0", "", "x11:0"},
        {"xcb", ":0.1", "wayland-0", "x11:0"},
        {"xcb", ":1", "", "x11:1"},
        {"xcb", "localhost:10.0", "", "x11localhost:10"},
        {"wayland", ":0", "wayland-1", "wayland:wayland-1"},
        {"wayland-egl", "", "", "wayland:wayland-0"},
        {"offscreen", ":0", "", "offscreen"},
        {"", "", "", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::displayKey(QString::fromLatin1(c.platform), QString::fromLatin1(c.x11),
                                       QString::fromLatin1(c.wayland)),
                  QString::fromLatin1(c.key))
            << c.platform << " " << c.x11 << " " << c.wayland;
    }
}

namespace {

// Sets XDG_RUNTIME_DIR for a test and puts the old value back.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // hadValue is kept separately to restore the right one of the two.
        saved = qgetenv("XDG_RUNTIME_DIR");
        hadValue = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        if (hadValue)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // Only builds the expected path and creates nothing. The effective user id is part of the
    // name: for id 1000 it ends in base/quorvel-1000.
    QString fallback() const
    {
        return dir.filePath(QStringLiteral("base/quorvel-%1").arg(::geteuid()));
    }

    QTemporaryDir dir;
    QByteArray saved;
    bool hadValue = false;
};

} // namespace

TEST_F(RuntimeDirectoryTest, UsesAPrivateRuntimeDirectoryElseMakesOne)
{
    const QString base = dir.filePath(QStringLiteral("base"));
    ASSERT_TRUE(QDir().mkpath(base));
    const QString priv = dir.filePath(QStringLiteral("private"));
    const QString open = dir.filePath(QStringLiteral("open"));
    const QString file = dir.filePath(QStringLiteral("file"));
    // The modes that mkpath gives depend on the umask, so both directories get theirs explicitly.
    // With 0755 others can only read and enter, and that is already enough for a refusal.
    ASSERT_TRUE(QDir().mkpath(priv) && QDir().mkpath(open));
    ::chmod(QFile::encodeName(priv).constData(), 0700);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    QFile(file).open(QIODevice::WriteOnly);

    // In xdg, std::nullopt removes the variable, while a null QString sets it to an empty value.
    // Six of the seven rows expect the same fallback: the first of them has it created, and the
    // later ones must accept the directory they find.
    const struct {
        const char* label;
        std::optional<QString> xdg;
        QString expected;
    } cases[] = {
        {"private", priv, priv},
        {"unset", std::nullopt, fallback()},
        {"empty", QString(), fallback()},
        {"relative", QStringLiteral("private"), fallback()},
        {"open to others", open, fallback()},
        {"a file", file, fallback()},
        {"missing", dir.filePath(QStringLiteral("missing")), fallback()},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.xdg));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(platform::runtimeDirectory(QStringLiteral("quorvel"), base), c.expected) << c.label;
    }
    EXPECT_EQ(modeOf(fallback()) & 07777, 0700u);
}

TEST_F(RuntimeDirectoryTest, WithoutARuntimeDirectoryTheFallbackIsInTheHome)
{
    // Not a shared name in /tmp, which another user could make first.
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString uid = QString::number(::geteuid());
    // The home directory is not created beforehand, so the call has to make the missing parents
    // down to .cache as well.
    const EnvSetting homeSetting("HOME", QFile::encodeName(home));
    qunsetenv("XDG_RUNTIME_DIR");
    // A relative XDG_CACHE_HOME is to be ignored, as the XDG base directory specification asks, so
    // that row expects the same path as the unset one.
    struct Case { const char* label; std::optional<QString> cache; QString expected; };
    const Case cases[] = {
        {"cache unset", std::nullopt, home + QStringLiteral("/.cache/quorvel-") + uid},
        {"cache relative", QStringLiteral("cache"), home + QStringLiteral("/.cache/quorvel-") + uid},
        {"cache set", dir.filePath(QStringLiteral("cache")), dir.filePath(QStringLiteral("cache/quorvel-")) + uid},
    };
    for (const Case& c : cases) {
        // EnvSetting is built in place inside the optional and lives until the end of this round,
        // so the value is in effect during the call below.
        const std::optional<EnvSetting> cache =
            c.cache ? std::optional<EnvSetting>(std::in_place, "XDG_CACHE_HOME", QFile::encodeName(*c.cache)) : std::nullopt;
        if (!c.cache)
            qunsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(platform::runtimeDirectory(QStringLiteral("quorvel")), c.expected) << c.label;
        EXPECT_EQ(modeOf(c.expected) & 07777, 0700u) << c.label;
    }
}

TEST_F(RuntimeDirectoryTest, RefusesAFallbackOthersCouldTamperWith)
{
    const QString base = dir.filePath(QStringLiteral("base"));
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(base) && QDir().mkpath(target));
    ::chmod(QFile::encodeName(target).constData(), 0700);
    const QByteArray path = QFile::encodeName(fallback());

    // Each preparation returns false where this user cannot make the case.
    const struct {
        const char* label;
        std::function<bool()> prepare;
    } cases[] = {
        {"open to others", [&] { return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0777) == 0; }},
        {"a link to a private directory", [&] { return ::symlink(QFile::encodeName(target).constData(), path.constData()) == 0; }},
        {"a file", [&] { return QFile(fallback()).open(QIODevice::WriteOnly); }},
        {"owned by another user", [&] { return ::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), 65534, 65534) == 0; }},
    };
    qunsetenv("XDG_RUNTIME_DIR");
    // Each round first clears the path, whatever the previous one left there: unlink takes a file
    // or a link, without touching the link's target, and rmdir takes a directory. The call that
    // does not fit simply fails.
    for (const auto& c : cases) {
        ::unlink(path.constData());
        ::rmdir(path.constData());
        if (!c.prepare()) {
            std::printf("not run here: %s\n", c.label);
            // Leaves out this case alone; GTEST_SKIP would end the test and lose the remaining
            // cases.
            continue;
        }
        EXPECT_THROW(platform::runtimeDirectory(QStringLiteral("quorvel"), base), platform::Error) << c.label;
    }
}

TEST_F(SingleInstanceTest, NoGuardWhenNoLockCanBeMade)
{
    const SingleInstance guard(QStringLiteral("quorvel"), QStringLiteral("x11:0"), dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(guard.role(), Role::Unguarded);
    // The role and isFirst() differ on purpose here: Unguarded says that nothing is locked, while
    // isFirst() answers whether this copy should go on running.
    EXPECT_TRUE(guard.isFirst()) << "a copy that cannot lock must still run";
    EXPECT_TRUE(guard.failure().contains(dir.filePath(QStringLiteral("missing")))) << guard.failure();
}

TEST_F(SingleInstanceTest, CopiesStartingTogetherLeaveOneFirst)
{
    constexpr int copies = 10;
    // A race shows up only now and then, so the start is repeated. Each round has a new latch,
    // because a latch cannot be used twice.
    for (int round = 0; round < 20; ++round) {
        std::latch made(copies);
        std::atomic<int> firsts = 0;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < copies; ++i) {
            threads.emplace_back(QThread::create([&] {
                // Each guard is made and destroyed in its own thread. The lambda refers to locals
                // of this round, so the threads must all be waited for before the round ends.
                const SingleInstance guard(QStringLiteral("quorvel"), QStringLiteral("x11:0"), dir.path());
                if (guard.role() == Role::First)
                    ++firsts;
                // Without this meeting point an early thread could drop its guard before a late
                // one starts; the late one would then rightly be First too, and the count would
                // exceed one.
                made.arrive_and_wait();  // all hold their guards at once
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        ASSERT_EQ(firsts.load(), 1) << "round " << round;
    }
}

TEST(SingleInstanceRequest, CarriesOnlyWellFormedPaths)
{
    const QByteArray header = SingleInstance::comeForwardRequest();
    // Exactly maxPathSize bytes including the slash, so that one more byte crosses the limit.
    const QByteArray longest = '/' + QByteArray(SingleInstance::maxPathSize - 1, 'p');
    // Each path is preceded by a NUL and nothing follows the last one, so a closing NUL announces
    // an empty path and the request is refused. Paths are raw bytes: \xff is not valid UTF-8 and
    // must still pass. One bad path rejects the whole request. The NUL after the other header is a
    // QByteArray because adding a char to a string literal would move the pointer instead of
    // joining text.
    const struct {
        const char* label;
        QByteArray request;
        std::optional<QList<QByteArray>> paths;
    } cases[] = {
        {"no paths", header, QList<QByteArray>{}},
        {"two paths", header + '\0' + "/a b" + '\0' + "/-x\xff", QList<QByteArray>{"/a b", "/-x\xff"}},
        {"the longest path", header + '\0' + longest, QList<QByteArray>{longest}},
        {"a path too long", header + '\0' + longest + 'p', std::nullopt},
        {"a relative path", header + '\0' + "a", std::nullopt},
        {"an empty path", header + '\0' + "/a" + '\0', std::nullopt},
        {"no separator", header + "/a", std::nullopt},
        {"another header", "come forwarD" + QByteArray(1, '\0') + "/a", std::nullopt},
        {"over the size limit", header + QByteArray(SingleInstance::maxRequestSize, '/'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstance::parseRequest(c.request), c.paths) << c.label;

    // What does not fit is left out, whole paths only.
    QList<QByteArray> many;
    for (int i = 0; i < 40; ++i)
        many << longest;
    // The relative path at the end is short enough to fit into leftover room, but if it were
    // included, parseRequest would refuse the whole request.
    const QByteArray request = SingleInstance::comeForwardRequest(many + QList<QByteArray>{"relative"});
    EXPECT_LE(request.size(), SingleInstance::maxRequestSize);
    const auto taken = SingleInstance::parseRequest(request);
    ASSERT_TRUE(taken.has_value());
    // Each path costs its own size plus one separator, and integer division drops the part that
    // does not fit. With 100 bytes of room and paths of 30 bytes, 100 / 31 gives 3 whole paths.
    EXPECT_EQ(taken->size(), (SingleInstance::maxRequestSize - header.size()) / (longest.size() + 1));
}

TEST_F(SingleInstanceTest, PathsArriveWithTheRequestAndOversizedOnesAreDropped)
{
    const auto first = make();
    ASSERT_EQ(first->role(), Role::First);
    QList<QList<QByteArray>> received;
    QObject::connect(first.get(), &SingleInstance::comeForwardRequested, first.get(),
                     [&](const QList<QByteArray>& paths) { received << paths; });

    // Spaces, a name beginning with a dash and a byte that is not valid UTF-8 must all arrive
    // unchanged and in order.
    const QList<QByteArray> paths{"/tmp/two words/pic.gif", "/tmp/-notes.txt", "/tmp/caf\xe9"};
    EXPECT_TRUE(make()->requestComeForward(paths));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), paths);

    {
        Client oversized(first->serverPath());
        ASSERT_TRUE(oversized.connected());
        // The result is ignored because the first copy may hang up before everything is sent. The
        // client stays open during the wait below, so the drop has to come from the size alone and
        // not from the end of the data.
        oversized.send(SingleInstance::comeForwardRequest() + '\0' + '/'
                       + QByteArray(SingleInstance::maxRequestSize, 'x'));
        EXPECT_TRUE(waitUntil([&] { return oversized.dropped(); })) << "an oversized request is read on";
    }
    EXPECT_TRUE(make()->requestComeForward());
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    settle();
    // Two in total, the first request and this one: the oversized request gave no signal, not even
    // one with a shortened list.
    EXPECT_EQ(received.size(), 2);
    EXPECT_TRUE(received.last().isEmpty());
}
