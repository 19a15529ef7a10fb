// The keys beside the menus and editor buttons, pressed as the window system delivers them.
#include "mainwindow/Quorvel.h"

#include "platform/editor/LEditDialogs.h"
#include "platform/editor/TLEdit.h"
#include "platform/ui/Panel.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "support/Waiting.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs a real main window over a temporary directory that holds a two-line notes.txt. Keys go in
// through press(), and the effects are read from the window, from the files on disk and from the
// record of dialogs shown.
class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        QFile notes(work.filePath("notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("line one\nline two\n");
        notes.close();
        window = std::make_unique<TQuorvel>();
        window->show();
        // Focus and shortcuts depend on an active window, so it is set here rather than left to a
        // window manager.
        QApplication::setActiveWindow(window.get());
    }

    // A key to the focused control; it reaches a shortcut only through the shortcut map.
    void press(QKeyCombination key)
    {
        // With nothing focused, the window itself takes the key.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        // A button's shortcut clicks it a moment later.
        waitUntil([] { return false; }, 150);
    }

    // A file that cannot be opened gives a null string, so a save that wrote nothing fails the
    // comparison with the expected text.
    QString read(const QString& name) const
    {
        QFile file(work.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TempWorkDir work;
    ScriptedDialogs dialogs;
    // Declared last and so destroyed first, while dialogs and work still exist.
    std::unique_ptr<TQuorvel> window;
};

TEST_F(ShortcutsTest, EditorKeysActWhileTheEditorIsShown)
{
    // In the picture view Save, Save As, Find, Replace and Go to line are out of reach.
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_S, Qt::CTRL | Qt::SHIFT | Qt::Key_S, Qt::CTRL | Qt::Key_F,
                                      Qt::CTRL | Qt::Key_H, Qt::CTRL | Qt::Key_G})
        press(key);
    EXPECT_TRUE(window->LEdit1->isHidden());
    EXPECT_EQ(window->LEdit1->findDialog(), nullptr);
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();

    window->OpenInEditor(work.filePath("notes.txt"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The caret starts at the top of the text, so the typed word lands before "line one".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("new "));
    ASSERT_EQ(window->LEdit1->text(), QStringLiteral("new line one\nline two\n"));
    press(Qt::CTRL | Qt::Key_S);
    EXPECT_EQ(read("notes.txt"), QStringLiteral("new line one\nline two\n")) << "Ctrl+S did not save";

    // The answer has to be queued before the key, because the save dialog comes up while press()
    // is still running.
    dialogs.answerSave(work.filePath("copy.txt"));
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(read("copy.txt"), QStringLiteral("new line one\nline two\n")) << "Ctrl+Shift+S did not save as";

    const struct {
        QKeyCombination key;
        // A getter and not a pointer: findDialog() was null before its key was pressed, so the
        // dialog can be asked for only afterwards.
        std::function<QWidget*()> dialog;
    } dialogKeys[] = {
        {Qt::CTRL | Qt::Key_F, [&] { return window->LEdit1->findDialog(); }},
        {Qt::CTRL | Qt::Key_H, [&] { return window->LEdit1->replaceDialog(); }},
        {Qt::CTRL | Qt::Key_G, [&] { return window->LEdit1->gotoLineDialog(); }},
    };
    for (const auto& k : dialogKeys) {
        // The previous dialog may have taken focus and activation; both go back to the window so
        // that the next key reaches its shortcut map.
        window->LEdit1->SetFocus();
        QApplication::setActiveWindow(window.get());
        press(k.key);
        ASSERT_NE(k.dialog(), nullptr) << QKeySequence(k.key).toString();
        EXPECT_TRUE(k.dialog()->isVisible()) << QKeySequence(k.key).toString();
        k.dialog()->hide();
    }

    QApplication::setActiveWindow(window.get());
    window->LEdit1->SetFocus();
    press(Qt::CTRL | Qt::Key_N);
    EXPECT_EQ(window->LEdit1->text(), QString()) << "Ctrl+N did not clear the editor";
}

TEST_F(ShortcutsTest, ViewAndExitKeys)
{
    press(Qt::Key_F11);
    EXPECT_TRUE(window->FullScreen1->isChecked());
    EXPECT_TRUE(window->filepanel->isHidden());
    press(Qt::Key_Escape);
    EXPECT_TRUE(window->Normal1->isChecked());
    EXPECT_FALSE(window->FullScreen1->isChecked());
    EXPECT_FALSE(window->filepanel->isHidden());

    // The captions stay as they are; the keys stand beside them.
    EXPECT_EQ(window->New1->text(), QStringLiteral("&New"));
    // The ampersand marks the menu mnemonic; a key name written into the caption would show up in
    // this comparison.
    EXPECT_EQ(window->FullScreen1->text(), QStringLiteral("F&ull Screen"));

    // Comes last, because it hides the window that the other keys need.
    press(Qt::CTRL | Qt::Key_Q);
    EXPECT_FALSE(window->isVisible()) << "Ctrl+Q did not close the window";
}

} // namespace
