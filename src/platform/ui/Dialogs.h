#pragma once
#include <QString>
#include <optional>

class QWidget;

namespace platform {

enum class MsgType { Warning, Error, Information, Confirmation };
// Yes and No: Yes is the default (the Enter key's) button; YesNoDefaultNo makes it No.
enum class MsgButtons { Ok, YesNo, YesNoDefaultNo };
enum class MsgResult { Ok, Yes, No, YesToAll, NoToAll, Cancel };

struct SaveDialogRequest {
    QString title;
    QString fileName;      // proposed name (may hold a directory part)
    QString directory;     // where the dialog opens
    bool overwritePrompt = true;
};

struct InputRequest {
    QString caption;
    QString prompt;
    QString initial;
    bool masked = false;   // password entry
};

// Every question and message the program shows goes through one provider, so tests can
// answer them without a real modal window. The default provider shows Qt dialogs.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;

    // The standard message dialog: caption and icon by type.
    virtual MsgResult messageDlg(const QString& text, MsgType type, MsgButtons buttons) = 0;
    // The application's standard error box with the stop icon and OK; platform::errorBox gives
    // it the caption and text.
    virtual void errorBox(const QString& caption, const QString& text) = 0;
    // A plain system message box with a caption of its own (empty: the system's default).
    virtual MsgResult messageBox(const QString& caption, const QString& text, MsgType icon,
                                 MsgButtons buttons) = 0;
    // Yes, No, Yes to all, No to all: asked before an existing file is replaced.
    virtual MsgResult askReplace(const QString& text) = 0;
    // The input box; nothing when cancelled.
    virtual std::optional<QString> inputBox(const InputRequest& request) = 0;
    // The save-file dialog; the chosen full path, or nothing when cancelled.
    virtual std::optional<QString> saveFileName(const SaveDialogRequest& request) = 0;
    virtual void beep() = 0;
};

// The provider in force. Tests install their own with setDialogs (nullptr restores the default).
DialogProvider& dialogs();
void setDialogs(DialogProvider* provider);

// Caption of a message dialog of the given type: "Warning", "Error", "Information", "Confirm".
QString messageCaption(MsgType type);

// A save-file dialog object: keeps its title and the file name of its last use.
class TSaveDialog {
public:
    QString Title;
    QString FileName;       // proposed on Execute; the chosen full path after a confirmation
    bool OverwritePrompt = true;
    // Shows the dialog; true when the user confirmed, FileName then holds the chosen path.
    bool Execute();
};

// Shorthands.
MsgResult messageDlg(const QString& text, MsgType type, MsgButtons buttons = MsgButtons::Ok);
void errorBox(const QString& message);

} // namespace platform
