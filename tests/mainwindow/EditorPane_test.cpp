/*
 * Drives the editor pane of a real main window with key events, button clicks and direct calls,
 * then compares the text, the files on disk, the panel captions and the dialogs raised. Each test
 * gets a fresh temporary directory, a log of scripted dialog answers and a window from the
 * fixture. Answers have to be queued before the action that asks for them, since the dialog
 * returns within that action. The tests with tables run their rows in order, some on one
 * continuing window state, so there a row depends on the rows before it.
 */
#include "mainwindow/Quorvel.h"
#include "components/Nstatln.h"
#include "platform/ui/Gauge.h"

#include "components/Nstatln.h"

#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "platform/editor/LEditDialogs.h"
#include "platform/ui/Panel.h"
#include "platform/editor/TLEdit.h"
#include "support/EnvSetting.h"
#include "support/FileSizeLimit.h"
#include "support/PictureFixtures.h"
#include "support/QtPrint.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using platform::MsgButtons;
using platform::MsgResult;
using platform::MsgType;

namespace {

// Compared with the dialog texts for exact equality, so the two blanks before "Save?" count.
const QString question = QStringLiteral("The File has been modified.  Save?");
const QString saveAsTitle = QStringLiteral("Quorvel - Save File As");

// A file that cannot be opened gives "<missing>", while an empty file gives an empty array. One
// comparison can therefore tell a file that was never written from one written empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A main window in a temporary working directory holding a text, a picture and a directory.
class EditorPaneTest : public ::testing::Test {
protected:
    // The files are made before the window so that its file list finds them when it is built; a
    // file added later needs flb1->Update(), as one test below does. A failed assertion here keeps
    // the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fixtures::writeBytes(path("notes.txt"), "line one\nline two\n");
        ASSERT_TRUE(fixtures::runTool("convert", {"-size", "8x6", "xc:red", "bmp3:" + path("pic.bmp")}));
        ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
        window = std::make_unique<TQuorvel>();
        window->show();
    }
    // The window goes first, while the scripted dialogs and the directory it works in still exist.
    void TearDown() override { window.reset(); }

    QString path(const QString& name) const { return dir.filePath(name); }
    TQuorvel& w() { return *window; }

    // Sends the key straight to the editor widget and returns once it is handled, so the tests do
    // not depend on the window being active on the desktop. The text is what the key enters; keys
    // that only move the caret leave it empty.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(w().LEdit1->editorWidget(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(w().LEdit1->editorWidget(), &up);
    }
    // Qt's codes for letter keys are those of the capitals, hence toUpper() for the key, while the
    // text keeps the case to be entered: "x" is sent as key 0x58 with text "x". Digits and blanks
    // are unchanged by toUpper().
    void type(const QString& text)
    {
        for (const QChar c : text)
            press(c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
    // Ordered as line count, line number, column, which is not the order of the panel numbers.
    QStringList indicators()
    {
        return {w().Panel4->Caption(), w().Panel6->Caption(), w().Panel5->Caption()};
    }
    // Selects the file and calls the list's double click handler directly, without mouse events.
    // The assertion makes sure the list took the selection before the handler acts on it. When it
    // fails it leaves only this helper, and the calling test goes on.
    void doubleClickInList(const QString& file)
    {
        w().flb1->setFileName(file);
        ASSERT_EQ(w().flb1->FileName(), file);
        fire(w().flb1->OnDblClick, w().flb1);
    }
    QStringList listed()
    {
        QStringList names;
        for (int row = 0; row < w().flb1->Count(); ++row)
            names << w().flb1->Item(row);
        return names;
    }

    // Members are destroyed in reverse order, so the directory has to stay first: it then outlives
    // both the dialogs and the window.
    TempWorkDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TQuorvel> window;
};

TEST_F(EditorPaneTest, OpenInEditorShowsTheTextAndMakesItsFileTheEditorFile)
{
    const QString notes = path("notes.txt");
    w().OpenInEditor(notes);

    EXPECT_FALSE(w().LEdit1->isHidden());
    EXPECT_TRUE(w().Image1->isHidden());
    EXPECT_FALSE(w().EditPanel->isHidden());
    EXPECT_FALSE(w().Panel4->isHidden());
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("line one\nline two\n"));
    EXPECT_EQ(w().EditorFileName, notes);
    EXPECT_TRUE(w().Save1->isEnabled());
    EXPECT_TRUE(w().SaveBtn->isEnabled());
    EXPECT_TRUE(w().SaveAs1->isEnabled());
    // Asks the window for its focus widget and not the application, so this holds even when the
    // window is not the active one.
    EXPECT_EQ(w().focusWidget(), w().LEdit1->editorWidget());
    // Two line ends make three lines, the last one empty. Lines count from 1 and columns from 0.
    EXPECT_EQ(indicators(), (QStringList{"Line Count: 3", "Line Number: 1", "Column: 0"}));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(EditorPaneTest, IndicatorsFollowTheCaret)
{
    w().OpenInEditor(path("notes.txt"));
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList captions;
    } const steps[] = {
        {"end of line 1", [&] { press(Qt::Key_End); }, {"Line Count: 3", "Line Number: 1", "Column: 8"}},
        {"start of line 2", [&] { press(Qt::Key_Down); press(Qt::Key_Home); },
         {"Line Count: 3", "Line Number: 2", "Column: 0"}},
        {"typing adds to the column", [&] { type("ab"); }, {"Line Count: 3", "Line Number: 2", "Column: 2"}},
        {"a new line adds to the count", [&] { press(Qt::Key_Return, Qt::NoModifier, "\r"); },
         {"Line Count: 4", "Line Number: 3", "Column: 0"}},
        {"the line after the last line end", [&] { press(Qt::Key_End, Qt::ControlModifier); },
         {"Line Count: 4", "Line Number: 4", "Column: 0"}},
    };
    // The captions are read right after each key event, with no event loop in between, so the
    // indicators have to be updated while the key is handled.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(indicators(), s.captions);
    }
    // Hidden in the image view, the indicators keep their last captions.
    w().ImageOn();
    EXPECT_TRUE(w().Panel4->isHidden());
    // Index 4 is the last step; a step added at the end of the table has to move this index too.
    EXPECT_EQ(indicators(), steps[4].captions);
}

TEST_F(EditorPaneTest, AFailedReadKeepsTheTextAndItsFile)
{
    const QString notes = path("notes.txt");
    w().OpenInEditor(notes);
    type("x");
    // One answer is enough: it is for the question about the modified text. The error box that
    // follows has no answer to give.
    dialogs.answer(MsgResult::No);
    w().OpenInEditor(path("missing.txt"));
    // The order matters: the question comes first, then the read fails. Although No allows the
    // text to be dropped, it is still there afterwards, so it may be replaced only after the new
    // file has been read.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text, question);
    EXPECT_EQ(dialogs.last().kind, "errorBox");
    EXPECT_TRUE(dialogs.last().text.contains(path("missing.txt")));
    EXPECT_EQ(w().EditorFileName, notes);
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("xline one\nline two\n"));

    // An empty path (nothing was selected) loads nothing and leaves the text without a file.
    dialogs.clear();
    w().OpenInEditor(QString());
    // The text still holds the typed "x" here, yet no question comes up, because an empty path
    // does not replace it.
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(w().EditorFileName, QString());
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("xline one\nline two\n"));
    EXPECT_TRUE(w().Save1->isEnabled());
}

// Runs four ways of replacing the text against three answers, twelve combinations in all, each
// starting with "x" typed in front of the text of notes.txt.
TEST_F(EditorPaneTest, EveryPathThatWouldDropAModifiedTextAsksFirst)
{
    fixtures::writeBytes(path("other.txt"), "other\n");
    // The list was filled before other.txt existed, and doubleClickInList() can only select a file
    // that is listed.
    w().flb1->Update();
    const QString notes = path("notes.txt");
    struct Path {
        const char* name;
        std::function<void()> take;
        // The test below is on null, not on empty: New gives an empty string that is not null and
        // so expects an empty text, while {} is null and stands for the contents of notes.txt
        // after the answer.
        QString textAfter;    // once the modified text is dropped; empty: the file as saved
    } const paths[] = {
        {"New", [&] { w().NewBtn->click(); }, QStringLiteral("")},
        {"opening another file", [&] { w().OpenInEditor(path("other.txt")); }, QStringLiteral("other\n")},
        {"a picture, then another text", [&] {
             doubleClickInList(path("pic.bmp"));
             EXPECT_TRUE(dialogs.shown().empty()) << "the picture leaves the text alone";
             doubleClickInList(path("other.txt"));
         }, QStringLiteral("other\n")},
        {"opening the same file again", [&] { w().OpenInEditor(notes); }, {}},
    };
    // The dropped flag tells whether the action went on after the answer. The notes bytes tell
    // whether the text was saved on the way, which only Yes does.
    struct Answer {
        const char* name;
        MsgResult answer;
        bool dropped;
        QByteArray notes;   // notes.txt afterwards
    } const answers[] = {
        {"No drops it", MsgResult::No, true, "line one\nline two\n"},
        {"Yes saves it first", MsgResult::Yes, true, "xline one\nline two\n"},
        {"Cancel (Escape, the close box) keeps it", MsgResult::Cancel, false, "line one\nline two\n"},
    };
    for (const Path& p : paths) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(p.name) + ", " + a.name);
            // A Yes writes the "x" into notes.txt, so the file is put back for each combination.
            fixtures::writeBytes(notes, "line one\nline two\n");
            w().OpenInEditor(notes);
            type("x");
            // Cleared after the text is set up, so that the log holds only what the action itself
            // raises.
            dialogs.clear();
            dialogs.answer(a.answer);
            p.take();
            // Exactly one question, also for the way that goes through the picture first: opening
            // the picture asks nothing and opening the text after it asks once.
            ASSERT_EQ(dialogs.texts(), QStringList{question});
            EXPECT_EQ(dialogs.last().buttons, MsgButtons::YesNoCancel);
            EXPECT_EQ(readAll(notes), a.notes);
            if (a.dropped) {
                // For the same file opened again, No reads back "line one" and Yes reads back
                // "xline one", since the save has to come before the read.
                EXPECT_EQ(w().LEdit1->text(), p.textAfter.isNull() ? QString::fromUtf8(a.notes) : p.textAfter);
                EXPECT_FALSE(w().LEdit1->IsModified());
            } else {
                EXPECT_EQ(w().LEdit1->text(), QStringLiteral("xline one\nline two\n"));
                EXPECT_TRUE(w().LEdit1->IsModified());
                EXPECT_EQ(w().EditorFileName, notes);
            }
            w().NewBtnClick();   // not modified: nothing asked
        }
    }
    dialogs.clear();
    w().OpenInEditor(QString());   // loads nothing, drops nothing
    EXPECT_TRUE(w().close()) << "nothing to save, nothing asked";
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

// A text without a file turns a Yes into a Save As dialog. Cancelling that dialog has to stop New
// as well, or the draft would be lost after the user asked to save it.
TEST_F(EditorPaneTest, NewOnAModifiedNewTextKeepsItWhenSaveAsIsCancelled)
{
    w().NewBtnClick();
    type("draft");
    dialogs.answer(MsgResult::Yes);
    dialogs.answerSave(std::nullopt);
    w().NewBtnClick();
    // The question and the Save As dialog. The log is not cleared for the second round, which is
    // why that one checks only the file and the text.
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("draft"));
    EXPECT_TRUE(w().LEdit1->IsModified());

    dialogs.answer(MsgResult::Yes);
    dialogs.answerSave(path("draft.txt"));
    w().NewBtnClick();
    EXPECT_EQ(readAll(path("draft.txt")), "draft");
    EXPECT_EQ(w().LEdit1->text(), QString());
    EXPECT_EQ(w().EditorFileName, QString());
}

TEST_F(EditorPaneTest, CloseOffersToSaveAModifiedText)
{
    // One row for each way closing can end. The saveAs field is nullopt both for a cancelled
    // dialog and for rows where no dialog comes up, so the shown list decides which of the two is
    // meant.
    struct Case {
        const char* name;
        std::function<void(TQuorvel&)> prepare;
        std::vector<MsgResult> answers;
        std::optional<QString> saveAs;  // the Save As dialog's answer, when it is asked
        QStringList shown;              // kinds of the boxes, in order
        bool closes;
        QByteArray notes;               // notes.txt afterwards
        QByteArray chosen;              // new.txt afterwards
    };
    const QString notes = path("notes.txt");
    const QString chosen = path("new.txt");
    // The typing goes through the fixture's window, which is the same one passed in, as the loop
    // replaces the window before it calls prepare.
    auto openAndType = [&](TQuorvel& q) {
        q.OpenInEditor(notes);
        type("x");
    };
    auto newAndType = [&](TQuorvel& q) {
        q.NewBtnClick();
        type("fresh");
    };
    const Case cases[] = {
        {"not modified", [&](TQuorvel& q) { q.OpenInEditor(notes); }, {}, {}, {}, true,
         "line one\nline two\n", "<missing>"},
        {"modified, No", openAndType, {MsgResult::No}, {}, {"messageDlg"}, true,
         "line one\nline two\n", "<missing>"},
        {"modified, Yes", openAndType, {MsgResult::Yes}, {}, {"messageDlg"}, true,
         "xline one\nline two\n", "<missing>"},
        {"modified in the image view, Yes", [&](TQuorvel& q) { openAndType(q); q.ImageOn(); },
         {MsgResult::Yes}, {}, {"messageDlg"}, true, "xline one\nline two\n", "<missing>"},
        {"modified, Cancel (Escape, the close box)", openAndType, {MsgResult::Cancel}, {}, {"messageDlg"},
         false, "line one\nline two\n", "<missing>"},
        {"new text, Yes, Save As cancelled", newAndType, {MsgResult::Yes}, std::nullopt,
         {"messageDlg", "saveFileName"}, false, "line one\nline two\n", "<missing>"},
        {"new text, Yes, Save As confirmed", newAndType, {MsgResult::Yes}, chosen,
         {"messageDlg", "saveFileName"}, true, "line one\nline two\n", "fresh"},
        {"save fails", [&](TQuorvel& q) {
             openAndType(q);
             // The directory "gone" does not exist, so the save that Yes asks for fails. The
             // window then has to stay open with the text still modified, and notes.txt has to be
             // left alone.
             q.EditorFileName = path("gone/notes.txt");
         }, {MsgResult::Yes}, {}, {"messageDlg", "errorBox"}, false, "line one\nline two\n", "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier row may have written new.txt, and the "<missing>" expected by the other rows
        // would then not hold.
        QFile::remove(chosen);
        fixtures::writeBytes(notes, "line one\nline two\n");
        // Resetting first destroys the old window before the new one is built; the assignment
        // alone would have both alive for a moment. A new one is needed because a row may have
        // closed the old.
        window.reset();
        window = std::make_unique<TQuorvel>();
        window->show();
        c.prepare(w());
        // Boxes raised while the row was prepared must not count, as the kinds are compared in
        // full and in order below.
        dialogs.clear();
        for (MsgResult a : c.answers)
            dialogs.answer(a);
        // Queued only where the dialog is expected, so that no answer is left over for a later
        // row.
        if (c.shown.contains("saveFileName"))
            dialogs.answerSave(c.saveAs);

        // close() returns false when the window refuses, which is how a Cancel or a failed save
        // shows here.
        EXPECT_EQ(w().close(), c.closes);

        QStringList kinds;
        for (const auto& box : dialogs.shown())
            kinds << box.kind;
        EXPECT_EQ(kinds, c.shown);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(dialogs.shown()[0].text, question);
            EXPECT_EQ(dialogs.shown()[0].caption, "Information");
            EXPECT_EQ(dialogs.shown()[0].buttons, MsgButtons::YesNoCancel);
        }
        if (c.shown.contains("saveFileName")) {
            EXPECT_EQ(dialogs.shown()[1].caption, saveAsTitle);
        }
        EXPECT_EQ(readAll(notes), c.notes);
        EXPECT_EQ(readAll(chosen), c.chosen);
        EXPECT_EQ(w().isVisible(), !c.closes);
        if (!c.closes) {
            EXPECT_TRUE(w().LEdit1->IsModified());
        }
    }
}

TEST_F(EditorPaneTest, AFileAnotherProgramChangedOrRemovedIsAskedAboutBeforeSaving)
{
    const QString notes = path("notes.txt");
    const QString changed = notes + " has been changed by another program since it was opened. Save anyway?";
    const QString removed = notes + " no longer exists. Save it again?";
    // The meanwhile step plays the other program: it runs after the text is opened and modified
    // but before it is saved. A missing answer means that the save is expected to go through
    // without a question.
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::optional<MsgResult> answer;   // none: nothing is asked
        QString asked;
        QByteArray notes;                  // afterwards
    } const cases[] = {
        {"unchanged", [] {}, std::nullopt, {}, "xline one\nline two\n"},
        {"a line appended, No", [&] { fixtures::writeBytes(notes, "line one\nline two\nappended\n"); },
         MsgResult::No, changed, "line one\nline two\nappended\n"},
        {"a line appended, Yes", [&] { fixtures::writeBytes(notes, "line one\nline two\nappended\n"); },
         MsgResult::Yes, changed, "xline one\nline two\n"},
        {"removed, No", [&] { QFile::remove(notes); }, MsgResult::No, removed, "<missing>"},
        {"removed, Yes", [&] { QFile::remove(notes); }, MsgResult::Yes, removed, "xline one\nline two\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::writeBytes(notes, "line one\nline two\n");
        w().OpenInEditor(notes);
        type("x");
        c.meanwhile();
        dialogs.clear();
        if (c.answer) {
            dialogs.answer(*c.answer);
        }
        w().Save1Click();
        EXPECT_EQ(readAll(notes), c.notes);
        // Without a question the save goes ahead, and with one only Yes lets it. The expected
        // boxes follow from this: the question if there is one, then "File Saved" if it was saved,
        // so a No leaves the question alone.
        const bool saved = !c.answer || *c.answer == MsgResult::Yes;
        QStringList texts;
        if (c.answer)
            texts << c.asked;
        if (saved)
            texts << "File Saved";
        EXPECT_EQ(dialogs.texts(), texts);
        if (c.answer) {
            // No is the default button, so a quick Return does not write over the other program's
            // work.
            EXPECT_EQ(dialogs.shown()[0].buttons, MsgButtons::YesNoDefaultNo);
            EXPECT_EQ(dialogs.shown()[0].type, MsgType::Warning);
        }
        EXPECT_EQ(w().LEdit1->IsModified(), !saved);
        // Once saved, the file on disk is the text's again.
        dialogs.clear();
        // The second save comes right after the first and has to ask nothing. If the window still
        // compared with the file as it was opened, its own save would look like a change by
        // another program.
        if (saved) {
            w().Save1Click();
            EXPECT_EQ(dialogs.texts(), QStringList{"File Saved"});
        }
        // After a No the text is still modified, so it is emptied before the next row opens
        // notes.txt.
        w().LEdit1->ClearText();
    }

    // Closing: Yes to saving, No to writing over the other program's change keeps the window.
    fixtures::writeBytes(notes, "line one\nline two\n");
    w().OpenInEditor(notes);
    type("x");
    fixtures::writeBytes(notes, "theirs\n");
    dialogs.clear();
    // Taken in order: Yes goes to the question about saving, No to the one about the changed file.
    dialogs.answer(MsgResult::Yes);
    dialogs.answer(MsgResult::No);
    EXPECT_FALSE(w().close());
    EXPECT_EQ(dialogs.texts(), (QStringList{question, changed}));
    EXPECT_EQ(readAll(notes), "theirs\n");
    EXPECT_TRUE(w().LEdit1->IsModified());
}

// One window goes through a series of changes on disk, and each activation is judged by the text
// and the status line. The log is not cleared, so its single entry at the end shows that no
// activation raised a box.
TEST_F(EditorPaneTest, OnActivationAChangedFileIsLoadedAgainOrToldOnce)
{
    const QString notes = path("notes.txt");
    // Sends the activation event directly, so the result does not depend on a window manager
    // giving the window the focus.
    auto activate = [&] {
        QEvent event(QEvent::WindowActivate);
        QApplication::sendEvent(&w(), &event);
    };
    const QString told = " " + notes + " has been changed by another program";
    w().OpenInEditor(notes);
    press(Qt::Key_Down);
    w().Sl1->setCaption("before");   // the status line puts a blank in front

    activate();   // nothing changed
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("line one\nline two\n"));
    EXPECT_EQ(w().Sl1->Caption(), " before");

    // Not modified: loaded again, on the caret's line.
    fixtures::writeBytes(notes, "new one\nnew two\nnew three\n");
    activate();
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("new one\nnew two\nnew three\n"));
    EXPECT_EQ(w().LEdit1->ReadCaret().EndLine, 2);
    EXPECT_FALSE(w().LEdit1->IsModified());
    EXPECT_EQ(w().Sl1->Caption(), " before");

    // Modified: told in the status line, once for each change.
    type("mine ");
    fixtures::writeBytes(notes, "theirs\n");
    activate();
    EXPECT_EQ(w().Sl1->Caption(), told);
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("new one\nmine new two\nnew three\n"));
    // Another caption is put in place so that a repeated message would be noticed.
    w().Sl1->setCaption("later");
    activate();
    EXPECT_EQ(w().Sl1->Caption(), " later") << "told once";
    // Removal is a new change after the one already told, so it is told too, even though the text
    // is the same modified one.
    QFile::remove(notes);
    activate();
    EXPECT_EQ(w().Sl1->Caption(), " " + notes + " no longer exists");
    EXPECT_TRUE(w().LEdit1->IsModified());

    // Not modified and removed: the text stays, and is told.
    dialogs.answer(MsgResult::No);
    fixtures::writeBytes(notes, "again\n");
    w().OpenInEditor(notes);
    QFile::remove(notes);
    activate();
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("again\n"));
    EXPECT_EQ(w().Sl1->Caption(), " " + notes + " no longer exists");
    EXPECT_EQ(dialogs.texts(), QStringList{question});
}

TEST_F(EditorPaneTest, SaveAsFromTheButtonStartsOnTheEditorFile)
{
    const QString notes = path("notes.txt");
    w().OpenInEditor(notes);
    type("x");

    w().SaveAsBtn->click();   // cancelled
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, saveAsTitle);
    EXPECT_EQ(dialogs.last().save.fileName, notes);
    EXPECT_TRUE(dialogs.last().save.overwritePrompt);
    EXPECT_EQ(w().EditorFileName, notes);
    EXPECT_TRUE(w().Save1->isEnabled());
    EXPECT_FALSE(listed().contains("copy.txt"));

    dialogs.clear();
    dialogs.answerSave(path("copy.txt"));
    // The first try used the button and this one uses the menu item; both have to reach the same
    // dialog.
    w().SaveAs1->trigger();
    EXPECT_EQ(w().EditorFileName, path("copy.txt"));
    EXPECT_EQ(readAll(path("copy.txt")), "xline one\nline two\n");
    // Save As writes the typed "x" only to the new file and leaves the one the text came from as
    // it was.
    EXPECT_EQ(readAll(notes), "line one\nline two\n");
    EXPECT_TRUE(listed().contains("copy.txt")) << "the file list is refreshed";
    EXPECT_FALSE(w().LEdit1->IsModified());
}

TEST_F(EditorPaneTest, SaveAsOnANewTextEnablesSaveWhenConfirmed)
{
    w().NewBtnClick();
    type("draft");

    w().SaveAsBtnClick();   // cancelled
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, saveAsTitle);
    EXPECT_EQ(dialogs.last().save.fileName, QString());
    EXPECT_FALSE(w().Save1->isEnabled());
    EXPECT_FALSE(w().SaveBtn->isEnabled());
    EXPECT_EQ(w().EditorFileName, QString());

    dialogs.clear();
    dialogs.answerSave(path("draft.txt"));
    w().SaveAsBtnClick();
    EXPECT_EQ(w().EditorFileName, path("draft.txt"));
    EXPECT_TRUE(w().Save1->isEnabled());
    EXPECT_TRUE(w().SaveBtn->isEnabled());
    EXPECT_EQ(readAll(path("draft.txt")), "draft");
    EXPECT_TRUE(listed().contains("draft.txt"));

    // The caret is still behind "draft" after the save, so the two letters complete it to
    // "drafted".
    type("ed");
    dialogs.clear();
    w().SaveBtn->click();
    EXPECT_EQ(readAll(path("draft.txt")), "drafted");
    EXPECT_EQ(dialogs.texts(), QStringList{"File Saved"});
    EXPECT_EQ(dialogs.last().type, MsgType::Information);

    // Opened again with no file, the dialog shows the name of its last use.
    w().NewBtnClick();
    dialogs.clear();
    w().SaveAsBtnClick();
    EXPECT_EQ(dialogs.last().save.fileName, path("draft.txt"));
}

// Copying and Save As share the remembered name but not the title. A title left from the copy
// would tell the user the wrong thing about what is being written.
TEST_F(EditorPaneTest, SaveAsAfterACopyHasItsOwnTitleAndStartsOnTheCopysName)
{
    w().flb1->setFileName(path("notes.txt"));
    // Checks that the selection reached the name field before the copy is started.
    ASSERT_EQ(w().edit1->text(), "notes.txt");
    dialogs.answerSave(path("copied.txt"));
    w().Copy1Click();
    ASSERT_EQ(readAll(path("copied.txt")), "line one\nline two\n");
    EXPECT_EQ(dialogs.shown()[0].caption, "Quorvel - Copy File");

    w().NewBtnClick();
    dialogs.clear();
    w().SaveAsBtnClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, saveAsTitle);
    EXPECT_EQ(dialogs.last().save.fileName, path("copied.txt"));
}

TEST_F(EditorPaneTest, TheTextGoesToItsOwnFileAfterAPictureOrAnotherDirectory)
{
    const QString notes = path("notes.txt");
    // Read before anything is edited, to show at the end that no save went into the picture.
    const QByteArray picture = readAll(path("pic.bmp"));

    w().OpenInEditor(notes);
    type("1");
    // The text is saved while another directory is current. Its full path has to decide where it
    // goes, and "sub" has to stay empty.
    w().dlb1->setDirectory(path("sub"));
    ASSERT_EQ(w().dlb1->Directory(), path("sub"));
    w().Save1Click();
    EXPECT_EQ(readAll(notes), "1line one\nline two\n");
    EXPECT_EQ(QDir(path("sub")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(dialogs.texts(), QStringList{"File Saved"});

    // Back to the first directory, since pic.bmp has to be in the list for the double click. The
    // "2" goes in behind the "1", which gives "12line one" in the end.
    w().dlb1->setDirectory(dir.path());
    type("2");
    doubleClickInList(path("pic.bmp"));
    ASSERT_FALSE(w().Image1->isHidden());
    EXPECT_EQ(w().EditorFileName, notes);
    // The menu item is disabled while the picture is shown, but closing still offers to save the
    // hidden text, and to its own file.
    EXPECT_FALSE(w().Save1->isEnabled());
    dialogs.clear();
    dialogs.answer(MsgResult::Yes);
    EXPECT_TRUE(w().close());
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_EQ(readAll(notes), "12line one\nline two\n");
    EXPECT_EQ(readAll(path("pic.bmp")), picture);
}

TEST_F(EditorPaneTest, ALongFileNameIsCutTo79CharactersInTheDialog)
{
    // The 70 letters and "/notes.txt" already make 80 characters, before the path of the temporary
    // directory is added, so the name is too long wherever that directory lies.
    const QString longDir = path(QString(70, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(longDir));
    const QString file = longDir + "/notes.txt";
    fixtures::writeBytes(file, "text\n");
    ASSERT_GT(file.size(), 79);
    w().OpenInEditor(file);
    w().SaveAsBtnClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().save.fileName, file.left(79));
}

TEST_F(EditorPaneTest, AFailedSaveIsToldAndLeavesTheEarlierFileIntact)
{
    const QString notes = path("notes.txt");
    w().OpenInEditor(notes);
    type("more text ");

    // The text is 28 bytes by now, 10 typed and 18 read, so a limit of 10 makes the write fail
    // partway. It is lifted right after the save, before the results are checked.
    FileSizeLimit limit(10);
    ASSERT_TRUE(limit.applied());
    w().Save1->trigger();
    limit.lift();

    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts();
    EXPECT_EQ(dialogs.last().kind, "errorBox");
    EXPECT_TRUE(dialogs.last().text.startsWith("Cannot save " + notes)) << dialogs.last().text;
    // The old contents are complete, so a failed save may not have cut the file short first.
    EXPECT_EQ(readAll(notes), "line one\nline two\n");
    EXPECT_TRUE(w().LEdit1->IsModified());

    // Save As into a directory that went away: told, and the text keeps its file.
    dialogs.clear();
    dialogs.answerSave(path("sub/other.txt"));
    // Removed after the answer is queued but before the click, so the dialog returns a path that
    // can no longer be written.
    ASSERT_TRUE(QDir(path("sub")).removeRecursively());
    w().SaveAsBtn->click();
    // The Save As dialog itself is one entry and the error box the other.
    EXPECT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.last().kind, "errorBox");
    EXPECT_EQ(w().EditorFileName, notes);
}

TEST_F(EditorPaneTest, SaveAvailabilityFollowsTheStateTable)
{
    // Each row goes on from the state the row before it left. The menu items and the button differ
    // on purpose: the image view disables Save1 and SaveAs1 but not SaveBtn, and coming back to
    // the editor enables SaveAs1 again but not Save1.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool save1, saveBtn, saveAs1;
    } const steps[] = {
        {"start-up", [] {}, false, false, false},
        {"open", [&] { w().OpenInEditor(path("notes.txt")); }, true, true, true},
        {"image view", [&] { w().ImageOn(); }, false, true, false},
        {"new", [&] { w().NewBtnClick(); }, false, false, true},
        {"Save As cancelled", [&] { w().SaveAsBtnClick(); }, false, false, true},
        {"Save As confirmed", [&] {
             dialogs.answerSave(path("named.txt"));
             w().SaveAsBtnClick();
         }, true, true, true},
        {"editor view again", [&] { w().ImageOn(); w().EditorOn(); }, false, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(w().Save1->isEnabled(), s.save1);
        EXPECT_EQ(w().SaveBtn->isEnabled(), s.saveBtn);
        EXPECT_EQ(w().SaveAs1->isEnabled(), s.saveAs1);
        // These three are enabled in each state of the table, so they have no column of their own.
        EXPECT_TRUE(w().New1->isEnabled());
        EXPECT_TRUE(w().NewBtn->isEnabled());
        EXPECT_TRUE(w().SaveAsBtn->isEnabled());
    }
}

TEST_F(EditorPaneTest, ThePassThroughButtonsAndMenuItemsReachTheControl)
{
    w().OpenInEditor(path("notes.txt"));
    // Finding selects the match, which gives the copy button something to take. The caret is then
    // moved to the start, so the paste puts "two" in front of "line one" without replacing the
    // selection.
    w().LEdit1->findNext({QStringLiteral("two"), false, false, true, true});
    w().CopyBtn->click();
    press(Qt::Key_Home, Qt::ControlModifier);
    w().PasteBtn->click();
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("twoline one\nline two\n"));
    w().LEdit1->findNext({QStringLiteral("one"), false, false, true, true});
    w().CutBtn->click();
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("twoline \nline two\n"));

    // The clicks return while the dialogs are still visible, so each dialog can be checked and the
    // next one opened without closing it.
    w().FindBtn->click();
    ASSERT_NE(w().LEdit1->findDialog(), nullptr);
    EXPECT_TRUE(w().LEdit1->findDialog()->isVisible());
    w().ReplaceBtn->click();
    ASSERT_NE(w().LEdit1->replaceDialog(), nullptr);
    EXPECT_TRUE(w().LEdit1->replaceDialog()->isVisible());
    w().GotoBtn->click();
    ASSERT_NE(w().LEdit1->gotoLineDialog(), nullptr);
    EXPECT_TRUE(w().LEdit1->gotoLineDialog()->isVisible());

    // The paste and the cut have modified the text, so New asks before it empties it.
    dialogs.answer(MsgResult::No);
    w().New1->trigger();
    EXPECT_EQ(w().LEdit1->text(), QString());
    EXPECT_EQ(dialogs.texts(), QStringList{question});
}

} // namespace

TEST_F(EditorPaneTest, AFileReadInPiecesShowsItsProgressOnTheStatusLine)
{
    // A line has 13 bytes, so this makes just under two and a half chunks in whole lines: at least
    // three reads, the last one short.
    const QByteArray content = QByteArray("line of text\n").repeated(TLEdit::ReadChunk * 5 / 2 / 13);
    QFile out(path(QStringLiteral("big.txt")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    std::vector<qint64> shown;   // the bar's position whenever the clock could tick
    QTimer timer;
    // A timer of zero fires whenever events are handled. OpenInEditor() returns only when the file
    // is in, so a sample proves that events are handled during the read and the bar can be
    // painted.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w().Sl1->ProgressPanel->isHidden())
            shown.push_back(w().Sl1->ProgressBar->Progress());
    });
    timer.start(0);
    w().OpenInEditor(path(QStringLiteral("big.txt")));
    timer.stop();
    ASSERT_FALSE(shown.empty()) << "the bar is shown while the file is read";
    // The bar counts in thousandths of the file. One chunk of about two and a half gives about
    // 400, so the first sample has to fall after the first chunk.
    EXPECT_EQ(shown.front(), TLEdit::ReadChunk * 1000 / content.size());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_TRUE(w().Sl1->ProgressPanel->isHidden()) << "and hidden once it is in";
    EXPECT_EQ(w().Sl1->Caption(), QStringLiteral(" Read: %L1 bytes").arg(content.size()))
        << "the status line tells that the read ended";
    EXPECT_EQ(w().EditorFileName, path(QStringLiteral("big.txt")));
    EXPECT_EQ(w().LEdit1->bytes().size(), content.size());
}

TEST_F(EditorPaneTest, AFileWhoseLongLinesAreShownCutSaysSo)
{
    // No line end at all, so the file is one line on disk; cut at each LongLine bytes it is shown
    // as three, and the line count follows what is shown.
    fixtures::writeBytes(path("long.txt"), QByteArray(3 * TLEdit::LongLine, 'x'));
    w().OpenInEditor(path("long.txt"));
    EXPECT_EQ(w().Sl1->Caption(),
              QStringLiteral(" Long lines are shown cut every %L1 bytes; they are saved whole").arg(TLEdit::LongLine));
    EXPECT_EQ(indicators()[0], QStringLiteral("Line Count: 3"));
}

TEST_F(EditorPaneTest, AnUnsavedTextKeptAtASignalIsOfferedBackOnce)
{
    QTemporaryDir cache;
    // Has to be set before the text is kept, so that the kept file goes into this temporary
    // directory and not into the user's own cache.
    const EnvSetting cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString notes = path("notes.txt");
    w().OpenInEditor(notes);
    EXPECT_TRUE(w().keepUnsavedText().isEmpty()) << "nothing to keep while unmodified";
    // With nothing to keep, not even the directory is made.
    EXPECT_FALSE(QDir(TQuorvel::keptTextDirectory()).exists());

    type("x");
    // Returns the path of the file it wrote, or an empty string when it kept nothing.
    const QString kept = w().keepUnsavedText();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(kept.startsWith(cache.path() + QStringLiteral("/quorvel/unsaved/"))) << kept;
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray("xline one\nline two\n"));
    QFile original(notes);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), QByteArray("line one\nline two\n")) << "its file is not written";

    // The next start: a window of its own, whose question is answered Yes.
    window = std::make_unique<TQuorvel>();
    window->show();
    dialogs.clear();
    dialogs.answer(MsgResult::Yes);
    w().offerKeptText();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Quorvel was ended while a text was not saved. It is kept in %1.\n"
                                                  "Open it in the editor?").arg(kept));
    EXPECT_EQ(w().LEdit1->text(), QStringLiteral("xline one\nline two\n"));
    // The text opened is the kept file itself, so a plain save would go there and not to
    // notes.txt.
    EXPECT_EQ(w().EditorFileName, kept);

    dialogs.clear();
    w().offerKeptText();
    EXPECT_TRUE(dialogs.shown().empty()) << "offered once";
}
