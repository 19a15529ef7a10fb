#include "mainwindow/Quorvel.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/IconMetafileReaders.h"
#include "zip/Unzipper.h"

#include <QLineEdit>
#include <QListWidget>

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
        if (ZipView)
            ZipView->ShowModal();
    }
    if (FileKind == QLatin1String("image")) {
        ImageOn();
        Image1->setPictureName(CurrentFileName);
        if (CurrentExt == QLatin1String(".ico") || CurrentExt == QLatin1String(".wmf"))
            Image1->setPicture(platform::loadPictureFile(flb1->FileEditName()));
        else
            Image1->setPicture(NViewLibLoad(CurrentFileName, 1));
    }
}
