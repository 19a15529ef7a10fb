#include "platform/os/SingleInstance.h"
#include "platform/core/Error.h"
#include "platform/files/SystemCalls.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QVariant>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to deliver its request before it is dropped.
constexpr std::chrono::milliseconds connectionTimeout{2000};
// Pause between attempts to reach a first copy that is not listening yet.
constexpr std::chrono::milliseconds retryPause{20};
// Pause before accepting again when this process has no descriptor to spare.
constexpr std::chrono::milliseconds acceptPause{100};

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why path cannot hold private runtime files, or empty when it can. followLinks is for a
// directory the user named; one we make ourselves must not be a link.
QString privateDirectoryProblem(const QString& path, bool followLinks)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    const int rc = followLinks ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    if (rc != 0)
        return systemError(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a directory");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("open to other users");
    return {};
}

// The longest path a local socket can have.
constexpr qsizetype maxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

bool fitsSocketPath(const QString& path)
{
    return QFile::encodeName(path).size() <= maxSocketPath;
}

// The address of the local socket at path; nothing when the path is too long for one.
std::optional<sockaddr_un> socketAddress(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.size() > maxSocketPath)
        return std::nullopt;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    return address;
}

const sockaddr* asSocketAddress(const sockaddr_un& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

UniqueFd localSocket()
{
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

bool samePeerUser(int descriptor)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::geteuid();
}

// Waits until descriptor is ready for events; false when the deadline passes first.
bool waitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry {descriptor, events, 0};
        const int rc = ::poll(&entry, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000)));
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// Connects a non-blocking socket to address; false when no one accepts it before the deadline.
bool connectTo(int descriptor, const sockaddr_un& address, Clock::time_point deadline)
{
    if (::connect(descriptor, asSocketAddress(address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    if (!waitFor(descriptor, POLLOUT, deadline))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Writes all of data before the deadline; false when the peer is gone or time runs out.
bool sendAll(int descriptor, const QByteArray& data, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // No SIGPIPE when the peer has gone: the error is reported instead.
        const ssize_t n = retryOnInterrupt([&] {
            return ::send(descriptor, data.constData() + sent, static_cast<std::size_t>(data.size() - sent),
                          MSG_NOSIGNAL);
        });
        if (n >= 0)
            sent += n;
        else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(descriptor, POLLOUT, deadline))
                return false;
        } else
            return false;
    }
    return true;
}

// One connection to the first copy, read until the peer closes it, sends what cannot begin a
// request or more than the longest one, or runs out of time.
class Connection : public QObject {
public:
    Connection(UniqueFd descriptor, std::function<void(const QList<QByteArray>&)> onRequest, QObject* parent)
        : QObject(parent), fd_(std::move(descriptor)), notifier_(fd_.get(), QSocketNotifier::Read, this),
          onRequest_(std::move(onRequest))
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        QTimer::singleShot(connectionTimeout, this, [this] { finish(); });
    }

private:
    void readAvailable()
    {
        const QByteArray header = SingleInstance::comeForwardRequest();
        constexpr qsizetype chunk = 4096;
        while (fd_) {
            const qsizetype had = received_.size();
            received_.resize(std::min(had + chunk, SingleInstance::maxRequestSize + 1));
            const ssize_t n = retryOnInterrupt([&] {
                return ::recv(fd_.get(), received_.data() + had, static_cast<std::size_t>(received_.size() - had), 0);
            });
            const int code = errno;
            received_.resize(had + std::max<ssize_t>(n, 0));
            if (n > 0) {
                const bool beginsRequest = received_.size() <= header.size() ? header.startsWith(received_)
                                                                               : received_.startsWith(header);
                if (!beginsRequest || received_.size() > SingleInstance::maxRequestSize)
                    finish();
            } else if (n == 0) {
                const std::optional<QList<QByteArray>> paths = SingleInstance::parseRequest(received_);
                const auto notify = onRequest_;  // this may be gone once notify returns
                finish();
                if (paths)
                    notify(*paths);
                return;
            } else if (code == EAGAIN || code == EWOULDBLOCK) {
                return;
            } else {
                finish();
            }
        }
    }

    void finish()
    {
        if (!fd_)
            return;
        notifier_.setEnabled(false);
        fd_.reset();
        deleteLater();
    }

    UniqueFd fd_;
    QSocketNotifier notifier_;
    std::function<void(const QList<QByteArray>&)> onRequest_;
    QByteArray received_;
};

QString fileNamePart(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The common part of the lock's and the socket's paths.
QString guardPath(const QString& directory, const QString& name, const QString& display)
{
    return directory + QLatin1Char('/') + fileNamePart(name) + QLatin1Char('-') + fileNamePart(display);
}

const QString lockSuffix = QStringLiteral(".lock");
const QString socketSuffix = QStringLiteral(".socket");

} // namespace

QString homeRuntimeBase()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.startsWith(QLatin1Char('/')))
        return cache;
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(QLatin1Char('/')) ? home + QStringLiteral("/.cache") : QString();
}

QString fallbackRuntimeDirectory(const QString& name, const QString& givenBase)
{
    const QString fallbackBase = givenBase.isEmpty() ? homeRuntimeBase() : givenBase;
    if (fallbackBase.isEmpty())
        throw Error(QStringLiteral("No runtime directory: XDG_RUNTIME_DIR and HOME are not set"));
    // The base itself may be missing in a fresh home.
    if (givenBase.isEmpty() && !QDir().mkpath(fallbackBase))
        throw Error(QStringLiteral("Cannot create the runtime directory's base %1").arg(fallbackBase));
    const QString path = fallbackBase + QLatin1Char('/') + fileNamePart(name) + QLatin1Char('-')
        + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Cannot create the runtime directory %1: %2").arg(path, systemError(errno)));
    const QString problem = privateDirectoryProblem(path, false);
    if (!problem.isEmpty())
        throw Error(QStringLiteral("The runtime directory %1 is unsafe: %2").arg(path, problem));
    return path;
}

QString runtimeDirectory(const QString& name, const QString& fallbackBase)
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (xdg.startsWith(QLatin1Char('/')) && privateDirectoryProblem(xdg, true).isEmpty())
        return xdg;
    return fallbackRuntimeDirectory(name, fallbackBase);
}

QString displayKey(const QString& platformName, const QString& x11Display, const QString& waylandDisplay)
{
    if (platformName == QLatin1String("xcb")) {
        // ":0" and ":0.0" name the same display; the screen number does not matter.
        QString display = x11Display;
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = display.indexOf(QLatin1Char('.'), colon + 1);
        if (colon >= 0 && dot > colon)
            display.truncate(dot);
        return QStringLiteral("x11") + display;
    }
    if (platformName.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland:") + (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    return platformName.isEmpty() ? QStringLiteral("none") : platformName;
}

QString displayKey()
{
    // The window system's name is a property of the GUI application object; reading it through
    // the meta-object keeps this file free of the GUI library.
    const QCoreApplication* app = QCoreApplication::instance();
    const QString platformName = app ? app->property("platformName").toString() : QString();
    return displayKey(platformName, qEnvironmentVariable("DISPLAY"),
                      qEnvironmentVariable("WAYLAND_DISPLAY"));
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent)
{
    const QString display = displayKey();
    try {
        QString directory = runtimeDirectory(name);
        // A home too deep for a socket's path: a directory in /tmp, which is still refused
        // when it is not this user's own.
        if (!fitsSocketPath(guardPath(directory, name, display) + socketSuffix))
            directory = fallbackRuntimeDirectory(name, QStringLiteral("/tmp"));
        guard(name, display, directory);
    } catch (const Error& e) {
        unguarded(e.message());
    }
}

SingleInstance::SingleInstance(const QString& name, const QString& display, const QString& directory,
                               QObject* parent)
    : QObject(parent)
{
    try {
        guard(name, display, directory);
    } catch (const Error& e) {
        unguarded(e.message());
    }
}

SingleInstance::~SingleInstance()
{
    // The socket file goes while the lock is still held, so it cannot be a later first copy's.
    if (serverFd_)
        ::unlink(QFile::encodeName(serverPath_).constData());
    // The lock drops with its descriptor; the file stays for the next copy.
}

void SingleInstance::guard(const QString& name, const QString& display, const QString& directory)
{
    const QString base = guardPath(directory, name, display);
    lockPath_ = base + lockSuffix;
    serverPath_ = base + socketSuffix;
    lock();
    if (role_ == Role::First)
        listen();
}

void SingleInstance::unguarded(const QString& why)
{
    role_ = Role::Unguarded;
    failure_ = why;
    qWarning().noquote() << "No single-instance guard:" << why;
}

void SingleInstance::lock()
{
    const QByteArray path = QFile::encodeName(lockPath_);
    // Close-on-exec: a program this copy starts must not inherit the lock and outlive it.
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd)
        throw Error(QStringLiteral("Cannot open the lock file %1: %2").arg(lockPath_, systemError(errno)));
    if (retryOnInterrupt([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
        lockFd_ = std::move(fd);
        role_ = Role::First;
        return;
    }
    if (errno != EWOULDBLOCK)
        throw Error(QStringLiteral("Cannot lock %1: %2").arg(lockPath_, systemError(errno)));
    role_ = Role::Later;
}

void SingleInstance::listen()
{
    try {
        makeServer();
    } catch (const Error& e) {
        failure_ = e.message();
        qWarning().noquote() << failure_;
        return;
    }
    acceptor_ = std::make_unique<QSocketNotifier>(serverFd_.get(), QSocketNotifier::Read, this);
    connect(acceptor_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
}

void SingleInstance::makeServer()
{
    const auto fail = [this](int code) {
        return Error(QStringLiteral("Cannot listen on %1: %2").arg(serverPath_, systemError(code)));
    };
    const std::optional<sockaddr_un> address = socketAddress(serverPath_);
    if (!address)
        throw fail(ENAMETOOLONG);
    UniqueFd fd = localSocket();
    // The file bind makes takes the socket's mode: reachable by this user only.
    if (!fd || ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        throw fail(errno);
    // Holding the lock, this copy alone may use the name: a socket file left there belongs to a
    // copy that crashed.
    if (::unlink(address->sun_path) != 0 && errno != ENOENT)
        throw fail(errno);
    if (::bind(fd.get(), asSocketAddress(*address), sizeof *address) != 0)
        throw fail(errno);
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        const int code = errno;
        ::unlink(address->sun_path);
        throw fail(code);
    }
    serverFd_ = std::move(fd);
}

bool SingleInstance::isListening() const
{
    return static_cast<bool>(serverFd_);
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        UniqueFd connection(retryOnInterrupt(
            [&] { return ::accept4(serverFd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }));
        if (connection) {
            watch(std::move(connection));
            continue;
        }
        const int code = errno;
        if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM)
            pauseAccepting();
        if (code != ECONNABORTED)
            return;  // EAGAIN: none left for now
    }
}

// Out of descriptors the socket stays readable: wait a moment instead of spinning on it.
void SingleInstance::pauseAccepting()
{
    acceptor_->setEnabled(false);
    QTimer::singleShot(acceptPause, this, [this] { acceptor_->setEnabled(true); });
}

// Only a peer of this user is heard; see Connection for what counts as a request.
void SingleInstance::watch(UniqueFd connection)
{
    if (!samePeerUser(connection.get()))
        return;
    new Connection(std::move(connection), [this](const QList<QByteArray>& paths) { emit comeForwardRequested(paths); },
                   this);
}

bool SingleInstance::requestComeForward(std::chrono::milliseconds timeout) const
{
    return requestComeForward({}, timeout);
}

bool SingleInstance::requestComeForward(const QList<QByteArray>& paths, std::chrono::milliseconds timeout) const
{
    const std::optional<sockaddr_un> address = socketAddress(serverPath_);
    if (!address)
        return false;
    const QByteArray request = comeForwardRequest(paths);
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const UniqueFd fd = localSocket();
        if (fd && connectTo(fd.get(), *address, deadline))
            return sendAll(fd.get(), request, deadline);
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, retryPause));
    }
}

namespace {
bool isRequestPath(const QByteArray& path)
{
    return path.startsWith('/') && path.size() <= SingleInstance::maxPathSize && !path.contains('\0');
}
} // namespace

QByteArray SingleInstance::comeForwardRequest(const QList<QByteArray>& paths)
{
    QByteArray request = QByteArrayLiteral("come forward");
    for (const QByteArray& path : paths) {
        if (!isRequestPath(path))
            continue;
        if (request.size() + 1 + path.size() > maxRequestSize)
            break;
        request += '\0';
        request += path;
    }
    return request;
}

std::optional<QList<QByteArray>> SingleInstance::parseRequest(const QByteArray& request)
{
    const QByteArray header = comeForwardRequest();
    if (!request.startsWith(header) || request.size() > maxRequestSize)
        return std::nullopt;
    QList<QByteArray> paths;
    if (request.size() == header.size())
        return paths;
    if (request.at(header.size()) != '\0')
        return std::nullopt;
    for (const QByteArray& path : request.mid(header.size() + 1).split('\0')) {
        if (!isRequestPath(path))
            return std::nullopt;
        paths << path;
    }
    return paths;
}

} // namespace platform
