#pragma once
#include "platform/os/FileIO.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QList>
#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace platform {

// The directory for this user's runtime files: $XDG_RUNTIME_DIR when it is a directory of this
// user that no one else may enter, else <fallbackBase>/<name>-<uid>, made with mode 0700.
// Throws Error when that one is not private to this user either. The fallback base is by default
// homeRuntimeBase(): a place in the user's home, where no one else can make that directory first
// (as anyone could in /tmp).
QString runtimeDirectory(const QString& name, const QString& fallbackBase = {});
QString fallbackRuntimeDirectory(const QString& name, const QString& fallbackBase = {});
// $XDG_CACHE_HOME, else ~/.cache; empty without a home.
QString homeRuntimeBase();

// The display this copy shows on: the X display without its screen number, the Wayland display,
// or the Qt platform plug-in's name where there is no display of its own (offscreen).
QString displayKey();
QString displayKey(const QString& platformName, const QString& x11Display, const QString& waylandDisplay);

// Keeps a program to one running copy per user and display. The first copy holds an exclusive
// lock on a file in the user's runtime directory and listens on a local socket beside it that
// only the same user can reach; a later copy finds the lock taken and may ask the first copy to
// come forward. The kernel drops the lock of a copy that ends in any way, so the lock of a copy
// that crashed is taken over at the next start; the lock file itself is never removed, so two
// copies starting together cannot both lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // holds the lock and answers requests
        Later,      // another copy holds the lock
        Unguarded,  // the lock could not be used (see failure()); acts like a first copy
    };

    // Lock and socket in runtimeDirectory(name), named after name and displayKey().
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    // Lock and socket in directory, named after name and display.
    SingleInstance(const QString& name, const QString& display, const QString& directory,
                   QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }
    bool isFirst() const { return role_ != Role::Later; }
    QString failure() const { return failure_; }
    QString lockPath() const { return lockPath_; }
    QString serverPath() const { return serverPath_; }
    bool isListening() const;

    // Sends the request to the first copy, retrying while it is not listening yet (it may have
    // taken the lock a moment ago). True when the request was handed over.
    bool requestComeForward(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The same with paths for the first copy to open (see comeForwardRequest).
    bool requestComeForward(const QList<QByteArray>& paths,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The longest request a first copy reads, and the longest path one carries.
    static constexpr qsizetype maxRequestSize = 64 * 1024;
    static constexpr qsizetype maxPathSize = 4095;

    // The request a first copy answers: "come forward", then each path after a '\0'. Paths are
    // the file system's bytes; only absolute ones without '\0' of at most maxPathSize bytes are
    // taken, in order, while the request stays within maxRequestSize; the rest are left out.
    static QByteArray comeForwardRequest(const QList<QByteArray>& paths = {});
    // The paths of a well-formed request; nothing for anything else, which the first copy drops.
    static std::optional<QList<QByteArray>> parseRequest(const QByteArray& request);

signals:
    // In the first copy: a later copy of the same user asked it to come forward and to open
    // paths (none when it was started without any).
    void comeForwardRequested(const QList<QByteArray>& paths);

private:
    void guard(const QString& name, const QString& display, const QString& directory);
    void unguarded(const QString& why);
    void lock();
    void listen();
    void makeServer();
    void acceptConnections();
    void pauseAccepting();
    void watch(UniqueFd connection);

    Role role_ = Role::Unguarded;
    QString failure_;
    QString lockPath_;
    QString serverPath_;
    // Destroyed in reverse: the notifier before the socket it watches, the socket before the lock.
    UniqueFd lockFd_;
    UniqueFd serverFd_;
    std::unique_ptr<QSocketNotifier> acceptor_;
};

} // namespace platform
