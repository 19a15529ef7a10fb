#include "mainwindow/DirectoryWatch.h"

#include "platform/core/FileNames.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t namesComingAndGoing
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

DirectoryWatch::DirectoryWatch(QObject* parent)
    : QObject(parent), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] { fire(); });
    if (inotify_) {
        notifier_ = new QSocketNotifier(inotify_.get(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
}

void DirectoryWatch::watch(const QString& path)
{
    if (path == watched_)
        return;
    if (watch_ >= 0)
        ::inotify_rm_watch(inotify_.get(), watch_);
    watch_ = -1;
    quiet_.stop();
    pendingSince_.invalidate();
    watched_ = path;
    // A directory that cannot be watched (no inotify left, a file system without it) is
    // still shown; it only does not follow the disk.
    if (inotify_ && !path.isEmpty())
        watch_ = ::inotify_add_watch(inotify_.get(), platform::encodeFileName(path).constData(), namesComingAndGoing);
}

void DirectoryWatch::readEvents()
{
    alignas(inotify_event) std::array<char, 16384> buffer;
    bool ours = false;
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            // Events of a directory watched before are left; a full queue may have lost ours.
            ours = ours || (watch_ >= 0 && event.wd == watch_) || (event.mask & IN_Q_OVERFLOW);
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (ours)
        changed();
}

void DirectoryWatch::changed()
{
    if (!pendingSince_.isValid())
        pendingSince_.start();
    // Each change in a burst moves the call on, but never past maxWaitMs after the first.
    const qint64 left = maxWaitMs - pendingSince_.elapsed();
    quiet_.start(static_cast<int>(std::clamp<qint64>(left, 0, quietMs)));
}

void DirectoryWatch::fire()
{
    pendingSince_.invalidate();
    if (onChanged)
        onChanged();
}
