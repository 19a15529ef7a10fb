#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TLEdit;
struct TLEditSearch;

namespace platform {

// The editor's Find dialog, or with replace on its Replace dialog. It stays open beside the
// text; what cannot be found, and how many replacements were made, is told in a message box.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(TLEdit* edit, bool replace);

    // Opens the dialog, proposing the selected text when it is one line.
    void present(const QString& proposal);
    TLEditSearch search() const;

    QLineEdit* findText() const { return findText_; }
    QLineEdit* replaceText() const { return replaceText_; }
    QCheckBox* matchCase() const { return matchCase_; }
    QCheckBox* wholeWord() const { return wholeWord_; }
    QCheckBox* wrapAround() const { return wrap_; }
    QRadioButton* up() const { return up_; }
    QRadioButton* down() const { return down_; }
    QPushButton* findNextButton() const { return findNext_; }
    QPushButton* replaceButton() const { return replace_; }
    QPushButton* replaceAllButton() const { return replaceAll_; }

private:
    void findNextClicked();
    void replaceClicked();
    void replaceAllClicked();
    void tellNotFound();
    void updateButtons();

    TLEdit* edit_;
    QLineEdit* findText_ = nullptr;
    QLineEdit* replaceText_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
    QPushButton* findNext_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* replaceAll_ = nullptr;
};

// The editor's Go to line dialog: a number from 1 to the line count, checked on OK.
class GotoLineDialog : public QDialog {
    Q_OBJECT
public:
    explicit GotoLineDialog(TLEdit* edit);

    // Opens the dialog on the caret's line.
    void present(int currentLine, int lineCount);

    QLineEdit* lineNumber() const { return line_; }
    QPushButton* okButton() const { return ok_; }

private:
    void okClicked();

    TLEdit* edit_;
    QLabel* label_ = nullptr;
    QLineEdit* line_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace platform
