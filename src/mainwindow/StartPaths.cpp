#include "mainwindow/Quorvel.h"
#include "platform/core/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// How often paths wait for an open modal window to close.
constexpr int modalPollMs = 200;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

void TQuorvel::OpenPaths(const QList<QByteArray>& paths)
{
    pendingPaths_ += paths;
    openPendingPaths();
}

// One at a time and never under an open modal window: a path that opens the zip window waits
// there, and paths handed over meanwhile follow when it closes.
void TQuorvel::openPendingPaths()
{
    if (openingPaths_ || pendingPaths_.isEmpty())
        return;
    if (QApplication::activeModalWidget()) {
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
    const QString path = QFile::decodeName(native);
    // A name that is no text in this system's encoding would come back as another name.
    if (QFile::encodeName(path) != native)
        throw platform::Error(QStringLiteral("Cannot open %1: the name is not valid text").arg(path));
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        const int code = errno;
        throw platform::IOError(code, QStringLiteral("Cannot open %1: %2").arg(path, systemError(code)));
    }
    const QFileInfo file(path);
    if (S_ISDIR(info.st_mode)) {
        showInBrowser(file.canonicalFilePath());
        return;
    }
    const QString directory = file.canonicalPath();
    showInBrowser(directory);
    flb1->setFileName(directory + QLatin1Char('/') + file.fileName());
    if (flb1->ItemIndex() < 0)
        throw platform::Error(QStringLiteral("Cannot open %1: the file list does not show it").arg(path));
    flb1DblClick();
}

// The drive first (it moves the directory list to that drive), then the directory, which the
// file list and the figures follow.
void TQuorvel::showInBrowser(const QString& directory)
{
    dcb1->setDrive(directory);
    dlb1->setDirectory(directory);
}
