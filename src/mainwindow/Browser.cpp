#include "mainwindow/Quorvel.h"
#include "components/NumCtrl.h"
#include "components/Nstatln.h"
#include "mainwindow/DirectoryWatch.h"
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
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace {

// Three lines, the third after an empty one. It names drive A: whichever drive was probed.
const char* const noDiskMessage =
    "There is no disk in drive A:\nor the disk is not formatted.\n\nInsert a disk then try again?";

// The name field's place in the bottom band: from 73 to 159 while the count leaves it room.
constexpr int fileEditLeft = 73;
constexpr int fileEditRight = 159;
constexpr int countGap = 3;

} // namespace

void TQuorvel::connectBrowser()
{
    dcb1->OnChange = platform::handler([this](QObject*) { dcb1Change(); });
    dlb1->OnChange = platform::handler([this](QObject*) { dlb1Change(); });
    flb1->OnChange = platform::handler([this](QObject*) { flb1Change(); });
    flb1->setFileEdit(edit1);
    // What other programs do in the listed directory shows in the list.
    dirWatch_ = new DirectoryWatch(this);
    dirWatch_->onChanged = [this] { followDisk(); };
    // One read of each directory feeds both lists.
    dlb1->setCollectFiles(true);
    connect(SetFileMask1, &QAction::triggered, this, platform::handler([this](bool) { SetFileMask1Click(); }));
    if (startContent_ == StartContent::Now)
        startBrowser();
}

void TQuorvel::startBrowser()
{
    // The browser starts on the current directory; the first read of the file list shows
    // the figures.
    platform::guarded([this] {
        dlb1->Update();
        dlb1Change();
    });
    browserStarted_ = true;
    openPendingPaths();
}

void TQuorvel::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (startContent_ == StartContent::WhenShown && windowHandle()) {
        startContent_ = StartContent::Now;
        platform::afterFirstExpose(windowHandle(), [window = QPointer<TQuorvel>(this)] {
            if (!window)
                return;
            platform::guarded([&] { window->showStartUpPicture(); });
            window->startBrowser();
        });
    }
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
    // The directory list's read gave the files too; a list that has none to give reads itself.
    if (std::optional<platform::NameList> files = dlb1->takeFiles())
        flb1->showListing(dlb1->Directory(), std::move(*files));
    else
        flb1->setFileName(dlb1->Directory());
}

void TQuorvel::flb1Change()
{
    if (dirWatch_)
        dirWatch_->watch(flb1->Directory());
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
    // With nothing selected the size is that of the first file listed: the list holds the
    // regular, visible files the mask matches, so no hidden file or directory is measured and
    // the directory is not searched again. Files are measured by their exact path: a search
    // by name would take '[' as a wildcard and could find a name that differs only in case.
    const QString measured = flb1->ItemIndex() >= 0 ? flb1->FileName()
                             : flb1->Count() > 0   ? platform::joinPath(flb1->Directory(), flb1->Item(0))
                                                   : QString();
    Fs->setValue(static_cast<long double>(measured.isEmpty() ? 0 : platform::fileSize(measured)));
    showFileCount(flb1->Count());
    // The current drive is the file system holding the current directory.
    const QString current = QStringLiteral(".");
    Ds->setValue(static_cast<long double>(platform::diskSize(current)));
    Df->setValue(static_cast<long double>(platform::diskFree(current)));
}

void TQuorvel::showFileCount(qsizetype count)
{
    Label1->setText(QStringLiteral("Files=%1").arg(count));
    Label1->adjustSize();
    // A count too wide for its room moves the name field's left edge right, so both stay whole.
    const int left = std::max(fileEditLeft, Label1->geometry().right() + 1 + countGap);
    edit1->setGeometry(left, edit1->y(), fileEditRight - left, edit1->height());
}

void TQuorvel::SetFileMask1Click()
{
    Tsfmask& dialog = startUpWindow(sfmask, "file-mask dialog");
    hide();
    {
        // Shown again on every path, also when the dialog raises an error.
        const auto showAgain = qScopeGuard([this] {
            show();
            raise();
            activateWindow();
        });
        dialog.exec();
    }
    flb1->setMask(ChosenMask);
    platform::setHint(Label1, flb1->Mask() == QLatin1String("*.*") ? QStringLiteral("Total number of files in directory")
                                                                   : QStringLiteral("Total number of selected files"));
}

void TQuorvel::rereadFileList(const QString& keep)
{
    // Update leaves nothing selected and the current row at the top; the file that was
    // selected is selected again, and the current row stays on its name (or its place, when
    // the name went).
    const QModelIndex current = flb1->currentIndex();
    const QString currentName = current.isValid() ? flb1->Item(current.row()) : QString();
    const int currentRow = current.isValid() ? current.row() : -1;
    flb1->Update();
    const auto rowOf = [this](const QString& name) {
        for (int row = 0; !name.isEmpty() && row < flb1->Count(); ++row)
            if (flb1->Item(row) == name)
                return row;
        return -1;
    };
    if (const int row = rowOf(keep); row >= 0) {
        flb1->setItemIndex(row);
        return;
    }
    int row = rowOf(currentName);
    if (row < 0 && currentRow >= 0)
        row = std::min(currentRow, flb1->Count() - 1);
    if (row >= 0)
        flb1->selectionModel()->setCurrentIndex(flb1->model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

void TQuorvel::followDisk()
{
    // The name field keeps what it shows when that is not the selected name (a mask typed in,
    // or "*.*" after New): the list changed under it, the user's intent did not.
    const QString selected = selectedFileName();
    const QString fieldText = edit1->text();
    try {
        rereadFileList(selected);
    } catch (const platform::Error& e) {
        Sl1->setCaption(e.message());
        return;
    }
    if (selected.isEmpty())
        edit1->setText(fieldText);
}
