#include "mainwindow/Quorvel.h"
#include "components/NumCtrl.h"
#include "mainwindow/Setmask.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Hints.h"
#include "utilities/Utils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

namespace {

// Three lines, the third after an empty one. It names drive A: whichever drive was probed.
const char* const noDiskMessage =
    "There is no disk in drive A:\nor the disk is not formatted.\n\nInsert a disk then try again?";

} // namespace

void TQuorvel::connectBrowser()
{
    dcb1->OnChange = platform::handler([this](QObject*) { dcb1Change(); });
    dlb1->OnChange = platform::handler([this](QObject*) { dlb1Change(); });
    flb1->OnChange = platform::handler([this](QObject*) { flb1Change(); });
    flb1->setFileEdit(edit1);
    connect(SetFileMask1, &QAction::triggered, this, platform::handler([this](bool) { SetFileMask1Click(); }));
    // The browser starts on the current directory; the first read of the file list shows
    // the figures.
    platform::guarded([this] { dlb1Change(); });
}

void TQuorvel::dcb1Change()
{
    const QString drive = dcb1->Drive();
    if (CheckDrive(drive))
        dlb1->setDrive(drive);
    else
        dcb1->setDrive(dlb1->Drive());  // fires again: the restored drive is probed in turn
}

bool TQuorvel::CheckDrive(const QString& drive)
{
    const QString remembered = platform::currentDirectory();
    try {
        platform::enterDirectory(drive);
        return true;
    } catch (const platform::IOError&) {
        if (!remembered.isEmpty()) {
            try {
                platform::enterDirectory(remembered);
            } catch (const platform::IOError&) {
                // Gone meanwhile: there is no better place to go back to.
            }
        }
        platform::messageDlg(QString::fromLatin1(noDiskMessage), platform::MsgType::Error, platform::MsgButtons::Ok);
        return false;
    }
}

void TQuorvel::dlb1Change()
{
    flb1->setFileName(dlb1->Directory());
}

void TQuorvel::flb1Change()
{
    CurrentDir = platform::directoryPart(flb1->FileName());
    if (!CurrentDir.isEmpty())
        platform::enterDirectory(CurrentDir);  // on failure the figures keep their values
    showBrowserFigures();
    platform::setHint(flb1, flb1->Count() == 0
                                ? QStringLiteral("flb|No files available")
                                : QStringLiteral("flb|Double click file to edit or view / Right mouse button for file options"));
}

void TQuorvel::showBrowserFigures()
{
    // A selected file is measured by its exact path: a search by its name would take '[' as a
    // wildcard and could find a name that differs only in case.
    const qint64 size = flb1->ItemIndex() >= 0 ? platform::fileSize(flb1->FileName()) : GetFileSize(edit1->text());
    Fs->setValue(static_cast<long double>(size));
    Label1->setText(QStringLiteral("Files=%1").arg(flb1->Count()));
    Label1->adjustSize();
    // The current drive is the file system holding the current directory.
    const QString current = QStringLiteral(".");
    Ds->setValue(static_cast<long double>(platform::diskSize(current)));
    Df->setValue(static_cast<long double>(platform::diskFree(current)));
}

void TQuorvel::SetFileMask1Click()
{
    if (!sfmask)
        sfmask = new Tsfmask(this);
    hide();
    {
        // Shown again on every path, also when the dialog raises an error.
        const auto showAgain = qScopeGuard([this] {
            show();
            raise();
            activateWindow();
        });
        sfmask->exec();
    }
    flb1->setMask(ChosenMask);
    platform::setHint(Label1, flb1->Mask() == QLatin1String("*.*") ? QStringLiteral("Total number of files in directory")
                                                                   : QStringLiteral("Total number of selected files"));
}
