#include "components/Nstatln.h"
#include "components/xFCopy.h"
#include "mainwindow/Quorvel.h"
#include "platform/core/FileNames.h"
#include "platform/ui/Application.h"
#include "platform/os/FileIO.h"
#include "platform/os/Trash.h"
#include "platform/ui/FileListBox.h"

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>

namespace {

using platform::MsgButtons;
using platform::MsgResult;
using platform::MsgType;

} // namespace

QString TQuorvel::selectedFileName() const
{
    // The name field shows the selected file's name, or the list's mask while nothing is
    // selected (and "*.*" after New, whatever the selection). A name may hold '*' or '?'.
    const int row = flb1->ItemIndex();
    return row >= 0 && edit1->text() == platform::visibleFileName(flb1->Item(row)) ? flb1->Item(row) : QString();
}

void TQuorvel::connectFileCommands()
{
    xCopy->OnNotify = platform::handler([this] { xCopyNotify(); });

    connect(Copy1, &QAction::triggered, this, platform::handler([this] { Copy1Click(); }));
    connect(Delete1, &QAction::triggered, this, platform::handler([this] { Delete1Click(); }));

    // Del deletes while the file list has the focus; the menu shows the key beside the item.
    Delete1->setShortcut(QKeySequence::Delete);
    Delete1->setShortcutContext(Qt::WidgetShortcut);
    flb1->addAction(Delete1);

    // The right button's press selects the name under the mouse (as any button does in the
    // list), so the menu's commands act on the file the user pointed at; on the free space
    // below the names the selection stays as it was.
    flb1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(flb1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupFiles->popup(flb1->viewport()->mapToGlobal(at));
    });
}

void TQuorvel::Copy1Click()
{
    const QString name = selectedFileName();
    if (name.isEmpty()) {
        platform::messageDlg(QStringLiteral("No file selected for copying"), MsgType::Error, MsgButtons::Ok);
        return;
    }
    SaveDialog1.Title = QStringLiteral("Quorvel - Copy File");
    SaveDialog1.FileName = name.left(dialogNameLength);
    if (SaveDialog1.Execute()) {
        Sl1->ShowProgress(0, 1000, true);
        // The bar goes also when an error breaks the copy off.
        const auto hideBar = qScopeGuard([this] { Sl1->ShowProgress(0, 1000, false); });
        xCopy->setSourceFile(CurrentDir + name);
        xCopy->setTargetFile(SaveDialog1.FileName);
        if (xCopy->Execute())
            platform::messageDlg(QStringLiteral("Copy was successful !"), MsgType::Information, MsgButtons::Ok);
        else
            platform::errorBox(xCopy->ErrorText());
    }
    edit1->clear();
    flb1->Update();
}

void TQuorvel::xCopyNotify()
{
    // The bar's range is 0 to 1000: it shows the fraction copied, full when the copy is.
    Sl1->SetProgress(xCopy->Progress() * 10);
}

void TQuorvel::Delete1Click()
{
    const QString name = selectedFileName();
    if (name.isEmpty()) {
        platform::messageDlg(QStringLiteral("No file selected for deleting"), MsgType::Error, MsgButtons::Ok);
    } else if (platform::messageDlg(QStringLiteral("Are you sure you wish to delete\nthe File:- ") + platform::visibleFileName(name),
                                    MsgType::Warning, MsgButtons::YesNoDefaultNo) == MsgResult::Yes) {
        removeFile(CurrentDir + name);
    }
    flb1->Update();
}

void TQuorvel::removeFile(const QString& path)
{
    // Into the desktop's trash where the file's file system has one; deleted for good only
    // where there is none. A file that cannot be removed either way stays, and the list shows it.
    // A name holding bytes that are no text goes by its bytes: the trash takes names as text,
    // and could take another file whose name is that text.
    if (platform::hasUndecodableBytes(path)) {
        if (platform::deleteFile(platform::filePath(path)))
            Sl1->setCaption(QStringLiteral("Deleted: ") + platform::visibleFileName(path));
        return;
    }
    if (const std::optional<QString> inTrash = platform::moveToTrash(path)) {
        Sl1->setCaption(QStringLiteral("Moved to the trash: ") + *inTrash);
        return;
    }
    if (platform::deleteFile(platform::filePath(path)))
        Sl1->setCaption(QStringLiteral("Deleted (no trash on its file system): ") + path);
}
