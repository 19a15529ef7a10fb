// Paths of the command line, and those a later copy hands over, open in the main window.
#include "mainwindow/Quorvel.h"

#include "platform/core/FileNames.h"
#include "platform/core/NotifyEvent.h"

#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "platform/editor/TLEdit.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "support/Waiting.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <memory>

namespace {

// Each test starts with a window already shown over its own work directory, which holds a
// subdirectory with a blank in its name, a name that begins with a dash, a hidden file and a
// picture in two formats. Tests hand paths to OpenPaths as bytes and then read the browser lists,
// the editor and the scripted boxes. The members are destroyed in reverse order, so the window
// goes before the boxes and the directory it uses.
class StartPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("two words/inner")));
        fixtures::writeBytes(work.filePath("two words/-notes.txt"), "some text\n");
        fixtures::writeBytes(work.filePath("two words/.hidden"), "hidden\n");
        fixtures::writeBytes(work.filePath("start.txt"), "start\n");
        fixtures::writePng(fixtures::knownPixels(), work.filePath("source.png"));
        ASSERT_TRUE(fixtures::runTool("convert", {work.filePath("source.png"), work.filePath("two words/pic.pcx")}));
        window = std::make_unique<TQuorvel>();
        window->show();
        // Noted before a path is opened, so that a test can tell that a failed path did not move
        // the browser.
        startDirectory = window->dlb1->Directory();
    }

    // OpenPaths takes file names as bytes, the form a command line has them in, so the name is
    // encoded here and not handed over as a QString.
    QByteArray native(const QString& name) const { return QFile::encodeName(work.filePath(name)); }
    // The canonical path has links and dots resolved, which the browser's directory is compared
    // with; a temporary directory reached through a link would otherwise make equal places look
    // different.
    QString words() const { return QDir(work.filePath("two words")).canonicalPath(); }

    TempWorkDir work;
    ScriptedDialogs dialogs;
    std::unique_ptr<TQuorvel> window;
    QString startDirectory;
};

// The desktop hands a picture by its media type, under names a double click takes as text: a
// handed one is shown as a picture, one double-clicked opens in the editor.
TEST_F(StartPathsTest, APictureHandedUnderAnotherNameOfItsTypeIsShown)
{
    for (const char* name : {"photo.jpeg", "photo.jfif", "PHOTO.JPE", "picture.vst"}) {
        SCOPED_TRACE(name);
        const bool tga = QString(name).endsWith(".vst");
        // The prefix before the colon sets the format convert writes, since the endings used here
        // are the unusual ones under test: picture.vst becomes a TGA, the other names JPEG.
        ASSERT_TRUE(fixtures::runTool("convert", {work.filePath("source.png"),
                                                  QString(tga ? "tga:" : "jpeg:") + work.filePath(name)}));
        window->flb1->Update();
        // With the editor up beforehand, finding it hidden after OpenPaths proves that the picture
        // took its place.
        window->EditorOn();
        window->OpenPaths({native(name)});
        EXPECT_EQ(window->FileKind, QStringLiteral("image"));
        EXPECT_TRUE(window->LEdit1->isHidden());
        // The picture is read after OpenPaths has returned, so its size can be compared once
        // pictureLoading is false.
        ASSERT_TRUE(waitUntil([&] { return !window->pictureLoading(); }, 20000));
        EXPECT_EQ(window->Image1->Picture().size(), fixtures::knownPixels().size());

        window->flb1->setFileName(work.filePath(name));
        // The same file again, now by the handler a double click runs: the name's ending decides,
        // the editor comes back and FileKind is empty.
        fire(window->flb1->OnDblClick, window->flb1);
        EXPECT_FALSE(window->LEdit1->isHidden()) << "a double click follows the ten types";
        EXPECT_EQ(window->FileKind, QString());
    }
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(StartPathsTest, ADirectoryOpensInTheBrowser)
{
    // The trailing "inner/../" must be resolved: the browser has to show "two words" itself, not
    // the spelling it was given.
    window->OpenPaths({native("two words/inner/../")});
    EXPECT_EQ(window->dlb1->Directory(), words());
    EXPECT_EQ(window->flb1->Directory(), words());
    EXPECT_EQ(window->dcb1->Drive(), window->dlb1->Drive());
    EXPECT_EQ(QDir::currentPath(), words());
    // The directory holds -notes.txt, pic.pcx, .hidden and the directory inner. The hidden file
    // and the directory are not counted, which leaves 2.
    EXPECT_EQ(window->Label1->text(), QStringLiteral("Files=2")) << "the figures follow the list";
    EXPECT_TRUE(window->LEdit1->isHidden());
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(StartPathsTest, AFileIsSelectedAndOpenedAsADoubleClickWould)
{
    window->OpenPaths({native("two words/-notes.txt")});
    EXPECT_EQ(window->dlb1->Directory(), words());
    EXPECT_EQ(window->edit1->text(), QStringLiteral("-notes.txt"));
    EXPECT_EQ(window->CurrentDir, words() + QLatin1Char('/'));
    EXPECT_FALSE(window->LEdit1->isHidden());
    EXPECT_EQ(window->LEdit1->text(), QStringLiteral("some text\n"));
    EXPECT_EQ(window->EditorFileName, words() + QStringLiteral("/-notes.txt"));

    // One made after the list read the directory (the list is showing it already).
    fixtures::writeBytes(work.filePath("two words/later.txt"), "made later\n");
    window->OpenPaths({native("two words/later.txt")});
    EXPECT_EQ(window->LEdit1->text(), QStringLiteral("made later\n"));
    EXPECT_EQ(window->EditorFileName, words() + QStringLiteral("/later.txt"));

    window->OpenPaths({native("two words/pic.pcx")});
    EXPECT_EQ(window->FileKind, QStringLiteral("image"));
    EXPECT_TRUE(window->LEdit1->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !window->pictureLoading(); }, 20000));
    EXPECT_EQ(window->Image1->Picture().size(), fixtures::knownPixels().size());
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(StartPathsTest, WhatCannotBeOpenedIsNamedInTheErrorBoxAndTheRestFollows)
{
    window->OpenPaths({native("missing")});
    EXPECT_EQ(window->dlb1->Directory(), startDirectory) << "the browser stays where it started";
    window->OpenPaths({native("two words/.hidden"), native("start.txt")});
    // The texts of both calls in order: one for the missing path, one for the file that exists but
    // is hidden. The third path, start.txt, adds none and is checked by the editor's text below.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Cannot open %1: No such file or directory.").arg(work.filePath("missing")),
                           QStringLiteral("Cannot open %1: the file list does not show it.")
                               .arg(work.filePath("two words/.hidden"))}));
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
    EXPECT_EQ(window->LEdit1->text(), QStringLiteral("start\n")) << "the path after the errors did not open";
}

TEST_F(StartPathsTest, ANameThatIsNoTextOpensByItsBytes)
{
    // Latin-1 bytes, no UTF-8 text, in a directory whose name is no text either.
    const QByteArray directory = native("two words/") + "d\xe9j\xe0";
    // Made with the system call on raw bytes, because the byte E9 followed by "j" is no UTF-8 and
    // would not come through an ordinary QString conversion unchanged.
    ASSERT_EQ(::mkdir(directory.constData(), 0755), 0);
    const QByteArray file = directory + "/caf\xe9.txt";
    ASSERT_TRUE(std::ofstream(file.toStdString()) << "du caf\xe9\n");

    window->OpenPaths({file});
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
    EXPECT_EQ(platform::encodeFileName(window->dlb1->Directory()), QFile::encodeName(words()) + "/d\xe9j\xe0");
    // The name field shows the byte as the four characters \xE9, while the names compared around
    // it must still encode back to the single byte.
    EXPECT_EQ(window->edit1->text(), QStringLiteral("caf\\xE9.txt"));
    EXPECT_EQ(platform::encodeFileName(window->EditorFileName), QFile::encodeName(words()) + "/d\xe9j\xe0/caf\xe9.txt");
    EXPECT_EQ(window->LEdit1->text(), QString::fromUtf8("du caf\u00E9\n"));

    window->OpenPaths({directory + "/.."});
    EXPECT_EQ(window->dlb1->Directory(), words());
}

TEST_F(StartPathsTest, PathsWaitWhileAModalWindowIsOpen)
{
    QDialog modal(window.get());
    modal.setModal(true);
    modal.show();
    window->OpenPaths({native("start.txt")});
    // The condition is never true, so this runs events for the whole time given and lets a wrongly
    // early opening happen before the check.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(window->LEdit1->isHidden()) << "opened under the modal window";
    modal.hide();
    // Nothing is handed over again: the path given while the modal window was open must have been
    // kept and is opened once that window is hidden.
    EXPECT_TRUE(waitUntil([&] { return !window->LEdit1->isHidden(); }, 3000)) << "not opened once it closed";
    EXPECT_EQ(window->LEdit1->text(), QStringLiteral("start\n"));
}

} // namespace
