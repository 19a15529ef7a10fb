#include "components/Nstatln.h"
#include "components/xFCopy.h"
#include "mainwindow/Quorvel.h"
#include "platform/core/FileNames.h"
#include "platform/ui/Application.h"
#include "platform/os/FileIO.h"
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

// The name field shows the selected file's name, or the list's mask while nothing is selected.
bool holdsFileName(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('*')) && !text.contains(QLatin1Char('?'));
}


} // namespace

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
    const QString name = flb1->FileEditName();
    if (!holdsFileName(name)) {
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
    }
    edit1->clear();
    flb1->Update();
}

void TQuorvel::xCopyNotify()
{
    Sl1->AddProgress(xCopy->Progress());
}

void TQuorvel::Delete1Click()
{
    const QString name = flb1->FileEditName();
    if (!holdsFileName(name)) {
        platform::messageDlg(QStringLiteral("No file selected for deleting"), MsgType::Error, MsgButtons::Ok);
    } else if (platform::messageDlg(QStringLiteral("Are you sure you wish to delete\nthe File:- ") + platform::visibleFileName(name),
                                    MsgType::Warning, MsgButtons::YesNo) == MsgResult::Yes) {
        // A file that cannot be deleted stays, and the list shows it.
        platform::deleteFile(platform::filePath(CurrentDir + name));
    }
    flb1->Update();
}
