/*
 * Drives the main window over a scratch tree and checks that a change of drive, directory, mask or
 * selection reaches everything behind it: the directory list, the file list, the count, the size
 * and the name field. The fixture sets the drive list and the current directory before it builds
 * the window, since the window starts from them. Scripted dialogs record each box and supply
 * answers, so nothing waits for a user. Inotify counts the directory reads, and files named by raw
 * bytes cover names that are not valid text. The last test builds its own window to watch the
 * order of showing and reading.
 */
#include "components/NumCtrl.h"
#include "mainwindow/Quorvel.h"
#include "mainwindow/Setmask.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/os/Drives.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/RadioGroup.h"
#include "platform/os/Regional.h"
#include "platform/core/FileNames.h"
#include "platform/editor/TLEdit.h"
#include "platform/ui/Image.h"
#include "support/EnvSetting.h"
#include "support/PictureFixtures.h"
#include "support/QtPrint.h"
#include "support/ScratchTree.h"
#include "support/ScriptedDialogs.h"
#include "support/Waiting.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using platform::DriveInfo;

namespace {

const QString noDisk = QStringLiteral(
    "There is no disk in drive A:\nor the disk is not formatted.\n\nInsert a disk then try again?");
const QString filesHint = QStringLiteral("flb|Double click file to edit or view / Right mouse button for file options");

// Counts how often a directory is opened (each read of it opens it once), through inotify.
class DirectoryOpens {
public:
    // Non-blocking, so that take() stops at an empty queue instead of waiting for the next event.
    // If inotify_init1 fails, the watch fails on the bad descriptor too, and valid() reports
    // either failure.
    explicit DirectoryOpens(const QString& dir)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(inotify_add_watch(fd_, platform::encodeFileName(dir).constData(), IN_OPEN))
    {
    }
    ~DirectoryOpens() { ::close(fd_); }
    bool valid() const { return fd_ >= 0 && watch_ >= 0; }
    // Opens of the directory itself since the last call.
    int take()
    {
        int opens = 0;
        // Events are read in place through a cast, so the buffer needs their alignment. One read
        // can return several records of different length: each is a header plus len bytes of name,
        // and that sum is the step to the next.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // A directory watch also reports opens of its entries, but those carry the entry's
                // name. Listing work/sub gives an event with len 0 and counts; opening inner.txt
                // in it gives len above 0 and does not.
                if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0)
                    ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    // Must stay declared before watch_, whose initialiser uses it: members are initialised in the
    // order of declaration.
    int fd_;
    int watch_;
};

// A file made by the exact bytes of its name, which Qt's own file functions cannot name:
// removed by those bytes at the end.
class ByteNamedFile {
public:
    // Only the directory goes through the encoder; the name is appended byte for byte, so it may
    // hold bytes that are no valid UTF-8.
    ByteNamedFile(const QString& dir, const QByteArray& name, const QByteArray& content)
        : path_(platform::encodeFileName(dir) + '/' + name)
    {
        const int fd = ::open(path_.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as not made, because the tests compare the size and the content
        // exactly.
        made_ = fd >= 0 && ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
        if (fd >= 0)
            ::close(fd);
    }
    // The file may be gone already, as after the delete test; unlink then fails and its result is
    // ignored.
    ~ByteNamedFile() { ::unlink(path_.constData()); }
    bool made() const { return made_; }
    bool exists() const { return ::access(path_.constData(), F_OK) == 0; }
    QString path() const { return platform::decodeFileName(path_); }

private:
    QByteArray path_;
    bool made_ = false;
};

// A main window on a temporary tree: the working directory "work" on the root drive, a
// drive "usb" and a drive "gone" whose mount point cannot be entered.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const struct { const char* path; qint64 size; } files[] = {
            {"work/gamma.txt", 300}, {"work/Alpha.txt", 1234567}, {"work/beta.ini", 10},
            {"work/sub/inner.txt", 42}, {"work/sub/other.txt", 7}, {"usb/usb.dat", 77}, {"usb/Notes.TXT", 5}};
        for (const auto& f : files)
            tree.makeFile(QString::fromLatin1(f.path), f.size);
        tree.makeDir("empty");
        platform::setRegionalSettings(platform::RegionalSettings{});
        // Nothing creates a directory for "gone", which is why entering that drive fails. The list
        // has to be in place before the window is built, or the window would start on other
        // drives.
        platform::setDriveListForTests(
            std::vector<DriveInfo>{{"vda", "/"}, {"usb", base + "/usb"}, {"gone", base + "/gone"}});
        platform::enterDirectory(base + "/work");
        // ChosenMask is a global and outlives each test. It is cleared here before the dialog and
        // the window exist, and again in TearDown, so that no mask leaks into the next test.
        ChosenMask.clear();
        mask = std::make_unique<Tsfmask>();
        sfmask = mask.get();
        window = std::make_unique<TQuorvel>();
        window->show();
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: the window goes while the dialog it opens still
        // exists.
        window.reset();
        mask.reset();
        ChosenMask.clear();
        platform::setRegionalSettings(std::nullopt);
    }
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < window->flb1->Count(); ++i)
            names << window->flb1->Item(i);
        return names;
    }
    // Runs Set File Mask; action runs while the dialog is open. Returns whether the main
    // window was hidden meanwhile. A dialog the action leaves open is closed through its
    // system menu.
    bool setFileMask(const std::function<void()>& action)
    {
        bool hidden = false;
        // trigger() below returns only when the dialog has closed, so the action has to be queued
        // first; it then runs inside the dialog's own event loop. For the same reason the lambda
        // may safely refer to locals of this call.
        QTimer::singleShot(0, mask.get(), [&] {
            hidden = !window->isVisible();
            action();
            if (mask->isVisible())
                mask->close();
        });
        // With the dialog as its context, the timer is dropped if the dialog is destroyed first.
        QTimer::singleShot(5000, mask.get(), &QDialog::reject);  // never hang the test
        window->SetFileMask1->trigger();
        return hidden;
    }
    void pickMask(const QString& text)
    {
        // A button's index is its mask's position in Masks(). The text has to be one of those,
        // since indexOf gives -1 for any other.
        setFileMask([&] { mask->rg1->Button(static_cast<int>(Tsfmask::Masks().indexOf(text)))->click(); });
    }

    // The order of these members matters: base is initialised from tree, so tree must be declared
    // first.
    ScratchTree tree;
    const QString base = tree.base();
    ScriptedDialogs dialogs;
    std::unique_ptr<Tsfmask> mask;
    std::unique_ptr<TQuorvel> window;
};

} // namespace

TEST_F(BrowserTest, StartsOnTheCurrentDirectoryWithItsFigures)
{
    TQuorvel& w = *window;
    EXPECT_EQ(w.dcb1->Drive(), "/");
    EXPECT_EQ(w.dlb1->Directory(), base + "/work");
    EXPECT_EQ(w.flb1->Directory(), base + "/work");
    EXPECT_EQ(listed(), (QStringList{"Alpha.txt", "beta.ini", "gamma.txt"}));
    EXPECT_EQ(w.edit1->text(), "*.*");
    EXPECT_EQ(w.CurrentDir, "");
    EXPECT_EQ(w.Label1->text(), "Files=3");
    EXPECT_EQ(w.Fs->text(), "1,234,567") << "nothing selected: the first entry the mask matches";
    // The size of the disk is fixed and can be compared exactly. Free space changes while other
    // programs write, so it is only checked to lie between 0 and that size.
    EXPECT_EQ(w.Ds->Value(), static_cast<long double>(platform::diskSize(base)));
    EXPECT_GE(w.Df->Value(), 0);
    EXPECT_LE(w.Df->Value(), w.Ds->Value());
    EXPECT_EQ(platform::hint(w.flb1), filesHint);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(BrowserTest, ChainFromDriveToDirectoryToFilesToFigures)
{
    TQuorvel& w = *window;
    // This one call has to pass through the whole chain. The 5 expected below is the size of
    // Notes.TXT, the first name listed, as nothing is selected.
    w.dcb1->setDrive(base + "/usb");
    EXPECT_EQ(w.dlb1->Directory(), base + "/usb") << "the probe made the drive's root current";
    EXPECT_EQ(listed(), (QStringList{"Notes.TXT", "usb.dat"}));
    EXPECT_EQ(w.Label1->text(), "Files=2");
    EXPECT_EQ(w.Fs->text(), "5");
    EXPECT_EQ(platform::currentDirectory(), base + "/usb");

    // Going back to a drive leads to its root, not to the directory shown there before, so
    // work/sub has to be chosen explicitly afterwards.
    w.dcb1->setDrive(QStringLiteral("/"));
    EXPECT_EQ(w.dlb1->Directory(), "/") << "the probe made the drive's root current";
    w.dlb1->setDirectory(base + "/work/sub");
    EXPECT_EQ(listed(), (QStringList{"inner.txt", "other.txt"}));
    EXPECT_EQ(w.Label1->text(), "Files=2");
    EXPECT_EQ(w.Fs->text(), "42");
    EXPECT_EQ(platform::currentDirectory(), base + "/work/sub");
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}

TEST_F(BrowserTest, SelectingAFileShowsItsNameAndSize)
{
    // The number is 5 times 2^30; cut to 32 bits it would show as 1,073,741,824.
    tree.makeFile("work/huge.bin", 5'368'709'120);  // beyond 32 bits
    tree.makeFile("work/a[1].txt", 11);             // a search by this name would take [1] as a wildcard
    // The file that the pattern a[1].txt would match: if the size were looked up by pattern,
    // a[1].txt would show 99 instead of 11.
    tree.makeFile("work/a1.txt", 99);
    // Two names that differ only in case, with sizes 12 and 13, so a lookup that ignored case
    // would give one of them the wrong size.
    tree.makeFile("work/CASE.txt", 12);
    tree.makeFile("work/case.txt", 13);
    TQuorvel& w = *window;
    // The window read the directory in SetUp, before these files existed. The three from there and
    // the five made here give the 8 expected next.
    w.flb1->Update();
    ASSERT_EQ(w.Label1->text(), "Files=8");
    const struct { const char* name; const char* size; } cases[] = {
        {"Alpha.txt", "1,234,567"}, {"huge.bin", "5,368,709,120"}, {"a[1].txt", "11"},
        {"a1.txt", "99"}, {"CASE.txt", "12"}, {"case.txt", "13"}, {"beta.ini", "10"},
    };
    for (const auto& c : cases) {
        w.flb1->setItemIndex(static_cast<int>(listed().indexOf(QString::fromLatin1(c.name))));
        EXPECT_EQ(w.edit1->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(w.Fs->text(), QString::fromLatin1(c.size)) << c.name;
        EXPECT_EQ(w.Label1->text(), "Files=8") << c.name;
        EXPECT_EQ(w.CurrentDir, base + "/work/") << c.name;
    }
    // Index -1 clears the selection: the directory of the current file empties and the name field
    // shows the mask again.
    w.flb1->setItemIndex(-1);
    EXPECT_EQ(w.CurrentDir, "");
    EXPECT_EQ(w.edit1->text(), "*.*");
}

TEST_F(BrowserTest, EmptyDirectory)
{
    TQuorvel& w = *window;
    w.dlb1->setDirectory(base + "/empty");
    EXPECT_EQ(w.Label1->text(), "Files=0");
    EXPECT_EQ(w.Fs->Value(), 0);
    EXPECT_EQ(platform::hint(w.flb1), "flb|No files available");
    // Leaving the empty directory must bring the usual hint back, not just set the other one on
    // the way in.
    w.dlb1->setDirectory(base + "/work");
    EXPECT_EQ(platform::hint(w.flb1), filesHint);
}

TEST_F(BrowserTest, MaskDialogFiltersAndSetsTheHintOfTheCount)
{
    TQuorvel& w = *window;
    // Each row picks a mask other than the one before, because a click on the mask already
    // selected changes nothing. The hint follows the mask and not the number found: "*.zip"
    // matches no file and still speaks of selected files, and only "*.*" speaks of the directory.
    const struct { const char* mask; QStringList files; const char* hint; } cases[] = {
        {"*.txt", {"Alpha.txt", "gamma.txt"}, "Total number of selected files"},
        {"*.zip", {}, "Total number of selected files"},
        {"*.*", {"Alpha.txt", "beta.ini", "gamma.txt"}, "Total number of files in directory"},
        {"*.ini", {"beta.ini"}, "Total number of selected files"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.mask);
        const bool hidden = setFileMask([&] { mask->rg1->Button(static_cast<int>(Tsfmask::Masks().indexOf(text)))->click(); });
        EXPECT_TRUE(hidden) << "the main window is hidden while the dialog is open";
        EXPECT_TRUE(w.isVisible()) << c.mask;
        EXPECT_EQ(w.flb1->Mask(), text);
        EXPECT_EQ(listed(), c.files) << c.mask;
        EXPECT_EQ(w.Label1->text(), QStringLiteral("Files=%1").arg(c.files.size())) << c.mask;
        EXPECT_EQ(platform::hint(w.Label1), QString::fromLatin1(c.hint)) << c.mask;
        EXPECT_EQ(w.edit1->text(), text);
    }
}

TEST_F(BrowserTest, ClickingTheSelectedMaskChangesNothing)
{
    TQuorvel& w = *window;
    pickMask(QStringLiteral("*.txt"));
    // Under "*.txt" the list is Alpha.txt, gamma.txt, so index 1 is gamma.txt.
    w.flb1->setItemIndex(1);
    ASSERT_EQ(w.edit1->text(), "gamma.txt");
    bool stayedOpen = false;
    // Calls setFileMask directly rather than pickMask, to look at the dialog between the click and
    // the moment the helper closes it.
    setFileMask([&] {
        mask->rg1->Button(2)->click();  // "*.txt", selected already
        stayedOpen = mask->isVisible();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(w.flb1->FileName(), base + "/work/gamma.txt") << "no read: the selection stays";
    EXPECT_EQ(w.edit1->text(), "gamma.txt");
    EXPECT_EQ(ChosenMask, "*.txt");
}

TEST_F(BrowserTest, ClosingTheMaskDialogBeforeAnyPickKeepsAllFiles)
{
    TQuorvel& w = *window;
    // With an empty action the helper closes the dialog itself. ChosenMask is still empty from
    // SetUp, so this is the case of a dialog left without a choice.
    setFileMask([] {});
    EXPECT_EQ(w.flb1->Mask(), "*.*");
    EXPECT_EQ(w.Label1->text(), "Files=3");
    EXPECT_EQ(platform::hint(w.Label1), "Total number of files in directory");
}

TEST_F(BrowserTest, DriveThatCannotBeEnteredIsReportedOnceAndTheComboGoesBack)
{
    TQuorvel& w = *window;
    // Selects Alpha.txt first, so that the checks below can tell a list left alone from one that
    // was read again and lost its selection.
    w.flb1->setItemIndex(0);
    w.dcb1->setDrive(base + "/gone");
    // The failing drive is probed and then the restored one, yet only the first may raise a box.
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts();
    const ScriptedDialogs::Shown& box = dialogs.last();
    EXPECT_EQ(box.kind, "messageDlg");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, noDisk);
    EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(w.dcb1->Drive(), "/");
    EXPECT_EQ(w.dcb1->currentText(), "vda /");
    // The lists keep work and its selection although the process has moved to the root, so from
    // here on the directory shown and the current directory differ.
    EXPECT_EQ(w.dlb1->Directory(), base + "/work");
    EXPECT_EQ(w.flb1->FileName(), base + "/work/Alpha.txt");
    EXPECT_EQ(platform::currentDirectory(), "/") << "the restored drive was probed: its root is current";
}

TEST_F(BrowserTest, DirectoryThatVanishesReportsTheErrorAndKeepsTheFigures)
{
    TQuorvel& w = *window;
    w.dlb1->setDirectory(base + "/work/sub");
    w.flb1->setItemIndex(0);
    ASSERT_EQ(w.Fs->text(), "42");
    ASSERT_TRUE(QDir(base + "/work/sub").removeRecursively());
    // The deleted directory was the current one; this puts the process back in a directory that
    // exists.
    QDir::setCurrent(base);

    // The list still holds both names from its earlier read. Selecting other.txt makes the window
    // enter its directory again, and that is the step that fails.
    w.flb1->setItemIndex(1);
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts();
    EXPECT_EQ(dialogs.last().kind, "errorBox");
    EXPECT_EQ(dialogs.last().caption, "Quorvel");
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("Cannot change to directory %1/work/sub: No such file or directory.").arg(base));
    // Still the size of inner.txt: the failed change stops before other.txt's 7 can replace it.
    EXPECT_EQ(w.Fs->text(), "42");
    EXPECT_EQ(w.Label1->text(), "Files=2");
    EXPECT_EQ(platform::hint(w.flb1), filesHint);
}

TEST_F(BrowserTest, NothingSelectedShowsTheFirstListedFilesSize)
{
    // Entries that sort before the first listed file: a hidden file and directories.
    tree.makeFile("work/.aaa-hidden", 5);
    tree.makeDir("work/Aaa-folder");
    tree.makeDir("work/.git");
    // The path makes aaa.link-target a directory with a dot in its name, so it looks like a file
    // with an extension and sorts before Alpha.txt.
    tree.makeFile("work/aaa.link-target/x", 1);
    TQuorvel& w = *window;
    const struct { const char* mask; const char* first; const char* size; } cases[] = {
        {"*.*", "Alpha.txt", "1,234,567"},
        {"*.ini", "beta.ini", "10"},
        {"*.txt", "Alpha.txt", "1,234,567"},
        {"*.zip", nullptr, "0"},
    };
    for (const auto& c : cases) {
        pickMask(QString::fromLatin1(c.mask));
        // With a selection the size field would show the selected file, and the checks below would
        // say nothing about the first one.
        ASSERT_EQ(w.flb1->ItemIndex(), -1);
        // "*.zip" matches nothing here, so there is no row 0 to compare; the size must then be 0.
        if (c.first) {
            EXPECT_EQ(w.flb1->Item(0), QString::fromLatin1(c.first)) << c.mask;
        }
        EXPECT_EQ(w.Fs->text(), QString::fromLatin1(c.size)) << c.mask << ": never a hidden file's or a directory's";
    }
}

TEST_F(BrowserTest, EachChangeReadsTheDirectoryOnce)
{
    TQuorvel& w = *window;
    for (int i = 0; i < 5; ++i)
        tree.makeDir(QStringLiteral("work/sub/folder%1").arg(i));
    // The watch starts before the move, so the first take() counts every open the move causes.
    DirectoryOpens opens(base + "/work/sub");
    ASSERT_TRUE(opens.valid());
    w.dlb1->setDirectory(base + "/work/sub");
    EXPECT_EQ(opens.take(), 1) << "one read gives the directory list, the file list and the size field";
    ASSERT_GE(w.dlb1->Count(), 5);
    // Counted from the end, because the rows above are the chain of parent directories, whose
    // number depends on where the scratch tree lies.
    EXPECT_EQ(w.dlb1->Item(w.dlb1->Count() - 5), "folder0") << "the sub-directories follow the chain";
    EXPECT_EQ(w.dlb1->Item(w.dlb1->Count() - 1), "folder4");
    EXPECT_EQ(listed(), (QStringList{"inner.txt", "other.txt"}));
    EXPECT_EQ(w.Label1->text(), "Files=2");
    EXPECT_EQ(w.Fs->text(), "42");

    w.flb1->setItemIndex(1);
    EXPECT_EQ(w.Fs->text(), "7");
    EXPECT_EQ(opens.take(), 0) << "a selection reads nothing";

    // The detour ends on the root, so the last move comes from another directory and drive. The
    // next opens.take() covers it as well: a result of 1 means that the detour never opened
    // work/sub.
    w.dlb1->setDirectory(base + "/work");
    w.dcb1->setDrive(base + "/usb");
    w.dcb1->setDrive(QStringLiteral("/"));
    // Created only after the switch to "/", whose own read of the root must not count. The 0 below
    // then means that going down to work/sub does not read the root again.
    DirectoryOpens root(QStringLiteral("/"));
    w.dlb1->setDirectory(base + "/work/sub");
    EXPECT_EQ(opens.take(), 1);
    EXPECT_EQ(root.take(), 0);
}

TEST_F(BrowserTest, TheCountStaysWholeBesideTheNameField)
{
    TQuorvel& w = *window;
    const QRect field = w.edit1->geometry();
    // The counts go straight to showFileCount, so large ones need no files.
    for (const qsizetype count : {qsizetype{0}, qsizetype{3}, qsizetype{100'000}, qsizetype{10'000'000}, qsizetype{99'999'999}}) {
        w.showFileCount(count);
        const QString text = QStringLiteral("Files=%1").arg(count);
        EXPECT_EQ(w.Label1->text(), text);
        EXPECT_GE(w.Label1->width(), w.Label1->fontMetrics().horizontalAdvance(text)) << count << ": the count is whole";
        EXPECT_LT(w.Label1->geometry().right(), w.edit1->geometry().left()) << count << ": nothing covers it";
        // The right edge is fixed, so room for a longer count can come only from the left of the
        // field. The next check keeps enough width for "*.txt" and 4 pixels more.
        EXPECT_EQ(w.edit1->geometry().right(), field.right()) << count << ": the name field ends where it did";
        EXPECT_GE(w.edit1->width(), w.edit1->fontMetrics().horizontalAdvance(QStringLiteral("*.txt")) + 4) << count;
        // Applies to 0 and 3. For the larger counts the field may move or stay, as long as the
        // checks above hold.
        if (count < 10'000) {
            EXPECT_EQ(w.edit1->geometry(), field) << count << ": a short count leaves the field in its place";
        }
    }
}

TEST_F(BrowserTest, NamesThatDoNotDecodeAreListedAndActedOnByTheirBytes)
{
    const QString work = base + "/work";
    // In UTF-8 the byte E9 must be followed by two continuation bytes, and here a dot follows; FF
    // and FE never occur in UTF-8 at all. The content has 8 bytes, which is the size expected
    // below.
    ByteNamedFile latin1(work, "caf\xE9.txt", "du caf\xE9\n");
    ByteNamedFile noText(work, "\xFF\xFE.txt", "two\nlines\n");
    ASSERT_TRUE(latin1.made() && noText.made());
    TQuorvel& w = *window;
    w.flb1->Update();
    EXPECT_EQ(w.Label1->text(), "Files=5") << "the count includes them";
    // Asks the model for the text on display, where bytes that do not decode appear as \xE9.
    // listed() gives the names in the form decodeFileName returns, which is why the row lookups
    // below use that function.
    const QStringList shown = [&] {
        QStringList names;
        for (int i = 0; i < w.flb1->Count(); ++i)
            names << w.flb1->model()->index(i, 0).data().toString();
        return names;
    }();
    EXPECT_EQ(shown, (QStringList{"Alpha.txt", "beta.ini", "caf\\xE9.txt", "gamma.txt", "\\xFF\\xFE.txt"}));

    const int row = static_cast<int>(listed().indexOf(platform::decodeFileName("caf\xE9.txt")));
    ASSERT_GE(row, 0);
    w.flb1->setItemIndex(row);
    EXPECT_EQ(w.edit1->text(), "caf\\xE9.txt") << "the name field shows the bytes visibly";
    EXPECT_EQ(w.flb1->FileName(), latin1.path());
    EXPECT_EQ(w.Fs->text(), "8") << "measured by its very bytes";

    // Opened: the editor reads that very file.
    fire(w.flb1->OnDblClick, w.flb1);
    EXPECT_EQ(w.EditorFileName, latin1.path());
    // The content is no valid UTF-8 either; the single byte E9 has to appear as é.
    EXPECT_EQ(w.LEdit1->text(), QString::fromUtf8("du caf\u00E9\n"));

    // Copied: the copy holds its content; the dialog proposes the same name.
    w.flb1->setItemIndex(row);
    const QString target = base + "/usb/copied.txt";
    // The answer must be waiting before the trigger, because Copy1 asks for the target at once.
    dialogs.answerSave(target);
    w.Copy1->trigger();
    // Entry 0 is the save dialog, entry 1 the message after the copy.
    EXPECT_EQ(dialogs.texts().value(1), "Copy was successful !") << dialogs.texts();
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll() == "du caf\xE9\n");

    // Deleted: that file goes to the trash (one of the test's own), and only it.
    const EnvSetting dataHome("XDG_DATA_HOME", QFile::encodeName(base + "/share"));
    // Drops the boxes of the copy, so that the count of 1 below covers the deletion alone.
    dialogs.clear();
    w.flb1->setItemIndex(static_cast<int>(listed().indexOf(platform::decodeFileName("\xFF\xFE.txt"))));
    dialogs.answer(platform::MsgResult::Yes);
    w.Delete1->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts();
    EXPECT_EQ(dialogs.last().text, "Are you sure you wish to delete\nthe File:- \\xFF\\xFE.txt");
    EXPECT_FALSE(noText.exists());
    EXPECT_TRUE(latin1.exists());
    // On Linux std::filesystem passes the bytes of a path on unchanged, so it can look for this
    // name in the trash under XDG_DATA_HOME.
    EXPECT_TRUE(std::filesystem::exists(base.toStdString() + "/share/Trash/files/\xFF\xFE.txt"));
    std::filesystem::remove_all(base.toStdString() + "/share");   // by bytes, as nothing else removes it
    // Five less the deleted one: the list has been read again without a call to Update here.
    EXPECT_EQ(w.Label1->text(), "Files=4");
}

// Uses no fixture, because SetUp would already have shown a window and this test needs the state
// before show().
TEST(BrowserStartTest, TheWindowIsOnTheScreenBeforeTheStartDirectoryIsRead)
{
    ScratchTree tree;
    ScriptedDialogs dialogs;
    tree.makeFile("start/a-one.txt", 12);
    tree.makeFile("start/two.txt", 3);
    tree.makeDir("start/inner");
    fixtures::writePng(fixtures::knownPixels(), tree.path("logo.png"));
    ASSERT_TRUE(fixtures::runTool("convert", {tree.path("logo.png"), tree.path("start/logo.gif")}));
    platform::enterDirectory(tree.path("start"));
    TQuorvel w(nullptr, {}, TQuorvel::StartContent::WhenShown);
    EXPECT_EQ(w.flb1->Count(), 0) << "nothing read while the window is built";
    EXPECT_TRUE(w.Image1->Picture().isNull()) << "nor the start-up picture decoded";
    // The directory's name is known at once; only its content waits for the window to appear.
    EXPECT_EQ(w.dlb1->Directory(), tree.path("start"));

    w.show();
    ASSERT_TRUE(w.windowHandle());
    // Here -1 stands for no exposure seen yet. The filter writes only while it is negative, so the
    // value comes from the first exposure and later ones cannot replace it.
    int countWhenExposed = -1;
    struct Watch : QObject {
        TQuorvel* window;
        int* seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // Qt also sends Expose when a window stops being visible, hence the isExposed() test.
            // The cast holds because the filter is installed on a QWindow only.
            if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed() && *seen < 0)
                *seen = window->flb1->Count();
            return false;
        }
    } watch;
    watch.window = &w;
    watch.seen = &countWhenExposed;
    // The native window exists only once show() has been called, so the filter goes on right after
    // it, before waitUntil lets events run.
    w.windowHandle()->installEventFilter(&watch);
    ASSERT_TRUE(waitUntil([&] { return w.flb1->Count() == 3; })) << "the lists fill once it is shown";
    EXPECT_EQ(countWhenExposed, 0) << "the window was on the screen before the read";
    // The picture is loaded apart from the lists, so it gets its own, longer wait.
    ASSERT_TRUE(waitUntil([&] { return !w.pictureLoading(); }, 20000));
    EXPECT_EQ(w.Image1->Picture().size(), fixtures::knownPixels().size()) << "the start-up picture follows";
    EXPECT_EQ(w.Label1->text(), "Files=3");
    EXPECT_EQ(w.Fs->text(), "12");
    EXPECT_EQ(w.dlb1->Item(w.dlb1->Count() - 1), "inner");
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts();
}
