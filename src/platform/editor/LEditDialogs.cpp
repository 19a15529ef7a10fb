/*
 * Builds two modeless dialogs that are children of the TLEdit they work on and are destroyed with
 * it, so edit_ is used unchecked. present() fills in a proposal and shows the window; a button
 * then gathers the fields into a TLEditSearch or a line number and hands it to the editor, which
 * does the searching, replacing and range checks. The outcome comes back as a return value and,
 * where there is something to tell, goes to messageDlg.
 */
#include "platform/editor/LEditDialogs.h"
#include "platform/ui/Dialogs.h"
#include "platform/editor/TLEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace platform {

// Without replace, replaceText_, replace_ and replaceAll_ stay null, so the slots that read them
// are connected in the replace branch alone.
SearchDialog::SearchDialog(TLEdit* edit, bool replace) : QDialog(edit), edit_(edit)
{
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    setModal(false);

    auto* fields = new QFormLayout;
    findText_ = new QLineEdit(this);
    fields->addRow(QStringLiteral("Fi&nd what:"), findText_);
    if (replace) {
        replaceText_ = new QLineEdit(this);
        fields->addRow(QStringLiteral("Re&place with:"), replaceText_);
    }

    matchCase_ = new QCheckBox(QStringLiteral("Match &case"), this);
    wholeWord_ = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    wrap_ = new QCheckBox(QStringLiteral("W&rap around"), this);
    wrap_->setChecked(true);
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    up_ = new QRadioButton(QStringLiteral("&Up"), direction);
    down_ = new QRadioButton(QStringLiteral("&Down"), direction);
    down_->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);

    auto* options = new QVBoxLayout;
    options->addWidget(matchCase_);
    options->addWidget(wholeWord_);
    options->addWidget(wrap_);
    options->addWidget(direction);

    auto* buttons = new QVBoxLayout;
    findNext_ = new QPushButton(QStringLiteral("&Find Next"), this);
    findNext_->setDefault(true);
    buttons->addWidget(findNext_);
    connect(findNext_, &QPushButton::clicked, this, &SearchDialog::findNextClicked);
    if (replace) {
        replace_ = new QPushButton(QStringLiteral("&Replace"), this);
        replaceAll_ = new QPushButton(QStringLiteral("Replace &All"), this);
        buttons->addWidget(replace_);
        buttons->addWidget(replaceAll_);
        connect(replace_, &QPushButton::clicked, this, &SearchDialog::replaceClicked);
        connect(replaceAll_, &QPushButton::clicked, this, &SearchDialog::replaceAllClicked);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(buttons);

    // Connected once the buttons exist, since updateButtons dereferences findNext_; the direct
    // call then sets the state for the still empty field.
    connect(findText_, &QLineEdit::textChanged, this, &SearchDialog::updateButtons);
    updateButtons();
}

void SearchDialog::present(const QString& proposal)
{
    // An empty proposal leaves the earlier search text in place, so the dialog can be opened again
    // to repeat a search.
    if (!proposal.isEmpty())
        findText_->setText(proposal);
    findText_->selectAll();
    findText_->setFocus();
    show();
    raise();
    activateWindow();
}

TLEditSearch SearchDialog::search() const
{
    TLEditSearch result;
    result.text = findText_->text();
    result.matchCase = matchCase_->isChecked();
    result.wholeWord = wholeWord_->isChecked();
    result.forward = !up_->isChecked();
    result.wrap = wrap_->isChecked();
    return result;
}

void SearchDialog::findNextClicked()
{
    if (!edit_->findNext(search()))
        tellNotFound();
}

// mayInsert comes first so that a refusal stops before the text or the selection changes.
// replaceSelection replaces just a selection that is itself a match, so with nothing found yet the
// first click merely finds; later clicks replace and move on to the next match.
void SearchDialog::replaceClicked()
{
    if (!edit_->mayInsert(replaceText_->text()))
        return;
    const TLEditSearch what = search();
    edit_->replaceSelection(what, replaceText_->text());
    if (!edit_->findNext(what))
        tellNotFound();
}

void SearchDialog::replaceAllClicked()
{
    if (!edit_->mayInsert(replaceText_->text()))
        return;
    const int count = edit_->replaceAll(search(), replaceText_->text());
    if (count == 0) {
        tellNotFound();
        return;
    }
    messageDlg(count == 1 ? QStringLiteral("Replaced 1 occurrence")
                          : QStringLiteral("Replaced %1 occurrences").arg(count),
               MsgType::Information);
}

void SearchDialog::tellNotFound()
{
    messageDlg(QStringLiteral("Cannot find \"%1\"").arg(findText_->text()), MsgType::Information);
}

void SearchDialog::updateButtons()
{
    const bool any = !findText_->text().isEmpty();
    findNext_->setEnabled(any);
    // replace_ and replaceAll_ are created together, so one test covers both.
    if (replace_) {
        replace_->setEnabled(any);
        replaceAll_->setEnabled(any);
    }
}

GotoLineDialog::GotoLineDialog(TLEdit* edit) : QDialog(edit), edit_(edit)
{
    setWindowTitle(QStringLiteral("Go to Line"));
    setModal(false);
    label_ = new QLabel(this);
    line_ = new QLineEdit(this);
    label_->setBuddy(line_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &GotoLineDialog::okClicked);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(line_);
    layout->addWidget(box);
}

// The upper bound in the label is the count at opening. The text may change while the dialog stays
// open, so okClicked asks the editor again.
void GotoLineDialog::present(int currentLine, int lineCount)
{
    label_->setText(QStringLiteral("&Line number (1 - %1):").arg(lineCount));
    line_->setText(QString::number(currentLine));
    line_->selectAll();
    line_->setFocus();
    show();
    raise();
    activateWindow();
}

void GotoLineDialog::okClicked()
{
    bool ok = false;
    // Text that is no number leaves ok false, and the range is left to gotoLine: " 12 " gives 12,
    // while "0" converts but is refused there. The dialog then stays open with the entry selected
    // for retyping.
    const int line = line_->text().trimmed().toInt(&ok);
    if (!ok || !edit_->gotoLine(line)) {
        messageDlg(QStringLiteral("Enter a line number between 1 and %1").arg(edit_->LineCount()),
                   MsgType::Warning);
        line_->selectAll();
        return;
    }
    accept();
}

} // namespace platform
