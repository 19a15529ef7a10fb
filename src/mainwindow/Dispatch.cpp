#include "mainwindow/Quorvel.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "components/Nstatln.h"
#include "platform/core/FileNames.h"
#include "platform/os/Drives.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/IconMetafileReaders.h"
#include "zip/Unzipper.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QThreadPool>


namespace {

struct PathParts {
    QString dir;  // up to and including the last '/'
    QString name; // after it
    QString ext;  // from the name's last dot, dot included; empty without one
};

// File names here keep their case, so the extension is lower-cased for the comparisons with
// the lower-case entries of the lists: PHOTO.JPG is a picture.
PathParts splitPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    PathParts parts{path.left(slash + 1), path.mid(slash + 1), {}};
    const qsizetype dot = parts.name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        parts.ext = parts.name.mid(dot).toLower();
    return parts;
}

} // namespace

void TQuorvel::connectDispatch()
{
    flb1->OnDblClick = platform::handler([this] { flb1DblClick(); });
}

void TQuorvel::flb1DblClick()
{
    FileKind.clear();
    const PathParts parts = splitPath(flb1->FileName());
    CurrentExt = parts.ext;
    CurrentDir = parts.dir;
    CurrentFileName = parts.name;
    for (int i = 0; i < lb1->count(); ++i)
        if (CurrentExt == lb1->item(i)->text())
            FileKind = QStringLiteral("image");

    const QString zip = QStringLiteral(".zip");
    if (FileKind.isEmpty() && CurrentExt != zip) {
        if (CurrentExt == QLatin1String(".exe") && LaunchExe == 1)
            LaunchProgram();
        else
            OpenInEditor(CurrentDir + CurrentFileName);
    }
    if (CurrentExt == zip) {
        ZipFileName = CurrentDir + CurrentFileName;
        startUpWindow(ZipView, "zip window").ShowModal();
    }
    if (FileKind == QLatin1String("image")) {
        ImageOn();
        if (CurrentExt == QLatin1String(".ico") || CurrentExt == QLatin1String(".wmf")) {
            QImage picture = platform::loadPictureFile(flb1->FileEditName());
            Image1->setPictureName(CurrentFileName);
            Image1->setPicture(picture);
        } else
            loadLibraryPicture(CurrentFileName, 1);
    }
}

namespace {

// The decodes run away from the window's thread, two at most at a time, so that one that takes
// long (up to its decoder's limit) does not hold up the next.
QThreadPool& pictureThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// A bare name against the current directory, as it is when the picture is asked for.
QString fromCurrentDirectory(const QString& fileName)
{
    if (fileName.startsWith(QLatin1Char('/')))
        return fileName;
    QString path = platform::currentDirectory();
    if (path.isEmpty())
        return fileName;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + fileName;
}

} // namespace

void TQuorvel::loadLibraryPicture(const QString& fileName, int flag)
{
    const quint64 request = ++picturesAsked_;
    const QString path = fromCurrentDirectory(fileName);
    const QString shown = platform::visibleFileName(fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1));
    QPointer<TQuorvel> window(this);
    pictureThread().start([window, request, path, flag, shown] {
        platform::PictureOutcome outcome = platform::loadPicture(path, flag, shown);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, request, image = std::move(outcome.image), problem = outcome.problem, shown] {
                if (window)
                    window->pictureLoaded(request, image, problem, shown);
            },
            Qt::QueuedConnection);
    });
}

void TQuorvel::pictureLoaded(quint64 request, const QImage& image, const QString& problem, const QString& name)
{
    if (request != picturesAsked_)
        return; // a later picture was asked for
    picturesDone_ = request;
    // A large picture's memory takes tens of milliseconds to give back: the old one goes in the
    // decoding thread.
    QImage old = Image1->Picture();
    Image1->setPictureName(name);
    Image1->setPicture(image);
    if (!old.isNull())
        pictureThread().start([old = std::move(old)]() mutable { old = QImage(); });
    if (!problem.isEmpty())
        Sl1->setCaption(problem);
}

void TQuorvel::openHandedPicture(const QString& path)
{
    FileKind = QStringLiteral("image");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    CurrentDir = path.left(slash + 1);
    CurrentFileName = path.mid(slash + 1);
    CurrentExt = CurrentFileName.mid(CurrentFileName.lastIndexOf(QLatin1Char('.'))).toLower();
    ImageOn();
    loadLibraryPicture(path, 1);
}
