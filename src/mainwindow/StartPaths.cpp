#include "mainwindow/Quorvel.h"
#include "platform/core/Error.h"
#include "platform/core/FileNames.h"
#include "platform/editor/TLEdit.h"
#include "platform/pictures/PictureTypes.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// How often paths wait for an open modal window to close.
constexpr int modalPollMs = 200;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The directory's path with its links and dot parts resolved, as the browser names it.
QString resolvedDirectory(const QByteArray& native, const QString& shown)
{
    char resolved[PATH_MAX];
    if (::realpath(native.constData(), resolved) == nullptr) {
        const int code = errno;
        throw platform::IOError(code, QStringLiteral("Cannot open %1: %2").arg(shown, systemError(code)));
    }
    return platform::decodeFileName(QByteArrayView(resolved));
}

} // namespace

void TQuorvel::OpenPaths(const QList<QByteArray>& paths)
{
    pendingPaths_ += paths;
    openPendingPaths();
}

// One at a time, after the browser's first read, never under an open modal window nor while
// the editor reads a file: a path that opens the zip window waits there, and paths handed over
// meanwhile follow when it closes.
void TQuorvel::openPendingPaths()
{
    if (openingPaths_ || pendingPaths_.isEmpty() || !browserStarted_)
        return;
    if (QApplication::activeModalWidget() || LEdit1->isReading()) {
        QTimer::singleShot(modalPollMs, this, [this] { openPendingPaths(); });
        return;
    }
    openingPaths_ = true;
    const auto done = qScopeGuard([this] { openingPaths_ = false; });
    while (!pendingPaths_.isEmpty()) {
        const QByteArray path = pendingPaths_.takeFirst();
        platform::guarded([&] { OpenPath(path); });
    }
}

void TQuorvel::OpenPath(const QByteArray& native)
{
    // Names go by their bytes: one that is no text is listed, and opened, as the browser shows it.
    const QString shown = platform::visibleFileName(platform::decodeFileName(native));
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        const int code = errno;
        throw platform::IOError(code, QStringLiteral("Cannot open %1: %2").arg(shown, systemError(code)));
    }
    if (S_ISDIR(info.st_mode)) {
        showInBrowser(resolvedDirectory(native, shown));
        return;
    }
    const qsizetype slash = native.lastIndexOf('/');
    const QString directory = resolvedDirectory(slash > 0 ? native.left(slash) : QByteArray("/"), shown);
    showInBrowser(directory);
    const QString path = directory + QLatin1Char('/') + platform::decodeFileName(native.mid(slash + 1));
    flb1->setFileName(path);
    if (flb1->ItemIndex() < 0) {
        // Made after the list read its directory (a copy already showing it reads it no more).
        flb1->Update();
        flb1->setFileName(path);
    }
    if (flb1->ItemIndex() < 0)
        throw platform::Error(QStringLiteral("Cannot open %1: the file list does not show it").arg(shown));
    // The desktop hands pictures by their media type, under names a double click takes as text.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (const platform::PictureType* type = dot >= 0 ? platform::pictureType(name.mid(dot)) : nullptr;
        type != nullptr && !type->listed) {
        openHandedPicture(path);
        return;
    }
    flb1DblClick();
}

// The drive first (it moves the directory list to that drive), then the directory, which the
// file list and the figures follow.
void TQuorvel::showInBrowser(const QString& directory)
{
    dcb1->setDrive(directory);
    dlb1->setDirectory(directory);
}
