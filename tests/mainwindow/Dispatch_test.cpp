/*
 * Checks where a double click in the file list sends a file: to the editor, the image view, a
 * launched program or the zip window. The fixture fills a temporary working directory with sample
 * files, then builds the window on it. A test selects a file, fires the list's double-click
 * handler directly and waits until no picture is loading; only then are the view, the current name
 * parts, the picture and the recorded dialogs compared. Broken files and an empty selection follow
 * the same path.
 */
#include "components/Nstatln.h"
#include "mainwindow/Quorvel.h"

#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "platform/core/NotifyEvent.h"
#include "platform/editor/TLEdit.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "support/Waiting.h"
#include "zip/Unzipper.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Where a double click is expected to lead. Only Image sets FileKind and shows the picture pane;
// after the other three the earlier picture must still be there.
enum class Goes { Editor, Image, Launched, Zip };

// A main window in a temporary working directory holding one file of every kind.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Runs before the window is built, so that the window's first read of the directory finds
        // the files and the tests need no Update.
        makeFiles();
        window = std::make_unique<TQuorvel>();
        window->show();
    }
    void TearDown() override { window.reset(); }

    QString path(const QString& name) const { return dir.filePath(name); }

    void makeFiles()
    {
        using fixtures::runTool;
        const QString png = path("source.png");
        fixtures::writePng(fixtures::knownPixels(), png);
        ASSERT_TRUE(runTool("convert", {png, path("pic.gif")}));
        ASSERT_TRUE(runTool("convert", {png, path("pic.pcx")}));
        // The "bmp3:" prefix makes ImageMagick write the version 3 BMP header instead of its
        // default; "jpeg:" below likewise sets the format apart from the file name.
        ASSERT_TRUE(runTool("convert", {png, "bmp3:" + path("pic.bmp")}));
        ASSERT_TRUE(runTool("convert", {"-size", "40x30", "xc:red", "jpeg:" + path("PHOTO.JPG")}));
        ASSERT_TRUE(runTool("convert", {"-size", "32x32", "xc:blue", path("pic.ico")}));
        // The bounds from 0,0 to 200,100 are what the table test expects back as a picture of 200
        // by 100.
        fixtures::writeBytes(path("pic.wmf"), fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96));
        fixtures::writeBytes(path("broken.ico"), "not an icon");
        fixtures::writeBytes(path("broken.wmf"), "not a metafile");
        fixtures::writeBytes(path("bad.gif"), "GIF89a and then nothing");
        fixtures::writeBytes(path("notes.txt"), "some text\n");
        // Just the end record of a zip file: 4 signature bytes and 18 zeros, 22 bytes in all,
        // which is a valid archive without entries.
        fixtures::writeBytes(path("archive.zip"), "PK\x05\x06" + QByteArray(18, '\0'));
        // The program leaves a mark when it runs.
        fixtures::writeBytes(path("prog.exe"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
        // Without the execute permission the script could not be started. Its mark "ran" lands
        // beside it, whatever the current directory is.
        QFile(path("prog.exe")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* name : {"run.com", "run.bat", "README"})
            fixtures::writeBytes(path(name), "text\n");
        // The directory has a dot and the file has none, so an extension searched for in the whole
        // path would give ".b/plain" instead of an empty one.
        ASSERT_TRUE(QDir(dir.path()).mkdir("a.b"));
        fixtures::writeBytes(path("a.b/plain"), "text\n");
    }

    // Selects file in the file list and double-clicks it.
    void doubleClick(const QString& file)
    {
        window->flb1->setFileName(file);
        // Makes sure that the name was really selected; otherwise the double click would act on
        // some other selection.
        ASSERT_EQ(window->flb1->FileName(), file);
        doubleClickSelection();
    }

    // The picture, if one was asked for, is there when it returns.
    void doubleClickSelection()
    {
        fire(window->flb1->OnDblClick, window->flb1);
        // A picture may still be loading when the handler returns, so comparing it straight away
        // could see the old one.
        ASSERT_TRUE(waitUntil([&] { return !window->pictureLoading(); }, 20000));
    }

    // isHidden() gives the pane's own state, whereas isVisible() would also depend on whether the
    // main window is shown.
    bool imageView() const { return !window->Image1->isHidden(); }

    TempWorkDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TQuorvel> window;
};

TEST_F(DispatchTest, OpensEachFileTheWayItsExtensionSays)
{
    struct Case {
        const char* name;
        int launchExe;
        const char* ext;
        Goes goes;
        QSize picture; // for the image view
    };
    // prog.exe appears twice: with LaunchExe 0 it opens as text, with 1 it runs. The .com and .bat
    // rows have 1 too and still go to the editor, so the setting affects only .exe here. PHOTO.JPG
    // expects ".jpg", the extension in lower case.
    const Case cases[] = {
        {"pic.gif", 0, ".gif", Goes::Image, {7, 5}},
        {"pic.pcx", 0, ".pcx", Goes::Image, {7, 5}},
        {"pic.bmp", 0, ".bmp", Goes::Image, {7, 5}},
        {"PHOTO.JPG", 0, ".jpg", Goes::Image, {40, 30}},
        {"pic.ico", 0, ".ico", Goes::Image, {32, 32}},
        {"pic.wmf", 0, ".wmf", Goes::Image, {200, 100}},
        {"notes.txt", 0, ".txt", Goes::Editor, {}},
        {"prog.exe", 0, ".exe", Goes::Editor, {}},
        {"prog.exe", 1, ".exe", Goes::Launched, {}},
        {"run.com", 1, ".com", Goes::Editor, {}},
        {"run.bat", 1, ".bat", Goes::Editor, {}},
        {"README", 0, "", Goes::Editor, {}},
        {"a.b/plain", 0, "", Goes::Editor, {}},
        {"archive.zip", 1, ".zip", Goes::Zip, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        // A mark left by an earlier row would make a later one look launched.
        QFile::remove(path("ran"));
        window->LaunchExe = static_cast<std::int16_t>(c.launchExe);
        // Back to the editor view, so that a visible image pane afterwards is the work of this row
        // and not of the one before.
        window->EditorOn();
        const QImage before = window->Image1->Picture();
        const QString file = path(c.name);
        doubleClick(file);

        EXPECT_EQ(window->CurrentExt, c.ext);
        // The directory keeps its final slash: a path ending in a.b/plain splits into a part
        // ending in "a.b/" and "plain".
        EXPECT_EQ(window->CurrentDir, file.left(file.lastIndexOf('/') + 1));
        EXPECT_EQ(window->CurrentFileName, file.mid(file.lastIndexOf('/') + 1));
        EXPECT_EQ(window->FileKind, c.goes == Goes::Image ? "image" : "");
        EXPECT_EQ(imageView(), c.goes == Goes::Image);
        EXPECT_EQ(QFile::exists(path("ran")), c.goes == Goes::Launched);
        if (c.goes == Goes::Image) {
            EXPECT_EQ(window->Image1->Picture().size(), c.picture);
            EXPECT_FALSE(window->Save1->isEnabled());
            EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join('|').toStdString();
        } else {
            EXPECT_EQ(window->Image1->Picture(), before) << "the picture stays";
        }
        if (c.goes == Goes::Launched) {
            // The message about the end is already recorded when doubleClick returns, so the
            // launch has waited for the script and its mark can be checked without a delay.
            EXPECT_EQ(dialogs.texts(), QStringList{"Program has been terminated"});
        }
    }
}

TEST_F(DispatchTest, ABrokenIconOrMetafileIsReportedAndThePictureStays)
{
    for (const char* name : {"broken.ico", "broken.wmf"}) {
        SCOPED_TRACE(name);
        // Loads a good picture of 7 by 5 first, so that there is something to keep when the broken
        // file fails.
        doubleClick(path("pic.gif"));
        const QImage before = window->Image1->Picture();
        ASSERT_EQ(before.size(), QSize(7, 5));
        // Turns the image view off again; otherwise it would still be on from pic.gif and the
        // check below would prove nothing.
        window->EditorOn();
        dialogs.clear();
        doubleClick(path(name));
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.last().kind, "errorBox");
        // Only the start is compared, for example "Cannot read the icon broken.ico: "; the reason
        // that follows is left open.
        EXPECT_TRUE(dialogs.last().text.startsWith(
            QStringLiteral("Cannot read the %1 %2: ").arg(QString(name).endsWith(".ico") ? "icon" : "metafile", name)))
            << dialogs.last().text.toStdString();
        EXPECT_TRUE(imageView()) << "the image view was switched on first";
        EXPECT_EQ(window->Image1->Picture(), before);
    }
}

// The pane is emptied, no box shows, and the status line says what failed and why.
TEST_F(DispatchTest, APictureTheLibraryCannotDecodeEmptiesThePaneAndTheStatusLineSaysWhy)
{
    QByteArray cutJpeg;
    {
        QFile whole(path("PHOTO.JPG"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        // The first 200 bytes still begin like a JPEG, so this file passes for one and fails only
        // while being decoded. Its row therefore gives no reason after the name, unlike the plain
        // text in x.jpg, which is "not a JPEG file".
        cutJpeg = whole.read(200); // its headers and no more
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    const Case cases[] = {
        {"x.jpg", "plain text, no picture", "Cannot show x.jpg: not a JPEG file"},
        {"x.bmp", "plain text, no picture", "Cannot show x.bmp: not a BMP file"},
        {"x.pcx", "plain text, no picture", "Cannot show x.pcx: not a PCX file"},
        {"x.tga", "plain text, no picture", "Cannot show x.tga: not a TGA file"},
        {"x.gif", "plain text, no picture", "Cannot show x.gif: not a GIF file"},
        {"bad.gif", {}, "Cannot show bad.gif: "},
        {"cut.jpg", cutJpeg, "Cannot show cut.jpg: "},
        {"empty.jpg", "", "Cannot show empty.jpg: not a JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Null and empty differ here: {} in the bad.gif row is null and keeps the file from
        // makeFiles, while "" in the empty.jpg row is empty but not null and writes a file of 0
        // bytes.
        if (!c.bytes.isNull())
            fixtures::writeBytes(path(c.name), c.bytes);
        // The files of this test are made after the window has read the directory, and only listed
        // names can be selected.
        window->flb1->Update();
        doubleClick(path("pic.gif"));
        // The pane must hold a picture beforehand, or finding it empty afterwards would mean
        // nothing.
        ASSERT_FALSE(window->Image1->Picture().isNull());
        dialogs.clear();
        doubleClick(path(c.name));
        EXPECT_TRUE(imageView());
        EXPECT_TRUE(window->Image1->Picture().isNull());
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_TRUE(window->Sl1->Caption().trimmed().startsWith(QString::fromLatin1(c.message)))
            << window->Sl1->Caption().toStdString();
    }
}

TEST_F(DispatchTest, ADoubleClickWithNothingSelectedFindsAnEmptyPath)
{
    doubleClick(path("pic.gif"));
    const QImage before = window->Image1->Picture();
    window->flb1->setItemIndex(-1);
    ASSERT_TRUE(window->flb1->FileName().isEmpty());
    // Skips doubleClick, which would select a file first.
    doubleClickSelection();
    EXPECT_TRUE(window->CurrentDir.isEmpty());
    EXPECT_TRUE(window->CurrentFileName.isEmpty());
    EXPECT_TRUE(window->CurrentExt.isEmpty());
    EXPECT_TRUE(window->FileKind.isEmpty());
    EXPECT_EQ(window->Image1->Picture(), before);
    EXPECT_TRUE(dialogs.shown().empty());
    // The editor view opens on the empty path: nothing loaded, no file, Save enabled.
    EXPECT_FALSE(imageView());
    EXPECT_TRUE(window->EditorFileName.isEmpty());
    EXPECT_TRUE(window->Save1->isEnabled());
}

} // namespace

namespace {

TEST_F(DispatchTest, TextGoesToTheEditorWithSaveEnabled)
{
    doubleClick(path("notes.txt"));
    EXPECT_FALSE(imageView());
    EXPECT_FALSE(window->LEdit1->isHidden());
    EXPECT_TRUE(window->Save1->isEnabled());
    EXPECT_TRUE(window->SaveBtn->isEnabled());
    EXPECT_EQ(window->EditorFileName, path("notes.txt"));
    EXPECT_EQ(window->LEdit1->LineCount(), 2);  // "some text\n" and the line after it
}

TEST_F(DispatchTest, AnArchiveOpensTheZipWindowModallyOnItsFullPath)
{
    // archive.zip has no entries, so a real one is made with a single file, the 1 expected in the
    // list; -j stores it without its directory.
    ASSERT_TRUE(fixtures::runTool("zip", {"-q", "-j", path("real.zip"), path("notes.txt")}));
    window->flb1->Update();
    // On the stack, although the main window is its parent: it has to be destroyed first, or the
    // parent would delete it. That holds because TearDown resets the main window after the test
    // body has ended.
    TZipView zip(window.get());
    doubleClick(path("pic.gif"));
    const QImage before = window->Image1->Picture();
    bool modal = false;
    QString shownFor;
    int listed = -1;
    // Queued before the double click that blocks, and after the one on pic.gif, whose wait lets
    // events run and could fire it too early. The values are copied out while the zip window is
    // open, and Button3Click then closes it.
    QTimer::singleShot(0, &zip, [&] {
        modal = zip.isVisible() && zip.isModal();
        shownFor = ZipFileName;
        listed = zip.Listbox1->count();
        zip.Button3Click();
    });
    doubleClick(path("real.zip"));  // returns when the zip window has closed
    EXPECT_TRUE(modal);
    EXPECT_EQ(shownFor, path("real.zip"));
    EXPECT_EQ(listed, 1);
    EXPECT_FALSE(zip.isVisible());
    EXPECT_TRUE(imageView()) << "the viewing area is unchanged";
    EXPECT_EQ(window->Image1->Picture(), before);
    // FileKind is empty again although the picture is still on view, so it tells about the last
    // file opened and not about the pane.
    EXPECT_EQ(window->FileKind, QString());
}

} // namespace
