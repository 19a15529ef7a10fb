#include "components/Nstatln.h"
#include "components/xFCopy.h"
#include "mainwindow/Quorvel.h"
#include "platform/core/Error.h"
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

#include <cerrno>
#include <cstring>
#include <variant>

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
        const bool copied = xCopy->Execute();
        if (xCopy->PutBackEarlier())
            Sl1->setCaption(QStringLiteral("%1: the content from before an interrupted copy or save was put back first")
                                .arg(SaveDialog1.FileName));
        if (copied)
            platform::messageDlg(QStringLiteral("Copy was successful !"), MsgType::Information, MsgButtons::Ok);
        else
            platform::errorBox(xCopy->ErrorText());
    }
    // The list shows the new file; the source stays selected, for the next command.
    rereadFileList(name);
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
    } else {
        removeFile(CurrentDir + name, name);
    }
    // A file kept stays selected; the current row stays where it was.
    rereadFileList(name);
}

void TQuorvel::removeFile(const QString& path, const QString& name)
{
    // Into the desktop's trash, where it can be restored from. A file that cannot go there is
    // deleted for good only when the user agrees to that, having been told.
    const std::filesystem::path file = platform::filePath(path);
    const QString shown = platform::visibleFileName(name);
    const std::variant<platform::TrashDir, QString> trash = platform::trashFor(file, platform::MakeTrash::No);
    if (const QString* why = std::get_if<QString>(&trash)) {
        if (platform::messageDlg(QStringLiteral("%1 cannot be moved to the trash: %2.\nDelete it permanently?").arg(shown, *why),
                                 MsgType::Warning, MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
            return;
        if (platform::deleteFile(file))
            Sl1->setCaption(QStringLiteral("Deleted: ") + shown);
        else
            Sl1->setCaption(QStringLiteral("Cannot delete %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    if (platform::messageDlg(QStringLiteral("Are you sure you wish to delete\nthe File:- ") + shown, MsgType::Warning,
                             MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
        return;
    try {
        const std::variant<platform::TrashDir, QString> made = platform::trashFor(file, platform::MakeTrash::Yes);
        if (const QString* why = std::get_if<QString>(&made)) {
            Sl1->setCaption(QStringLiteral("Cannot move %1 to the trash: %2").arg(shown, *why));
            return;
        }
        const platform::Trashed trashed = platform::moveToTrash(file, std::get<platform::TrashDir>(made));
        Sl1->setCaption(QStringLiteral("Moved to the trash: ")
                        + platform::visibleFileName(platform::decodeFileName(QByteArray::fromStdString(trashed.file.native()))));
    } catch (const platform::IOError& e) {
        Sl1->setCaption(e.message());
    }
}
