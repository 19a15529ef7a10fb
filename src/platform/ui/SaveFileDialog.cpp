/*
 * Extends Qt's file dialog to save under a typed name that contains a double quote, which Qt reads
 * as a separator between several names. For such a name the Save button is enabled by hand, and
 * accept() resolves and checks the path itself and keeps it in typed_ for chosenPath(). Other
 * names take Qt's own route. The name field and the buttons are looked up by Qt's internal object
 * names, and Qt's behaviour stands when they are not found.
 */
#include "platform/ui/SaveFileDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace platform {

SaveFileDialog::SaveFileDialog(QWidget* parent, const SaveDialogRequest& request)
    : QFileDialog(parent, request.title, request.directory)
{
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.fileName.isEmpty())
        selectFile(request.fileName);
}

std::optional<QString> SaveFileDialog::chosenPath() const
{
    if (result() != QDialog::Accepted)
        return std::nullopt;
    // Takes precedence, since selectedFiles() would split the text at its quotes.
    if (typed_)
        return typed_;
    const QStringList files = selectedFiles();
    if (files.size() != 1)
        return std::nullopt;
    return files.constFirst();
}

void SaveFileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The dialog may be shown repeatedly, and a second connection would run the slot twice per
    // change.
    if (watching_ || !edit)
        return;
    watching_ = true;
    // After Qt's own handler of the same signal, which it connected first.
    connect(edit, &QLineEdit::textChanged, this, &SaveFileDialog::enableSaveForTypedName);
    // A name preselected by the constructor is already in the field and sends no change signal
    // now.
    enableSaveForTypedName();
}

void SaveFileDialog::enableSaveForTypedName()
{
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!edit || !buttons || !edit->text().contains(QLatin1Char('"')))
        return;
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(true);
    }
}

void SaveFileDialog::accept()
{
    // Drops the path of an earlier round, which chosenPath() would otherwise return in place of
    // the new choice.
    typed_.reset();
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text() : QString();
    if (!text.contains(QLatin1Char('"'))) {
        QFileDialog::accept();
        return;
    }
    // A relative name belongs to the folder on display, not to the process's working directory.
    const QFileInfo target(QDir::isAbsolutePath(text) ? text : directory().absoluteFilePath(text));
    // Typing a folder opens it and keeps the dialog up.
    if (target.isDir()) {
        setDirectory(target.absoluteFilePath());
        return;
    }
    if (!target.dir().exists()) {
        messageDlg(target.absolutePath() + QStringLiteral("\nThe folder does not exist."), MsgType::Warning);
        return;
    }
    // Any answer but Yes leaves the dialog open with the name still in the field.
    if (target.exists() && !testOption(QFileDialog::DontConfirmOverwrite)
        && messageDlg(target.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
                      MsgType::Warning, MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
        return;
    // Stored before accepting, because handlers of the accepted signal may already ask for
    // chosenPath().
    typed_ = target.absoluteFilePath();
    // Calls QDialog directly to pass over QFileDialog::accept(), which would parse the quotes.
    QDialog::accept();
}

} // namespace platform
