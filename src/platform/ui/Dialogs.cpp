/*
 * Puts the program's message boxes, text prompts and save dialog behind one replaceable provider.
 * The free functions and TSaveDialog::Execute ask dialogs() for it on each call, so a provider set
 * through setDialogs takes effect from the next call. Without one, the Qt implementation answers,
 * and most of its message boxes are built by runBox. The calls are modal: they return once the
 * user has answered.
 */
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"
#include "platform/ui/SaveFileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

QMessageBox::Icon iconFor(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Confirmation: return QMessageBox::Question;
    }
    // Reached only by a value outside the enumerators; the box then has no icon.
    return QMessageBox::NoIcon;
}

MsgResult runBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                 MsgButtons buttons)
{
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    // With a single button there is nothing to tell apart, so closing the box also counts as Ok.
    if (buttons == MsgButtons::Ok) {
        box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
        box.exec();
        return MsgResult::Ok;
    }
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    QPushButton* cancel = buttons == MsgButtons::YesNoCancel
        ? box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole) : nullptr;
    // Enter presses Yes unless the caller chose YesNoDefaultNo, where an absent-minded Enter must
    // not confirm.
    box.setDefaultButton(buttons == MsgButtons::YesNoDefaultNo ? no : yes);
    // Escape and the close box press the escape button: Cancel where there is one, else No.
    box.setEscapeButton(cancel ? cancel : no);
    box.exec();
    if (box.clickedButton() == yes)
        return MsgResult::Yes;
    // With a Cancel button, whatever is neither Yes nor No becomes Cancel. Without one, cancel is
    // null and the result is No, so callers that offered two choices never receive Cancel.
    return cancel && box.clickedButton() != no ? MsgResult::Cancel : MsgResult::No;
}

class QtDialogs final : public DialogProvider {
public:
    MsgResult messageDlg(const QString& text, MsgType type, MsgButtons buttons) override
    {
        return runBox(messageCaption(type), text, iconFor(type), buttons);
    }

    void errorBox(const QString& caption, const QString& text) override
    {
        runBox(caption, text, QMessageBox::Critical, MsgButtons::Ok);
    }

    MsgResult messageBox(const QString& caption, const QString& text, MsgType icon,
                         MsgButtons buttons) override
    {
        // An empty caption becomes "Error" whatever the icon, unlike messageDlg, which derives the
        // caption from the type.
        return runBox(caption.isEmpty() ? QStringLiteral("Error") : caption, text, iconFor(icon),
                      buttons);
    }

    MsgResult askReplace(const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, messageCaption(MsgType::Confirmation), text,
                        QMessageBox::NoButton, QApplication::activeWindow());
        QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        QPushButton* yesAll = box.addButton(QStringLiteral("Yes to &All"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("N&o to All"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.exec();
        // The answer is found by comparing button pointers, because Yes and Yes to All share a
        // role, as do the two No buttons.
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == yes) return MsgResult::Yes;
        if (clicked == no) return MsgResult::No;
        if (clicked == yesAll) return MsgResult::YesToAll;
        return MsgResult::NoToAll;
    }

    std::optional<QString> inputBox(const InputRequest& request) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(
            QApplication::activeWindow(), request.caption, request.prompt,
            request.masked ? QLineEdit::Password : QLineEdit::Normal, request.initial, &ok);
        // ok tells a cancelled prompt from an accepted empty text: the first gives nullopt, the
        // second an empty string.
        if (!ok)
            return std::nullopt;
        return text;
    }

    std::optional<QString> saveFileName(const SaveDialogRequest& request) override
    {
        SaveFileDialog dialog(QApplication::activeWindow(), request);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // An accepted dialog can still yield no path. The user is told here, and the caller gets
        // the same nullopt as for a cancel, so it needs no message of its own.
        std::optional<QString> chosen = dialog.chosenPath();
        if (!chosen)
            runBox(messageCaption(MsgType::Error),
                   QStringLiteral("The dialog gave no single file name: nothing was written."),
                   QMessageBox::Critical, MsgButtons::Ok);
        return chosen;
    }

    void beep() override { QApplication::beep(); }
};

QtDialogs& qtDialogs()
{
    static QtDialogs instance;
    return instance;
}

// Not owned: nothing here deletes it, so a provider must outlive its use or be replaced first.
// Null selects the Qt dialogs.
DialogProvider* current = nullptr;

} // namespace

DialogProvider& dialogs()
{
    return current ? *current : qtDialogs();
}

void setDialogs(DialogProvider* provider)
{
    current = provider;
}

QString messageCaption(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QStringLiteral("Warning");
    case MsgType::Error: return QStringLiteral("Error");
    case MsgType::Information: return QStringLiteral("Information");
    case MsgType::Confirmation: return QStringLiteral("Confirm");
    }
    return {};
}

bool TSaveDialog::Execute()
{
    SaveDialogRequest request;
    request.title = Title;
    request.overwritePrompt = OverwritePrompt;
    const QFileInfo proposed(FileName);
    request.fileName = FileName;
    // The dialog starts in the proposed name's own directory if it has one. With /work as the
    // current directory, "out/a.txt" starts in /work/out and "a.txt" in /work.
    request.directory = FileName.contains(QLatin1Char('/')) ? proposed.absolutePath() : QDir::currentPath();
    const std::optional<QString> chosen = dialogs().saveFileName(request);
    if (!chosen)
        return false;
    // Assigned only on success, so after a cancel FileName still holds the proposed name.
    FileName = *chosen;
    return true;
}

MsgResult messageDlg(const QString& text, MsgType type, MsgButtons buttons)
{
    return dialogs().messageDlg(text, type, buttons);
}

void errorBox(const QString& message)
{
    // Caption "Quorvel", the message followed by a full stop.
    dialogs().errorBox(applicationTitle(), message + QLatin1Char('.'));
}

} // namespace platform
