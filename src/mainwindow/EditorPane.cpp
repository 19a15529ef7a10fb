#include "mainwindow/Quorvel.h"
#include "components/Nstatln.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Panel.h"
#include "platform/editor/TLEdit.h"
#include "components/Nstatln.h"

#include <QToolButton>
#include <QAction>
#include <QLineEdit>
#include <QScopeGuard>

#include <algorithm>

namespace {

const QString modifiedQuestion = QStringLiteral("The File has been modified.  Save?");

} // namespace

void TQuorvel::connectEditorPane()
{
    // The handlers take no argument, so the checked flag that clicked and triggered carry is
    // dropped here.
    auto wire = [this](auto* source, auto signal, void (TQuorvel::*fn)()) {
        connect(source, signal, this, platform::handler([this, fn] { (this->*fn)(); }));
    };
    const struct {
        QAbstractButton* button;
        void (TQuorvel::*handler)();
    } buttons[] = {
        {NewBtn, &TQuorvel::NewBtnClick},       {SaveBtn, &TQuorvel::Save1Click},
        {SaveAsBtn, &TQuorvel::SaveAsBtnClick}, {CutBtn, &TQuorvel::CutBtnClick},
        {CopyBtn, &TQuorvel::CopyBtnClick},     {PasteBtn, &TQuorvel::PasteBtnClick},
        {FindBtn, &TQuorvel::FindBtnClick},     {ReplaceBtn, &TQuorvel::ReplaceBtnClick},
        {GotoBtn, &TQuorvel::GotoBtnClick},
    };
    for (const auto& b : buttons)
        wire(b.button, &QAbstractButton::clicked, b.handler);
    wire(New1, &QAction::triggered, &TQuorvel::NewBtnClick);
    wire(Save1, &QAction::triggered, &TQuorvel::Save1Click);
    wire(SaveAs1, &QAction::triggered, &TQuorvel::SaveAsBtnClick);
    LEdit1->OnChange = platform::handler([this] { LEdit1Change(); });
    LEdit1->OnReadProgress = platform::handler([this] { LEdit1ReadProgress(); });
}

void TQuorvel::OpenInEditor(const QString& path)
{
    if (!path.isEmpty() && !mayDropText())
        return;
    EditorOn();
    {
        // A file read in several pieces shows its progress on the status line meanwhile; once
        // it is in, the line says so, and after a failure (told by the control) it shows again
        // what it showed before.
        const QString before = Sl1->Caption();
        bool loaded = false;
        const auto hideBar = qScopeGuard([&] {
            const bool shown = !Sl1->ProgressPanel->isHidden();
            Sl1->ShowProgress(0, 1000, false);
            // A text shown otherwise than its file holds it says so, whatever its size.
            if (loaded && LEdit1->longLinesCut())
                Sl1->setCaption(QStringLiteral("Long lines are shown cut every %L1 bytes; they are saved whole")
                                    .arg(TLEdit::LongLine));
            else if (shown)
                Sl1->setCaption(loaded ? QStringLiteral("Read: %L1 bytes").arg(LEdit1->BytesRead()) : before.mid(1));
        });
        // A file that cannot be read is told by the control; the text and its file stay.
        loaded = LEdit1->LoadFile(path) == 0;
        if (loaded)
            EditorFileName = path;
    }
    Save1->setEnabled(true);
    SaveBtn->setEnabled(true);
    LEdit1->SetFocus();
}

// Called repeatedly during a load. The first call shows the bar, and the guard in OpenInEditor
// hides it again. The bar counts in thousandths: 250,000 of 1,000,000 bytes gives 250, and the cap
// of 1000 holds if more bytes arrive than the size announced.
void TQuorvel::LEdit1ReadProgress()
{
    if (Sl1->ProgressPanel->isHidden())
        Sl1->ShowProgress(0, 1000, true);
    const qint64 size = LEdit1->ReadSize();
    const qint64 read = LEdit1->BytesRead();
    // A system file tells no size: the bar stays empty and the caption counts the bytes.
    if (size > 0)
        Sl1->SetProgress(static_cast<std::int32_t>(std::min<qint64>(read * 1000 / size, 1000)));
    Sl1->setCaption(QStringLiteral("Reading: %L1 bytes").arg(read));
}

void TQuorvel::NewBtnClick()
{
    if (!mayDropText())
        return;
    EditorOn();
    LEdit1->ClearText();
    // With the name gone the next save has to ask for one. Save stays disabled until SaveAs has
    // written a file or OpenInEditor runs; the Save As button and menu entry remain the way to
    // store new text.
    EditorFileName.clear();
    edit1->setText(QStringLiteral("*.*"));
    SaveBtn->setEnabled(false);
    Save1->setEnabled(false);
    LEdit1->SetFocus();
}

void TQuorvel::Save1Click()
{
    if (EditorFileName.isEmpty()) {
        SaveAs();
        return;
    }
    if (!mayWriteEditorFile())
        return;
    // A failed write is raised to the error box, and "File Saved" is not shown.
    LEdit1->saveToFile(EditorFileName);
    platform::messageDlg(QStringLiteral("File Saved"), platform::MsgType::Information);
}

// For text that already has a file: the dialog proposes the present name, cut to dialogNameLength
// characters. Text without a name goes through SaveAs, which also enables the Save controls.
void TQuorvel::SaveAsBtnClick()
{
    if (EditorFileName.isEmpty()) {
        SaveAs();
        return;
    }
    // Runs on every way out, also after Cancel or a raised write error, so the file list is read
    // again in each case.
    const auto refresh = qScopeGuard([this] { flb1->Update(); });
    SaveDialog1.Title = saveAsTitle();
    SaveDialog1.FileName = EditorFileName.left(dialogNameLength);
    if (SaveDialog1.Execute()) {
        LEdit1->saveToFile(SaveDialog1.FileName);
        // Comes after the write, so a raised error leaves the text tied to its former file.
        EditorFileName = SaveDialog1.FileName;
    }
}

// True only once the text is written. SaveBeforeClose passes this result on, so cancelling the
// dialog also calls off the close, open or new that led here.
bool TQuorvel::SaveAs()
{
    const auto refresh = qScopeGuard([this] { flb1->Update(); });
    SaveDialog1.Title = saveAsTitle();
    if (!SaveDialog1.Execute())
        return false;
    LEdit1->saveToFile(SaveDialog1.FileName);
    EditorFileName = SaveDialog1.FileName;
    SaveBtn->setEnabled(true);
    Save1->setEnabled(true);
    return true;
}

bool TQuorvel::FormClose()
{
    return mayDropText();
}

// True when the caller may replace or discard the text. Yes counts only if the save goes through:
// for unnamed text, Yes followed by Cancel in the file dialog gives false.
bool TQuorvel::mayDropText()
{
    if (!LEdit1->IsModified())
        return true;
    // Escape and the close box answer Cancel: the text stays, and so does the window.
    switch (platform::messageDlg(modifiedQuestion, platform::MsgType::Information, platform::MsgButtons::YesNoCancel)) {
    case platform::MsgResult::Yes:
        return SaveBeforeClose();
    case platform::MsgResult::No:
        return true;
    default:
        return false;
    }
}

// Follows the same path as Save1Click, but reports the outcome to mayDropText and shows no "File
// Saved" message.
bool TQuorvel::SaveBeforeClose()
{
    // A failed write is raised, so that the window stays open with the text.
    if (EditorFileName.isEmpty())
        return SaveAs();
    if (!mayWriteEditorFile())
        return false;
    LEdit1->saveToFile(EditorFileName);
    return true;
}

bool TQuorvel::mayWriteEditorFile()
{
    // The control's disk state describes the file at diskPath; for a different target it says
    // nothing, so no question is asked.
    if (LEdit1->diskPath() != EditorFileName)
        return true;
    QString question;
    switch (LEdit1->diskState()) {
    case TLEdit::DiskState::Same:
        return true;
    case TLEdit::DiskState::Changed:
        question = QStringLiteral("%1 has been changed by another program since it was opened. Save anyway?");
        break;
    case TLEdit::DiskState::Missing:
        question = QStringLiteral("%1 no longer exists. Save it again?");
        break;
    }
    // Anything but Yes refuses the write, and No is the default button, so a hasty Enter does not
    // overwrite another program's changes.
    return platform::messageDlg(question.arg(EditorFileName), platform::MsgType::Warning,
                                platform::MsgButtons::YesNoDefaultNo)
        == platform::MsgResult::Yes;
}

void TQuorvel::FormActivate()
{
    if (LEdit1->isReading())
        return;  // activated while a file is read, which shows progress meanwhile
    // takeDiskNotice stands last so that it is not called while the text has no file or the
    // control tracks another one.
    if (EditorFileName.isEmpty() || LEdit1->diskPath() != EditorFileName || !LEdit1->takeDiskNotice())
        return;
    // Text without edits is reloaded without asking; edited text is never replaced here, and the
    // status line tells of the change instead.
    if (LEdit1->diskState() == TLEdit::DiskState::Changed && !LEdit1->IsModified()) {
        const int line = LEdit1->ReadCaret().EndLine;
        if (LEdit1->LoadFile(EditorFileName) == 0) {
            LEdit1->gotoLine(std::min(line, LEdit1->LineCount()));
            return;
        }
    }
    Sl1->setCaption(LEdit1->diskState() == TLEdit::DiskState::Missing
                        ? QStringLiteral("%1 no longer exists").arg(EditorFileName)
                        : QStringLiteral("%1 has been changed by another program").arg(EditorFileName));
}

void TQuorvel::LEdit1Change()
{
    Panel4->setCaption(QStringLiteral("Line Count: %1").arg(LEdit1->LineCount()));
    const TLEditCaret& caret = LEdit1->ReadCaret();
    Panel6->setCaption(QStringLiteral("Line Number: %1").arg(caret.EndLine));
    Panel5->setCaption(QStringLiteral("Column: %1").arg(caret.EndPos));
}

// This handler and the five after it keep no state here: clipboard, search, replace and line jumps
// are left to LEdit1, including their dialogs.
void TQuorvel::CutBtnClick()
{
    LEdit1->CutToClipboard();
}

void TQuorvel::CopyBtnClick()
{
    LEdit1->CopyToClipboard();
}

void TQuorvel::PasteBtnClick()
{
    LEdit1->PasteFromClipboard();
}

void TQuorvel::FindBtnClick()
{
    LEdit1->ShowFindDialog();
}

void TQuorvel::ReplaceBtnClick()
{
    LEdit1->ShowReplaceDialog();
}

void TQuorvel::GotoBtnClick()
{
    LEdit1->ShowGotoLineDialog();
}
