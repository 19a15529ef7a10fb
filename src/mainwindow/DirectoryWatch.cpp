#include "mainwindow/DirectoryWatch.h"

#include <QFileSystemWatcher>
#include <QStringList>

#include <algorithm>

DirectoryWatch::DirectoryWatch(QObject* parent) : QObject(parent), watcher_(new QFileSystemWatcher(this))
{
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] { fire(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
}

void DirectoryWatch::watch(const QString& path)
{
    if (path == watched_)
        return;
    if (const QStringList old = watcher_->directories(); !old.isEmpty())
        watcher_->removePaths(old);
    quiet_.stop();
    pendingSince_.invalidate();
    watched_ = path;
    // A directory that cannot be watched (no inotify left, a file system without it) is
    // still shown; it only does not follow the disk.
    if (!path.isEmpty())
        watcher_->addPath(path);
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
