/*
 * Runs listing and extraction requests through the unzip library and checks what comes back: the
 * return code, the failure text, the files on disk, the current directory and the dialogs raised.
 * The fixture makes a.zip and two sibling directories, `here` as the current directory and
 * `target` for output, so a file that lands in the wrong place shows. Two helpers build a request,
 * a test alters it where it needs a special case, and CallUnzipLibrary carries it out. The
 * scripted dialogs answer questions and record the boxes. A table of the texts for return codes
 * comes last and needs no fixture.
 */
#include "zip/UnzipBinding.h"

#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/FileNames.h"
#include "platform/unzip/UnzipLib.h"
#include "support/ScriptedDialogs.h"
#include "support/ZipFixtures.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zipfixtures;
using platform::MsgResult;

namespace {

// Members go in reverse order after TearDown: the dialogs first and the temporary directory last,
// when the process has already left it.
class UnzipBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so tests can take the directories
        // and a.zip as given.
        ASSERT_TRUE(dir.isValid());
        here = dir.filePath("here");
        target = dir.filePath("target");
        ASSERT_TRUE(QDir().mkpath(here));
        ASSERT_TRUE(QDir().mkpath(target));
        // The archive has no entry for `sub` itself, so extracting sub/b.txt has to make that
        // directory. The contents differ, so a mix-up of the two entries would show.
        ASSERT_TRUE(makeWithPython(dir.filePath("a.zip"), {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}));
        // Must be read before `here` is entered, or TearDown would go back into a directory that
        // is about to be removed.
        before = QDir::currentPath();
        platform::enterDirectory(here);
    }
    void TearDown() override
    {
        QDir::setCurrent(before);
        // A drive list set by a test outlives the fixture and would otherwise reach the tests that
        // follow.
        platform::setDriveListForTests(std::nullopt);
    }

    // An extraction request for one entry of a.zip into targetDir.
    PUnzipRequest extraction(const QString& targetDir, const QString& entry)
    {
        PUnzipRequest request;
        // The request has to be made first: UserBlock, which the next line writes through, comes
        // from this call. No list widget is given, as nothing is to be listed.
        NewUnzipRequest(request, &owner, nullptr);
        request->UserBlock->ExtractDir = targetDir;
        // Has to agree with the length of NameList: 0 or 2 with this one name is refused with code
        // 10.
        request->NameCount = 1;
        request->ArchivePath = dir.filePath("a.zip");
        request->NameList = {entry};
        return request;
    }

    // A request to list a.zip into list.
    PUnzipRequest listing(QListWidget* list)
    {
        PUnzipRequest request;
        NewUnzipRequest(request, &owner, list);
        request->ArchivePath = dir.filePath("a.zip");
        // Turns the request into a listing, which needs the list widget passed above. ExtractDir
        // is left unset, so there is no target to enter.
        request->ListFiles = 1;
        return request;
    }

    QTemporaryDir dir;
    QString here, target, before;
    QWidget owner;
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(UnzipBinding, TrailingSeparatorGoesUnlessTheTargetIsADrivesRoot)
{
    // The second drive tells a root from an ordinary directory: "/media/usb/" is its root and
    // keeps the slash, while "/media/usb/out/" lies below it and becomes "/media/usb/out".
    platform::setDriveListForTests(std::vector<platform::DriveInfo>{{"vda", "/"}, {"usb", "/media/usb"}});
    const struct {
        QString target, entered;
    } cases[] = {
        {"/", "/"},
        {"/media/usb/", "/media/usb/"},
        {"/media/usb/out/", "/media/usb/out"},
        {"/tmp/out/", "/tmp/out"},
        {"/tmp/out", "/tmp/out"},
        {"out/", "out"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseUnzipTarget(c.target), c.entered) << c.target.toStdString();
}

TEST_F(UnzipBinding, ExtractsIntoTheTargetAndComesBack)
{
    for (const QString& given : {target + '/', target}) {
        // The second round starts with an empty target. With the first round's file still there a
        // replace question would come up, and the old content could pass for a fresh extraction.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        PUnzipRequest request = extraction(given, "sub/b.txt");
        EXPECT_EQ(CallUnzipLibrary(*request), 0);
        FreeUnzipRequest(request);
        EXPECT_EQ(readFile(QDir(target).filePath("sub/b.txt")), "beta");
        EXPECT_EQ(QDir::currentPath(), here);
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(UnzipBinding, ListingFillsTheListWithoutChangingDirectory)
{
    QListWidget list;
    // Shows that a listing appends: this line and the archive's two entries make the three
    // expected below.
    list.addItem("earlier line");
    const PUnzipRequest request = listing(&list);
    EXPECT_EQ(CallUnzipLibrary(*request), 0);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "earlier line");
    // A row has 27 characters before the name, so mid(27) gives the name alone.
    EXPECT_EQ(list.item(1)->text().mid(27), "a.txt");
    EXPECT_EQ(list.item(2)->text().mid(27), "sub/b.txt");
    EXPECT_EQ(QDir::currentPath(), here);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(UnzipBinding, AnArchiveWhoseNameDoesNotDecodeIsReadByItsBytes)
{
    // The same archive under a Latin-1 name; Qt's own file functions cannot name it.
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/caf\xE9.zip";
    // A hard link gives the one file a second name without copying it. The byte E9 followed by a
    // dot is not valid UTF-8.
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath("a.zip")).constData(), bytes.constData()), 0);
    QListWidget list;
    const PUnzipRequest request = listing(&list);
    // Replaces the path set by listing(). The decoded name must still lead back to the exact
    // bytes, or the archive could not be opened.
    request->ArchivePath = platform::decodeFileName(bytes);
    EXPECT_EQ(CallUnzipLibrary(*request), 0);
    ::unlink(bytes.constData());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(1)->text().mid(27), "sub/b.txt");
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(UnzipBinding, AnEmptyTargetIsNeitherEnteredNorRestored)
{
    // With the current directory gone, only a restore could fail.
    ASSERT_TRUE(QDir(here).removeRecursively());
    QListWidget list;
    const PUnzipRequest request = listing(&list);
    // The request names no target and the archive's path is absolute, so the missing current
    // directory must play no part.
    EXPECT_EQ(CallUnzipLibrary(*request), 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(UnzipBinding, ATargetThatCannotBeEnteredIsReportedAndNothingIsExtracted)
{
    // A regular file serves as the target that exists but is no directory.
    ASSERT_TRUE(writeFile(dir.filePath("plain"), "a file"));
    const struct {
        QString target;
        const char* reason;
    } cases[] = {
        {dir.filePath("missing") + '/', "No such file or directory"},
        {dir.filePath("plain"), "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // Boxes are kept until cleared; without this the second round would find four instead of
        // two.
        dialogs.clear();
        PUnzipRequest request = extraction(c.target, "a.txt");
        EXPECT_EQ(CallUnzipLibrary(*request), 2);  // as Info-ZIP's unzip for a -d it cannot use
        // Tells that the target was at fault, which code 2 alone does not: its general text is
        // "Error in zipfile!".
        EXPECT_FALSE(request->UserBlock->TargetEntered);
        EXPECT_EQ(request->UserBlock->Extracted, 0);
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_EQ(dialogs.shown()[0].kind, "beep");
        const ScriptedDialogs::Shown& box = dialogs.shown()[1];
        EXPECT_EQ(box.kind, "messageBox");
        EXPECT_EQ(box.caption, QString());
        EXPECT_TRUE(box.text.startsWith("Could not set \"unzip-to\" directory!\n")) << box.text;
        EXPECT_TRUE(box.text.contains(QDir::cleanPath(c.target)) && box.text.contains(c.reason)) << box.text;
        EXPECT_EQ(box.type, platform::MsgType::Error);
        EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        EXPECT_EQ(QDir::currentPath(), here);
        EXPECT_TRUE(tree(here).isEmpty()) << "nothing lands in the current directory";
    }
}

TEST_F(UnzipBinding, AFailureTellsTheEntryAndTheSystemsReason)
{
    // A file named `sub` stands where the entry's directory must go, so the entry cannot be
    // written.
    ASSERT_TRUE(writeFile(QDir(target).filePath("sub"), "a file where the directory goes"));
    PUnzipRequest request = extraction(target, "sub/b.txt");
    EXPECT_EQ(CallUnzipLibrary(*request), 50);  // Info-ZIP's code for output it cannot make
    EXPECT_EQ(request->UserBlock->Extracted, 0);
    // This text is more exact than UnzipErrorText(50), which gives "Disk full error!" for the same
    // code.
    EXPECT_EQ(request->UserBlock->FailureText,
              "Could not write the output! sub/b.txt: cannot create directory sub: Not a directory");

    // The second request has its own UserBlock, so the earlier failure must not show in its count
    // or text.
    PUnzipRequest good = extraction(target, "a.txt");
    EXPECT_EQ(CallUnzipLibrary(*good), 0);
    EXPECT_EQ(good->UserBlock->Extracted, 1);
    EXPECT_TRUE(good->UserBlock->FailureText.isEmpty());
}

TEST_F(UnzipBinding, ACurrentDirectoryThatIsGoneNeitherStopsNorTurnsTheExtraction)
{
    // The target is entered by descriptor; the current directory is never left, so it need
    // not be entered again.
    ASSERT_TRUE(QDir(here).removeRecursively());
    PUnzipRequest request = extraction(target, "a.txt");
    EXPECT_EQ(CallUnzipLibrary(*request), 0);
    EXPECT_EQ(readFile(QDir(target).filePath("a.txt")), "alpha");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(UnzipBinding, QuestionsGoThroughTheDialogs)
{
    ASSERT_TRUE(makeWithLibzip(dir.filePath("enc.zip"), {{"s.txt", "secret data"}}, NameEncoding::Utf8,
                               Encryption::Aes256, "pw"));
    // The owner's title becomes the caption of the password question, as checked below.
    owner.setWindowTitle("Quorvel - Zip Utility");
    dialogs.answerInput(QString("pw"));
    PUnzipRequest request = extraction(target, "s.txt");
    request->ArchivePath = dir.filePath("enc.zip");
    EXPECT_EQ(CallUnzipLibrary(*request), 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, "inputBox");
    EXPECT_TRUE(dialogs.last().input.masked);
    EXPECT_EQ(dialogs.last().caption, "Quorvel - Zip Utility");
    EXPECT_EQ(readFile(QDir(target).filePath("s.txt")), "secret data");

    // A wrong password is asked again at once, saying so.
    ASSERT_TRUE(QFile::remove(QDir(target).filePath("s.txt")));
    dialogs.clear();
    dialogs.answerInput(QString("wrong"));
    dialogs.answerInput(QString("pw"));
    // The same request is run again, and its first question is the plain one: the password
    // accepted by the earlier call is not reused.
    EXPECT_EQ(CallUnzipLibrary(*request), 0);
    EXPECT_EQ(dialogs.texts(), QStringList({"Password for s.txt", "Wrong password. Password for s.txt"}));
    EXPECT_EQ(readFile(QDir(target).filePath("s.txt")), "secret data");

    // For a single file Yes and YesToAll both overwrite, while No, NoToAll and Cancel keep the old
    // content. Keeping a file is no error, so the call returns 0 in all five cases.
    const struct {
        MsgResult answer;
        QByteArray content;
    } cases[] = {
        {MsgResult::Yes, "alpha"},
        {MsgResult::No, "mine"},
        {MsgResult::YesToAll, "alpha"},
        {MsgResult::NoToAll, "mine"},
        {MsgResult::Cancel, "mine"},
    };
    for (const auto& c : cases) {
        // Each round puts "mine" back and uses a new request, so a ToAll answer must not silence
        // the question in the next round.
        ASSERT_TRUE(writeFile(QDir(target).filePath("a.txt"), "mine"));
        dialogs.clear();
        dialogs.answer(c.answer);
        PUnzipRequest replace = extraction(target, "a.txt");
        EXPECT_EQ(CallUnzipLibrary(*replace), 0);
        EXPECT_EQ(readFile(QDir(target).filePath("a.txt")), c.content);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.last().kind, "askReplace");
        EXPECT_TRUE(dialogs.last().text.contains(QDir(target).filePath("a.txt")));
    }
}

TEST_F(UnzipBinding, RequestsThatMakeNoSenseAreInvalidParameters)
{
    const PUnzipRequest noList = listing(nullptr);
    PUnzipRequest noNames = extraction(target, "a.txt");
    noNames->NameCount = 0;
    PUnzipRequest tooMany = extraction(target, "a.txt");
    tooMany->NameCount = 2;
    // No list to fill, no names, and a count beyond the names held: each is refused without
    // writing into the target.
    for (const TUnzipRequest* request : {noList.get(), noNames.get(), tooMany.get()})
        EXPECT_EQ(CallUnzipLibrary(*request), 10);
    EXPECT_TRUE(QDir(target).isEmpty());
}

TEST_F(UnzipBinding, FreeingEmptiesTheVariableAndAnEmptyOneIsLeftAlone)
{
    PUnzipRequest request;
    // The variable is still null here. Freeing also sets it to null, so a second free of the same
    // variable does no harm.
    FreeUnzipRequest(request);
    EXPECT_EQ(request, nullptr);
    NewUnzipRequest(request, &owner, nullptr);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->UserBlock, nullptr);
    FreeUnzipRequest(request);
    EXPECT_EQ(request, nullptr);
}

TEST(UnzipErrorText, GivesEachCodesText)
{
    // Codes 12 and 83 lie just past known ones and get the general text with their number. The
    // smallest and largest 16-bit values check that the number is printed whole and with its sign.
    const struct {
        std::int16_t code;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "Warning, zip may have error!"},
        {2, "Error in zipfile!"},
        {3, "Critical error in zipfile!"},
        {4, "Insufficient memory!"},
        {5, "Insufficient memory (2)!"},
        {6, "Insufficient memory (3)!"},
        {7, "Insufficient memory (4)!"},
        {8, "Insufficient memory (5)!"},
        {9, "Not a zip file/zip file not found!"},
        {10, "Invalid parameters specified!"},
        {11, "No files found!"},
        {12, "Other error during zip operation - Error code = 12"},
        {50, "Disk full error!"},
        {51, "Unexpected EOF encountered!"},
        {81, "Unsupported compression or encryption method!"},
        {82, "Wrong password!"},
        {83, "Other error during zip operation - Error code = 83"},
        {-1, "Other error during zip operation - Error code = -1"},
        {-32768, "Other error during zip operation - Error code = -32768"},
        {32767, "Other error during zip operation - Error code = 32767"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnzipErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
        // The longest text in the table is the general one for -32768, at 54 characters.
        EXPECT_LE(UnzipErrorText(c.code).size(), 80);
    }
}
