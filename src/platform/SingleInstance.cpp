/*
 * Makes one copy of a program per display the first, using a file lock, and lets later copies ask
 * it over a local socket to come forward. The lock decides the role, and only its holder listens.
 * A later copy uses requestComeForward to connect, send a fixed text and close; the first copy
 * checks sender and text in watch before it emits comeForwardRequested. Lock and socket share a
 * base path made of directory, name and display. Errors thrown on the way leave the object
 * Unguarded instead of reaching the caller.
 */
#include "platform/SingleInstance.h"
#include "platform/Error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// How long a connection may take to deliver its request before it is dropped.
constexpr std::chrono::milliseconds connectionTimeout{2000};
// Pause between attempts to reach a first copy that is not listening yet.
constexpr std::chrono::milliseconds retryPause{20};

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
    // One permission bit for group or others is enough to refuse: mode 0700 passes, 0750 does not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("open to other users");
    return {};
}

// The longest path a local socket can have.
constexpr qsizetype maxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

bool fitsSocketPath(const QString& path)
{
    // Counted in encoded bytes, not characters, since that is what the socket address stores; one
    // byte is kept for the closing zero.
    return QFile::encodeName(path).size() <= maxSocketPath;
}

QString fileNamePart(const QString& text)
{
    // Encoding turns a slash into %2F, so a name cannot add a directory level. The display key
    // "x11:0" becomes "x11%3A0".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The common part of the lock's and the socket's paths.
QString guardPath(const QString& directory, const QString& name, const QString& display)
{
    return directory + QLatin1Char('/') + fileNamePart(name) + QLatin1Char('-') + fileNamePart(display);
}

const QString lockSuffix = QStringLiteral(".lock");
const QString socketSuffix = QStringLiteral(".socket");

bool samePeerUser(qintptr descriptor)
{
    // The kernel supplies the peer's user, so the peer cannot choose it. A failed query counts as
    // a different user.
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace

QString fallbackRuntimeDirectory(const QString& name, const QString& fallbackBase)
{
    const QString path = fallbackBase + QLatin1Char('/') + fileNamePart(name) + QLatin1Char('-')
        + QString::number(::geteuid());
    // An existing directory is accepted at this point because the check below examines it the same
    // way as a new one.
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
    // An unset, relative or unsuitable value is not an error; it only leads to the fallback
    // directory.
    if (xdg.startsWith(QLatin1Char('/')) && privateDirectoryProblem(xdg, true).isEmpty())
        return xdg;
    return fallbackRuntimeDirectory(name, fallbackBase);
}

QString displayKey(const QString& platformName, const QString& x11Display, const QString& waylandDisplay)
{
    if (platformName == QLatin1String("xcb")) {
        // ":0" and ":0.0" name the same display; the screen number does not matter.
        QString display = x11Display;
        // The dot is searched for after the last colon, so dots in a host name stay: "a.b:0.1" has
        // its colon at 3 and dot at 5, and becomes "a.b:0".
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = display.indexOf(QLatin1Char('.'), colon + 1);
        if (colon >= 0 && dot > colon)
            display.truncate(dot);
        return QStringLiteral("x11") + display;
    }
    // With the variable unset, the usual default socket name stands in, so both ways of naming
    // that display give one key.
    if (platformName.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland:") + (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    return platformName.isEmpty() ? QStringLiteral("none") : platformName;
}

QString displayKey()
{
    return displayKey(QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
                      qEnvironmentVariable("WAYLAND_DISPLAY"));
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent)
{
    const QString display = displayKey();
    try {
        QString directory = runtimeDirectory(name);
        // The socket path is the longer of the two names and has a hard limit, so it alone is
        // tested. Lock and socket then move to the fallback directory together.
        if (!fitsSocketPath(guardPath(directory, name, display) + socketSuffix))
            directory = fallbackRuntimeDirectory(name);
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
    // The socket goes before the lock. In the reverse order a new copy could take the lock and
    // listen, only to have its socket file removed by this one.
    if (server_)
        server_->close();  // removes the socket file
    if (lockFd_ >= 0)
        ::close(lockFd_);  // drops the lock; the file stays for the next copy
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
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, and a new file is
    // accessible to its owner only.
    const QByteArray path = QFile::encodeName(lockPath_);
    // Close-on-exec: a program this copy starts must not inherit the lock and outlive it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot open the lock file %1: %2").arg(lockPath_, systemError(errno)));
    // Does not wait. The kernel drops the lock when its holder ends, even by a crash, so a lock
    // file left behind blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        role_ = Role::First;
        return;
    }
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    // EWOULDBLOCK means that another copy holds the lock, which is the normal case for a later
    // copy; other codes are real failures.
    if (code != EWOULDBLOCK)
        throw Error(QStringLiteral("Cannot lock %1: %2").arg(lockPath_, systemError(code)));
    role_ = Role::Later;
}

void SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, this copy alone may use the name: a socket file left there belongs to a
    // copy that crashed.
    QLocalServer::removeServer(serverPath_);
    // A failure here is recorded and logged but not thrown: the copy still holds the lock and
    // stays First, though later ones cannot reach it.
    if (!server_->listen(serverPath_)) {
        failure_ = QStringLiteral("Cannot listen on %1: %2").arg(serverPath_, server_->errorString());
        qWarning().noquote() << failure_;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

void SingleInstance::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection())
        watch(socket);
}

// A request counts only when the peer sent exactly the request and then closed the connection.
void SingleInstance::watch(QLocalSocket* socket)
{
    if (!samePeerUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const QByteArray expected = comeForwardRequest();
    // One byte more than the request makes surplus data visible: the text has 12 bytes, so up to
    // 13 are read, and a 13th means rejection.
    socket->setReadBufferSize(expected.size() + 1);
    struct Progress {
        QByteArray received;
        bool done = false;  // rejected or answered
    };
    // Shared by the handlers below, which run after this function has returned.
    auto progress = std::make_shared<Progress>();
    const auto reject = [socket, progress] {
        // Set before abort, which can emit disconnected and so run the handlers again; they then
        // see that the matter is settled.
        progress->done = true;
        socket->abort();
        socket->deleteLater();
    };
    const auto take = [socket, progress, expected, reject] {
        if (progress->done)
            return;
        progress->received += socket->read(expected.size() + 1 - progress->received.size());
        // A beginning such as "come" is kept until more arrives, while a wrong byte ends the
        // connection at once.
        if (!expected.startsWith(progress->received))
            reject();
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, progress, expected, take] {
        // Collects bytes still buffered when the peer closed, before the final comparison.
        take();
        socket->deleteLater();
        if (!progress->done && progress->received == expected) {
            progress->done = true;
            emit comeForwardRequested();
        }
    });
    // The socket is the timer's context, so the timeout lapses if the socket is deleted first.
    QTimer::singleShot(connectionTimeout, socket, reject);
}

bool SingleInstance::requestComeForward(std::chrono::milliseconds timeout) const
{
    // One deadline covers connecting, writing and closing, as well as the retries.
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(serverPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(comeForwardRequest());
            // The wait can report false when nothing is left to write, so an empty buffer also
            // counts as sent.
            const bool sent = socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))
                || socket.bytesToWrite() == 0;
            // Closing is part of the request: the first copy acts only after the disconnect. The
            // result tells that the bytes left, not that they were accepted.
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(static_cast<int>(deadline.remainingTime()));
            return sent;
        }
        // Tested after an attempt, so even a zero timeout tries once.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
}

QByteArray SingleInstance::comeForwardRequest()
{
    return QByteArrayLiteral("come forward");
}

} // namespace platform
