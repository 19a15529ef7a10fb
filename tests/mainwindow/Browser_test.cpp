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
#include "support/QtPrint.h"
#include "support/ScratchTree.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using platform::DriveInfo;

namespace {

const QString noDisk = QStringLiteral(
    "There is no disk in drive A:\nor the disk is not formatted.\n\nInsert a disk then try again?");
const QString filesHint = QStringLiteral("flb|Double click file to edit or view / Right mouse button for file options");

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
        platform::setDriveListForTests(
            std::vector<DriveInfo>{{"vda", "/"}, {"usb", base + "/usb"}, {"gone", base + "/gone"}});
        platform::enterDirectory(base + "/work");
        ChosenMask.clear();
        mask = std::make_unique<Tsfmask>();
        sfmask = mask.get();
        window = std::make_unique<TQuorvel>();
        window->show();
    }
    void TearDown() override
    {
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
        QTimer::singleShot(0, mask.get(), [&] {
            hidden = !window->isVisible();
            action();
            if (mask->isVisible())
                mask->close();
        });
        QTimer::singleShot(5000, mask.get(), &QDialog::reject);  // never hang the test
        window->SetFileMask1->trigger();
        return hidden;
    }
    void pickMask(const QString& text)
    {
        setFileMask([&] { mask->rg1->Button(static_cast<int>(Tsfmask::Masks().indexOf(text)))->click(); });
    }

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
    EXPECT_EQ(w.Ds->Value(), static_cast<long double>(platform::diskSize(base)));
    EXPECT_GE(w.Df->Value(), 0);
    EXPECT_LE(w.Df->Value(), w.Ds->Value());
    EXPECT_EQ(platform::hint(w.flb1), filesHint);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(BrowserTest, ChainFromDriveToDirectoryToFilesToFigures)
{
    TQuorvel& w = *window;
    w.dcb1->setDrive(base + "/usb");
    EXPECT_EQ(w.dlb1->Directory(), base + "/usb") << "the probe made the drive's root current";
    EXPECT_EQ(listed(), (QStringList{"Notes.TXT", "usb.dat"}));
    EXPECT_EQ(w.Label1->text(), "Files=2");
    EXPECT_EQ(w.Fs->text(), "5");
    EXPECT_EQ(platform::currentDirectory(), base + "/usb");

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
    tree.makeFile("work/huge.bin", 5'368'709'120);  // beyond 32 bits
    tree.makeFile("work/a[1].txt", 11);             // a search by this name would take [1] as a wildcard
    tree.makeFile("work/a1.txt", 99);
    tree.makeFile("work/CASE.txt", 12);
    tree.makeFile("work/case.txt", 13);
    TQuorvel& w = *window;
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
    w.dlb1->setDirectory(base + "/work");
    EXPECT_EQ(platform::hint(w.flb1), filesHint);
}

TEST_F(BrowserTest, MaskDialogFiltersAndSetsTheHintOfTheCount)
{
    TQuorvel& w = *window;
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
    w.flb1->setItemIndex(1);
    ASSERT_EQ(w.edit1->text(), "gamma.txt");
    bool stayedOpen = false;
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
    setFileMask([] {});
    EXPECT_EQ(w.flb1->Mask(), "*.*");
    EXPECT_EQ(w.Label1->text(), "Files=3");
    EXPECT_EQ(platform::hint(w.Label1), "Total number of files in directory");
}

TEST_F(BrowserTest, DriveThatCannotBeEnteredIsReportedOnceAndTheComboGoesBack)
{
    TQuorvel& w = *window;
    w.flb1->setItemIndex(0);
    w.dcb1->setDrive(base + "/gone");
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts();
    const ScriptedDialogs::Shown& box = dialogs.last();
    EXPECT_EQ(box.kind, "messageDlg");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, noDisk);
    EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(w.dcb1->Drive(), "/");
    EXPECT_EQ(w.dcb1->currentText(), "vda /");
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
    QDir::setCurrent(base);

    w.flb1->setItemIndex(1);
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts();
    EXPECT_EQ(dialogs.last().kind, "errorBox");
    EXPECT_EQ(dialogs.last().caption, "Quorvel");
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("Cannot change to directory %1/work/sub: No such file or directory.").arg(base));
    EXPECT_EQ(w.Fs->text(), "42");
    EXPECT_EQ(w.Label1->text(), "Files=2");
    EXPECT_EQ(platform::hint(w.flb1), filesHint);
}

TEST_F(BrowserTest, MaskDialogIsMadeOnFirstUseWhenStartUpMadeNone)
{
    mask.reset();
    ASSERT_EQ(sfmask, nullptr);
    bool opened = false;
    QTimer::singleShot(0, window.get(), [&] {
        opened = sfmask && sfmask->isVisible();
        if (sfmask)
            sfmask->rg1->Button(1)->click();  // "*.ini"
    });
    window->SetFileMask1->trigger();
    EXPECT_TRUE(opened);
    EXPECT_EQ(listed(), QStringList{"beta.ini"});
    window.reset();
    EXPECT_EQ(sfmask, nullptr) << "the dialog went with its window";
}
