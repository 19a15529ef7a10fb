#pragma once
#include "platform/ui/Dialogs.h"

#include <QFileDialog>
#include <optional>

namespace platform {

// The save-file dialog behind the dialogs adapter. A name typed into it is one name, whatever
// characters it holds: Qt's own dialog takes a typed text holding double quotes for a list of
// names ("a" "b") and would give a file of another name. Such a name is taken here as typed,
// relative to the dialog's directory, with the same checks (its folder must exist; an existing
// file is replaced only after a Yes).
class SaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    SaveFileDialog(QWidget* parent, const SaveDialogRequest& request);

    // The one file chosen; nothing while the dialog is not accepted, or when it gave no single
    // path.
    std::optional<QString> chosenPath() const;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Qt enables Save by its own reading of the text; a name taken as typed may be saved.
    void enableSaveForTypedName();

    std::optional<QString> typed_;   // a name taken as typed
    bool watching_ = false;
};

} // namespace platform
