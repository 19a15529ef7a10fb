/*
 * Checks the guard that lets one copy of a program run per name and display. A guard takes a lock
 * file to settle its role; the first copy then listens on a socket beside that file, and a later
 * copy sends it a fixed request, which surfaces as a signal. Most tests play several copies inside
 * one process by making several guards over the same temporary directory, and run events until the
 * signal arrives. The rest cover the two helpers around the guard: the key that identifies a
 * display and the choice of a private runtime directory.
 */
#include "platform/Error.h"
#include "platform/SingleInstance.h"
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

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
#include <unistd.h>
#include <vector>

using platform::SingleInstance;
using Role = SingleInstance::Role;

namespace {

// Waits on a condition that never holds, so events keep running for the whole time. It is used
// where something must be shown not to happen.
void settle(int ms = 200)
{
    waitUntil([] { return false; }, ms);
}

// Uses lstat(), so a link is reported as itself and not as its target. The result includes the
// file type bits, which callers mask out, and is 0 where the path cannot be examined.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Counts the come-forward signals of a guard.
struct Requests {
    // The lambda holds the address of this object, so it must not be copied or moved, and no
    // signal may arrive after it is gone. The tests declare it after its guard, so it is destroyed
    // first, with no events run in between.
    explicit Requests(SingleInstance& guard)
    {
        QObject::connect(&guard, &SingleInstance::comeForwardRequested, &guard, [this] { ++count; });
    }
    int count = 0;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The defaults give guards that compete for the same lock; changing either argument gives an
    // independent one. The directory is passed in, which keeps the tests away from the user's real
    // runtime directory.
    std::unique_ptr<SingleInstance> make(const QString& name = QStringLiteral("quorvel"),
                                         const QString& display = QStringLiteral("x11:0"))
    {
        return std::make_unique<SingleInstance>(name, display, dir.path());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SingleInstanceTest, OneFirstCopyPerNameAndDisplay)
{
    const auto first = make();
    ASSERT_EQ(first->role(), Role::First) << first->failure();
    EXPECT_TRUE(first->isListening()) << first->failure();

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
    // Each guard is gone at the end of its pass, so a case competes only with first and not with
    // the cases before it.
    for (const auto& c : cases) {
        const auto guard = make(QString::fromLatin1(c.name), QString::fromLatin1(c.display));
        EXPECT_EQ(guard->role(), c.role) << c.name << " on " << c.display << ": " << guard->failure();
    }
}

TEST_F(SingleInstanceTest, LockEndsWithTheFirstCopy)
{
    auto first = make();
    ASSERT_EQ(first->role(), Role::First);
    const QString socket = first->serverPath();
    EXPECT_TRUE(QFile::exists(socket));
    // Destroying the guard must both remove the socket file and free the lock, so the path was
    // saved beforehand.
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
    // The count is awaited and not read at once, because the first copy lives in this same thread
    // and needs events to run before it can signal.
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    EXPECT_TRUE(later->requestComeForward());
    EXPECT_TRUE(waitUntil([&] { return requests.count == 2; })) << "one request per later copy";
}

// A later copy can find the lock taken before the first copy listens.
TEST_F(SingleInstanceTest, RequestWaitsForTheFirstCopyToListen)
{
    // Takes the lock by hand to imitate a first copy that has not begun to listen. The file name
    // is the name, a dash and the display, with the colon of x11:0 written as %3A; the check of
    // lockPath() below confirms that both sides mean the same file.
    const int holder = ::open(QFile::encodeName(dir.filePath(QStringLiteral("quorvel-x11%3A0.lock"))).constData(),
                              O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto later = make();
    ASSERT_EQ(later->role(), Role::Later);
    ASSERT_EQ(later->lockPath(), dir.filePath(QStringLiteral("quorvel-x11%3A0.lock")));
    ::close(holder);

    bool delivered = false;
    // The request waits for a listener, for up to five seconds, so it runs in its own thread while
    // this one creates the first copy and serves its events. By then the hand-made lock is
    // released, which lets the new guard become first.
    const std::unique_ptr<QThread> client(
        QThread::create([&] { delivered = later->requestComeForward(std::chrono::seconds(5)); }));
    client->start();
    settle(300);
    const auto first = make();
    Requests requests(*first);
    ASSERT_EQ(first->role(), Role::First);
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    // Joining the thread first makes it correct to read delivered, a plain bool that the thread
    // writes.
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
    // The limit is 300 ms: at least 250 shows that the request kept trying, and less than 2000
    // that it gave up in time. The lower bound leaves room for timer rounding.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(SingleInstanceTest, OnlyTheExactRequestCounts)
{
    const QByteArray request = SingleInstance::comeForwardRequest();
    const struct {
        const char* label;
        QList<QByteArray> chunks;
        // Whether the chunks, taken together up to the end of the connection, amount to one valid
        // request.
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
            QLocalSocket socket;
            socket.connectToServer(first->serverPath());
            ASSERT_TRUE(socket.waitForConnected(1000)) << c.label;
            for (const QByteArray& chunk : c.chunks) {
                socket.write(chunk);
                socket.flush();
                // The pause lets the pieces arrive separately, so the first copy has to put them
                // together itself.
                settle(20);
            }
            socket.disconnectFromServer();
        }
        // A proper request follows each case, to show that the first copy still answers after odd
        // input. It adds one to the count: "the request in pieces" ends at 2, "one byte more" at
        // 1.
        const auto later = make();
        ASSERT_TRUE(later->requestComeForward()) << c.label;
        const int expected = c.counts ? 2 : 1;
        EXPECT_TRUE(waitUntil([&] { return requests.count >= expected; })) << c.label;
        // Reaching the expected count is not enough; a surplus signal gets time to arrive before
        // the exact comparison.
        settle();
        EXPECT_EQ(requests.count, expected) << c.label;
    }
}

TEST_F(SingleInstanceTest, StalledConnectionIsDroppedAndBlocksNoOne)
{
    const auto first = make();
    Requests requests(*first);
    QLocalSocket stalled;
    stalled.connectToServer(first->serverPath());
    ASSERT_TRUE(stalled.waitForConnected(1000));
    // Four bytes and then silence, with the connection left open, so only the first copy can end
    // it.
    stalled.write(SingleInstance::comeForwardRequest().left(4));
    stalled.flush();

    // Sent while the stalled connection is still open, so a first copy that served its connections
    // strictly one after another would fail here.
    EXPECT_TRUE(make()->requestComeForward());
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    EXPECT_TRUE(waitUntil([&] { return stalled.state() == QLocalSocket::UnconnectedState; }, 4000))
        << "a connection that never finishes its request is kept open";
    // Dropping the unfinished request must not count as a request.
    EXPECT_EQ(requests.count, 1);
}

// What a copy that was killed leaves behind: its lock file and its socket file.
TEST_F(SingleInstanceTest, LeftoversOfACrashedCopyAreTakenOver)
{
    const QString base = dir.filePath(QStringLiteral("quorvel-x11%3A0"));
    // The first pass leaves only the lock file, the second also a socket file.
    for (const bool socketLeft : {false, true}) {
        QFile lock(base + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file has contents but nobody holds a lock on it, so its mere existence must not make
        // the next copy a later one.
        lock.write("4242\nquorvel\n");
        lock.close();
        if (socketLeft) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Zeroed, so that the path copied below without its terminator still ends in a null
            // byte.
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(base + QStringLiteral(".socket"));
            std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
            // bind() creates the socket file. Since a second bind() to an existing path fails, the
            // new first copy has to clear the file away before it can listen.
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);  // the socket file stays, with no one listening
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

// An flock() lock belongs to the open file and not to the process, so a child that inherited the
// descriptor would keep it after the first copy ends. The sleep is still running when the next
// guard is made, which is what makes the check meaningful.
TEST_F(SingleInstanceTest, StartedProgramsDoNotInheritTheLock)
{
    auto first = make();
    ASSERT_EQ(first->role(), Role::First);
    QProcess child;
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
    // No bit for group or others may be set, on the socket here or on the lock file below.
    EXPECT_EQ(modeOf(first->serverPath()) & (S_IRWXG | S_IRWXO), 0u);
    EXPECT_EQ(modeOf(first->lockPath()) & (S_IRWXG | S_IRWXO), 0u);
}

// For X11 the screen number is dropped, so :0.0 and :0.1 both give x11:0, while a host name stays
// in the key. The platform in use decides which variable matters: xcb ignores a Wayland name and
// wayland ignores :0. An empty Wayland name counts as wayland-0, and a platform with neither kind
// of display is its own key.
TEST(DisplayKey, CopiesOnOneDisplayMeetOthersStayApart)
{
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
        saved = qgetenv("XDG_RUNTIME_DIR");
        // Kept apart from the value, because qgetenv() gives an empty array for an unset variable
        // as well as for an empty one, and TearDown must restore the right one of the two.
        hadValue = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        if (hadValue)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // The directory expected when XDG_RUNTIME_DIR is not usable: the name and the effective user
    // id, below the base.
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
    ASSERT_TRUE(QDir().mkpath(priv) && QDir().mkpath(open));
    ::chmod(QFile::encodeName(priv).constData(), 0700);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    QFile(file).open(QIODevice::WriteOnly);

    const struct {
        const char* label;
        // No value means that the variable is unset, which is a different case from an empty
        // string.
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
    // The first fallback case has to create the directory, and the later ones must accept the same
    // directory again.
    for (const auto& c : cases) {
        if (c.xdg)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.xdg));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(platform::runtimeDirectory(QStringLiteral("quorvel"), base), c.expected) << c.label;
    }
    // The mask 07777 also covers the set-id and sticky bits, so the mode has to be exactly 0700.
    EXPECT_EQ(modeOf(fallback()) & 07777, 0700u);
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
        // Sets up the bad fallback at path. In the first case chmod() follows mkdir() because the
        // umask could trim the mode 0777. The link points to a directory that is itself private,
        // so only its being a link can be the reason to refuse it.
        std::function<bool()> prepare;
    } cases[] = {
        {"open to others", [&] { return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0777) == 0; }},
        {"a link to a private directory", [&] { return ::symlink(QFile::encodeName(target).constData(), path.constData()) == 0; }},
        {"a file", [&] { return QFile(fallback()).open(QIODevice::WriteOnly); }},
        {"owned by another user", [&] { return ::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), 65534, 65534) == 0; }},
    };
    // Without the variable the call has to turn to the fallback, which is the path under test.
    qunsetenv("XDG_RUNTIME_DIR");
    // Whatever the previous case left is removed first: unlink() handles a file or link, rmdir()
    // an empty directory, and the call that does not fit simply fails.
    for (const auto& c : cases) {
        ::unlink(path.constData());
        ::rmdir(path.constData());
        // Giving a directory to another user normally needs root, so that case is passed over for
        // an ordinary user.
        if (!c.prepare()) {
            std::printf("not run here: %s\n", c.label);
            continue;
        }
        EXPECT_THROW(platform::runtimeDirectory(QStringLiteral("quorvel"), base), platform::Error) << c.label;
    }
}

TEST_F(SingleInstanceTest, NoGuardWhenNoLockCanBeMade)
{
    // The directory does not exist, so the lock file cannot be created in it. The role is then
    // Unguarded, not First, although isFirst() is true for both.
    const SingleInstance guard(QStringLiteral("quorvel"), QStringLiteral("x11:0"), dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(guard.role(), Role::Unguarded);
    EXPECT_TRUE(guard.isFirst()) << "a copy that cannot lock must still run";
    EXPECT_TRUE(guard.failure().contains(dir.filePath(QStringLiteral("missing")))) << guard.failure();
}

TEST_F(SingleInstanceTest, CopiesStartingTogetherLeaveOneFirst)
{
    constexpr int copies = 10;
    for (int round = 0; round < 20; ++round) {
        // Without the latch a quick thread could release its guard before a slow one tried, and
        // both would rightly be first. With it, ten guards exist together and just one may hold
        // the lock.
        std::latch made(copies);
        std::atomic<int> firsts = 0;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < copies; ++i) {
            // The captures by reference hold because the threads are joined below, before the
            // latch and the counter of this round go away.
            threads.emplace_back(QThread::create([&] {
                const SingleInstance guard(QStringLiteral("quorvel"), QStringLiteral("x11:0"), dir.path());
                if (guard.role() == Role::First)
                    ++firsts;
                made.arrive_and_wait();  // all hold their guards at once
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        ASSERT_EQ(firsts.load(), 1) << "round " << round;
    }
}
