/*
 * Triggers the main window's copy and delete commands on real files in a scratch directory, then
 * checks the dialogs, the disk, the list's selection, the progress bar and the status caption.
 * Answers are queued in the scripted dialogs before a command runs, and what was shown is read
 * back after it returns. A file written after the list was read tells whether a command re-read
 * the list. The progress tests wrap the copy component's notification and then put the window's
 * own handler back. HOME and XDG_DATA_HOME point into a temporary directory, where the tests look
 * for trashed files.
 */
#include "components/Nstatln.h"
#include "components/xFCopy.h"
#include "mainwindow/Quorvel.h"
#include "platform/core/FileNames.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Gauge.h"
#include "support/EnvSetting.h"
#include "support/FileSizeLimit.h"
#include "support/MouseClicks.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;
using platform::MsgButtons;
using platform::MsgResult;
using platform::MsgType;

namespace {

// A main window over a scratch directory holding a few files.
class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the change of directory below, since TearDown needs the old one to go back
        // to.
        saved = QDir::currentPath();
        dir.write("a.txt", "alpha content");
        dir.write("b.txt", "bravo");
        QDir::setCurrent(QString::fromStdString(dir.root().string()));
        // Built after the files are written and the directory is current: the tests find a.txt in
        // the list without navigating to it.
        window = std::make_unique<TQuorvel>();
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, while the scratch directory and the environment settings still
        // exist; then the process leaves the scratch directory before the fixture's members are
        // destroyed.
        window.reset();
        QDir::setCurrent(saved);
        // By bytes: the temporary directory's own removal goes by text, and misses names
        // that are none.
        fs::remove_all(QFile::encodeName(desk.filePath(QStringLiteral("share"))).toStdString());
    }

    TQuorvel& w() { return *window; }
    // The names in row order, so an index into the result is also a row of the list; select() and
    // expectRefreshedAndIdle() rely on that.
    QStringList listed()
    {
        QStringList names;
        for (int row = 0; row < w().flb1->Count(); ++row)
            names << w().flb1->Item(row);
        return names;
    }
    // Clicks the row of a name and checks that the edit field took it. A failed ASSERT leaves this
    // helper but not the calling test, which goes on to its next line.
    void select(const QString& name)
    {
        const int row = static_cast<int>(listed().indexOf(name));
        ASSERT_GE(row, 0) << name;
        clickRow(*w().flb1, row);
        ASSERT_EQ(w().edit1->text(), name);
    }
    // After every command but a refused copy: the file acted on still selected while it is
    // there (else nothing, and the mask shown), the bar hidden.
    void expectRefreshedAndIdle(const QString& selected)
    {
        // A name that is not listed, or a null string, gives -1, which is also ItemIndex() with
        // nothing selected, so one comparison serves both outcomes.
        const int row = static_cast<int>(listed().indexOf(selected));
        EXPECT_EQ(w().flb1->ItemIndex(), row) << selected;
        EXPECT_EQ(w().edit1->text(), row >= 0 ? selected : w().flb1->Mask());
        EXPECT_TRUE(w().Sl1->ProgressPanel->isHidden());
    }
    static void expectBox(const ScriptedDialogs::Shown& box, MsgType type, const QString& caption,
                          const QString& text, MsgButtons buttons)
    {
        EXPECT_EQ(box.kind, QStringLiteral("messageDlg"));
        EXPECT_EQ(box.type, type);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.buttons, buttons);
    }

    // The desktop's trash of these tests: a home of their own on the file system of the scratch
    // directory, so that files go to its Trash folder.
    QString trashFiles() const { return desk.filePath(QStringLiteral("share/Trash/files")); }

    ScratchDir dir;
    // Declared before the two settings below, whose initialisers use its path. Members are
    // destroyed in reverse order, so the settings end before the directory they point to.
    QTemporaryDir desk;
    EnvSetting home{"HOME", QFile::encodeName(desk.path())};
    EnvSetting dataHome{"XDG_DATA_HOME", QFile::encodeName(desk.filePath(QStringLiteral("share")))};
    QString saved;
    ScriptedDialogs dialogs;
    // Created in SetUp, when the environment settings are already in force.
    std::unique_ptr<TQuorvel> window;
};

} // namespace

TEST_F(FileCommandsTest, NothingSelectedShowsTheErrorBox)
{
    // A null edit leaves the field as setMask left it; an empty string clears it.
    struct Case { const char* mask; const char* edit; };
    // The list's own mask while nothing is selected, another mask, and the field emptied.
    const Case cases[] = {{"*.*", nullptr}, {"*.txt", nullptr}, {"*.t?t", nullptr}, {"*.*", ""}};
    for (const Case& c : cases) {
        w().flb1->setMask(QString::fromLatin1(c.mask));
        if (c.edit)
            w().edit1->setText(QString::fromLatin1(c.edit));
        const QString shownBefore = w().edit1->text();
        // Written after the list was read, and matched by all three masks (for *.t?t the x stands
        // at the question mark), so its presence in the list depends on a re-read alone.
        dir.write("late.txt", "appears on disk only");

        dialogs.clear();
        w().Copy1->trigger();
        // ASSERT rather than EXPECT, because last() below needs a dialog to return.
        ASSERT_EQ(dialogs.shown().size(), 1u) << c.mask;
        expectBox(dialogs.last(), MsgType::Error, QStringLiteral("Error"), QStringLiteral("No file selected for copying"),
                  MsgButtons::Ok);
        EXPECT_FALSE(listed().contains(QStringLiteral("late.txt"))) << "a refused copy does not refresh";
        EXPECT_EQ(w().edit1->text(), shownBefore);

        dialogs.clear();
        w().Delete1->trigger();
        ASSERT_EQ(dialogs.shown().size(), 1u) << c.mask;
        expectBox(dialogs.last(), MsgType::Error, QStringLiteral("Error"), QStringLiteral("No file selected for deleting"),
                  MsgButtons::Ok);
        EXPECT_TRUE(listed().contains(QStringLiteral("late.txt"))) << "delete refreshes after the error";
        // Removed and the list re-read, or the next pass would start with late.txt listed and the
        // check after its copy would fail.
        fs::remove(dir.path("late.txt"));
        w().flb1->Update();
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt", "b.txt"}));

    // After New the field shows "*.*" whatever the list's selection: no file is named there.
    w().flb1->setMask(QStringLiteral("*.*"));
    select(QStringLiteral("a.txt"));
    w().NewBtnClick();
    // The precondition of this part: a.txt, the first row, is still selected, so the refusals
    // below must come from the field's text and not from a missing selection.
    ASSERT_EQ(w().flb1->ItemIndex(), 0);
    dialogs.clear();
    // Copy goes first because a refused copy does not refresh, so the delete meets the same
    // selection and field.
    w().Copy1->trigger();
    w().Delete1->trigger();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("No file selected for copying"),
                                            QStringLiteral("No file selected for deleting")}));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FileCommandsTest, CopyOutcomes)
{
    // 23 bytes against the 13 of a.txt: if the copy wrote over the old target without shortening
    // it, the last ten bytes would remain and the comparison would fail.
    dir.write("sub/old.txt", "an older, longer target");
    struct Case {
        const char* what;
        std::optional<std::string> target;  // relative to the scratch directory; nothing: cancelled
        // The texts expected after the save dialog, in order; empty when nothing more is to be
        // shown.
        QStringList messages;
        std::map<std::string, std::string> afterwards;
    };
    const QString success = QStringLiteral("Copy was successful !");
    // The cases share one directory and run in order: b.txt still reads "bravo" in the first one
    // only because a later case is the one that overwrites it.
    const Case cases[] = {
        {"cancelled", std::nullopt, {}, {{"a.txt", "alpha content"}, {"b.txt", "bravo"}}},
        {"new file", "copy.txt", {success}, {{"copy.txt", "alpha content"}}},
        {"other directory", "sub/new.txt", {success}, {{"sub/new.txt", "alpha content"}}},
        {"onto an existing file", "sub/old.txt", {success}, {{"sub/old.txt", "alpha content"}}},
        {"onto another listed file", "b.txt", {success}, {{"b.txt", "alpha content"}}},
        {"onto itself", "a.txt", {QStringLiteral("Cannot copy a.txt to %1: they are the same file.").arg(dir.qpath("a.txt"))},
         {{"a.txt", "alpha content"}}},
        {"missing directory", "nodir/x.txt",
         {QStringLiteral("Cannot copy a.txt to %1: No such file or directory.").arg(dir.qpath("nodir/x.txt"))},
         {{"a.txt", "alpha content"}}},
    };
    for (const Case& c : cases) {
        select(QStringLiteral("a.txt"));
        // Written after select() and before the command, so the list can hold it only if the
        // command re-read the directory, which is expected even after a cancelled copy.
        dir.write("late.txt", "appears after the list was read");
        dialogs.clear();
        dialogs.answerSave(c.target ? std::optional<QString>(dir.qpath(*c.target)) : std::nullopt);
        w().Copy1->trigger();

        ASSERT_GE(dialogs.shown().size(), 1u) << c.what;
        const ScriptedDialogs::Shown& save = dialogs.shown().front();
        EXPECT_EQ(save.kind, QStringLiteral("saveFileName")) << c.what;
        EXPECT_EQ(save.save.title, QStringLiteral("Quorvel - Copy File")) << c.what;
        EXPECT_EQ(save.save.fileName, QStringLiteral("a.txt")) << c.what;
        // Asking about an existing target is left to the save dialog, which is why the cases with
        // existing targets expect no question of the window's own.
        EXPECT_TRUE(save.save.overwritePrompt) << c.what;
        QStringList messages = dialogs.texts();
        // The save dialog has an entry of its own in texts(); without it the rest is just what the
        // copy reported.
        messages.removeFirst();
        EXPECT_EQ(messages, c.messages) << c.what;
        // The cancelled case matches neither branch, as its list of messages is empty.
        if (c.messages == QStringList{success}) {
            EXPECT_EQ(dialogs.last().type, MsgType::Information) << c.what;
        } else if (!c.messages.isEmpty()) {
            EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox")) << c.what;
            EXPECT_EQ(dialogs.last().caption, QStringLiteral("Quorvel")) << c.what;
        }
        for (const auto& [name, content] : c.afterwards)
            EXPECT_EQ(dir.read(name), content) << c.what << ": " << name;
        // Checked for each target, including the source itself, where opening the target for
        // writing could have emptied the file.
        EXPECT_EQ(dir.read("a.txt"), "alpha content") << c.what;
        expectRefreshedAndIdle(QStringLiteral("a.txt"));
        EXPECT_TRUE(listed().contains(QStringLiteral("late.txt"))) << c.what << ": list refreshed";
        fs::remove(dir.path("late.txt"));
    }
    EXPECT_TRUE(listed().contains(QStringLiteral("copy.txt"))) << "a new target in the listed directory shows";
    EXPECT_FALSE(fs::exists(dir.path("nodir")));
}

TEST_F(FileCommandsTest, LongNamesAreCutInTheDialogOnly)
{
    // 94 characters in all. The dialog is expected to offer the first 79, which here are all n,
    // with the extension cut off as well.
    const std::string longName = std::string(90, 'n') + ".txt";
    dir.write(longName, "long");
    w().flb1->Update();
    select(QString::fromStdString(longName));
    dialogs.answerSave(dir.qpath("short.txt"));
    w().Copy1->trigger();
    EXPECT_EQ(dialogs.shown().front().save.fileName, QString::fromStdString(longName.substr(0, 79)));
    EXPECT_EQ(dir.read("short.txt"), "long") << "the source keeps its whole name";
}

TEST_F(FileCommandsTest, CopyShowsTheCopiedFractionOnTheBar)
{
    // Five reports (2048-byte blocks of 10000 bytes); then a hundred, after the return to 0
    // from the first copy's 100.
    const struct {
        std::size_t size;
        // The bar runs to 1000 and shows the whole percentage times ten. After one block 2048 of
        // 10000 bytes is 20.48 percent, so 200; after three, 6144 bytes is 61.44 percent, so 610;
        // the short last block makes it 1000.
        std::vector<qint64> first;
        // For 1 MiB a block is about 0.2 percent, so several blocks share a percentage. The values
        // 0 to 100 reported once each make 101.
        std::size_t reports;
    } cases[] = {
        {10000, {200, 400, 610, 810, 1000}, 5},
        {1 << 20, {0, 10, 20, 30}, 101},
    };
    for (const auto& c : cases) {
        dir.write("big.bin", patternBytes(c.size));
        w().flb1->Update();
        select(QStringLiteral("big.bin"));
        dialogs.clear();
        dialogs.answerSave(dir.qpath("big2.bin"));
        std::vector<qint64> positions;
        // Kept so that the wrapper can call it, and so that it can be put back after the copy.
        const TNotifyEvent wired = w().xCopy->OnNotify;
        w().xCopy->OnNotify = [&](QObject* sender) {
            // The window's handler runs first, as it is what moves the bar; reading the position
            // before it would give the previous report's value.
            wired(sender);
            // Notifications that come while the panel is hidden are left out of the count.
            if (!w().Sl1->ProgressPanel->isHidden()) {
                positions.push_back(w().Sl1->ProgressBar->Progress());
                EXPECT_EQ(positions.back(), w().xCopy->Progress() * 10) << c.size;
            }
        };
        w().Copy1->trigger();
        // Put back before the pass ends: the wrapper holds references to locals of this pass, and
        // the next pass must save the window's handler rather than this wrapper.
        w().xCopy->OnNotify = wired;
        // Must hold before the next check, which takes the first few positions and would run past
        // the end of a shorter vector.
        ASSERT_EQ(positions.size(), c.reports) << c.size;
        EXPECT_EQ(std::vector<qint64>(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(c.first.size())),
                  c.first) << c.size;
        EXPECT_EQ(positions.back(), 1000) << "full exactly when the copy is complete";
        EXPECT_EQ(dialogs.texts().back(), QStringLiteral("Copy was successful !"));
        // Compared inside EXPECT_TRUE, so a mismatch does not print up to a megabyte of file
        // content.
        EXPECT_TRUE(dir.read("big2.bin") == dir.read("big.bin"));
        expectRefreshedAndIdle(QStringLiteral("big.bin"));
    }
}

TEST_F(FileCommandsTest, AFailedCopyIsToldAndNeverFillsTheBar)
{
    // Past the file size limit the writes fail, as on a full disk.
    dir.write("big.bin", patternBytes(1 << 20));
    // Both files are written before the limit applies, since big.bin itself is larger than the
    // limit.
    dir.write("target.bin", "earlier target");
    w().flb1->Update();
    select(QStringLiteral("big.bin"));
    dialogs.answerSave(dir.qpath("target.bin"));
    std::vector<qint64> positions;
    const TNotifyEvent wired = w().xCopy->OnNotify;
    w().xCopy->OnNotify = [&](QObject* sender) {
        wired(sender);
        // Taken whether or not the panel is hidden, unlike in the test above: here no position at
        // all may reach 1000.
        positions.push_back(w().Sl1->ProgressBar->Progress());
    };
    // 300000 of 1048576 bytes is about 28 percent, so the copy gets well under way before a write
    // fails.
    FileSizeLimit limit(300000);
    ASSERT_TRUE(limit.applied());
    w().Copy1->trigger();
    // Lifted before the checks, so that the limit covers the copy alone.
    limit.lift();
    w().xCopy->OnNotify = wired;

    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Cannot copy big.bin to %1: File too large.").arg(dir.qpath("target.bin")));
    // With no positions max_element would return the end, which must not be dereferenced.
    ASSERT_FALSE(positions.empty());
    EXPECT_LT(*std::max_element(positions.begin(), positions.end()), 1000);
    // The failed copy leaves the old target whole, and the names checked next show that no partial
    // file stays beside it.
    EXPECT_EQ(dir.read("target.bin"), "earlier target");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt", "b.txt", "big.bin", "target.bin"}));
    expectRefreshedAndIdle(QStringLiteral("big.bin"));
}

TEST_F(FileCommandsTest, DeleteAsksWithNoAsTheDefaultAndMovesTheFileToTheTrash)
{
    // stays is expected of both the disk and the list; trashed is told apart from it because a
    // vanished file is in neither place.
    struct Case { const char* what; MsgResult answer; bool vanish; bool stays; bool trashed; };
    const Case cases[] = {
        {"No", MsgResult::No, false, true, false},
        {"Yes", MsgResult::Yes, false, false, true},
        {"vanished before Yes", MsgResult::Yes, true, false, false},
    };
    for (const Case& c : cases) {
        // The case's name is the content, so the file found in the trash can be recognised as this
        // pass's own.
        dir.write("victim.txt", c.what);
        w().flb1->Update();
        select(QStringLiteral("victim.txt"));
        // Removed only after the click, so the list and the field still name a file that is gone
        // when the command runs.
        if (c.vanish)
            fs::remove(dir.path("victim.txt"));
        dir.write("late.txt", "appears after the list was read");
        w().Sl1->setCaption(QStringLiteral("before"));
        // Emptied for each pass: the victim.txt trashed by the "Yes" case would otherwise be found
        // in the "vanished" case, which expects none.
        QDir(trashFiles()).removeRecursively();
        dialogs.clear();
        dialogs.answer(c.answer);
        w().Delete1->trigger();

        ASSERT_EQ(dialogs.shown().size(), 1u) << c.what << ": nothing reported after the question";
        expectBox(dialogs.last(), MsgType::Warning, QStringLiteral("Warning"),
                  QStringLiteral("Are you sure you wish to delete\nthe File:- victim.txt"), MsgButtons::YesNoDefaultNo);
        EXPECT_EQ(fs::exists(dir.path("victim.txt")), c.stays) << c.what;
        EXPECT_EQ(listed().contains(QStringLiteral("victim.txt")), c.stays) << c.what;
        const QString inTrash = trashFiles() + QStringLiteral("/victim.txt");
        EXPECT_EQ(QFile::exists(inTrash), c.trashed) << c.what;
        if (c.trashed) {
            EXPECT_EQ(ScratchDir::readPath(inTrash.toStdString()), c.what);
            // The caption comes back with a space in front, as the untouched " before" below shows
            // too.
            EXPECT_EQ(w().Sl1->Caption(), QStringLiteral(" Moved to the trash: ") + inTrash);
        } else if (c.vanish) {
            EXPECT_EQ(w().Sl1->Caption(), QStringLiteral(" Cannot move %1 to the trash: No such file or directory")
                                              .arg(dir.qpath("victim.txt")));
        } else {
            EXPECT_EQ(w().Sl1->Caption(), QStringLiteral(" before")) << c.what << ": nothing told";
        }
        EXPECT_TRUE(listed().contains(QStringLiteral("late.txt"))) << c.what << ": list refreshed";
        // A null name is in no row, so this expects no selection and the mask in the field.
        expectRefreshedAndIdle(c.stays ? QStringLiteral("victim.txt") : QString());
        fs::remove(dir.path("late.txt"));
        // fs::remove returns false for a file that is already gone and does not throw, so this
        // works after all three answers.
        fs::remove(dir.path("victim.txt"));
    }
    EXPECT_EQ(dir.read("a.txt"), "alpha content");
}

TEST_F(FileCommandsTest, WithoutATrashTheQuestionSaysTheDeleteIsForGood)
{
    // The trash's place is taken by a file: no trash can be made for the scratch directory.
    QFile blocker(desk.filePath(QStringLiteral("share")));
    // Opening for writing creates an empty file named share, so share/Trash would need a directory
    // inside a plain file, which gives the "Not a directory" below.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No comes first, as the file has to survive that pass to be selected again in the next.
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        select(QStringLiteral("b.txt"));
        dialogs.clear();
        dialogs.answer(answer);
        w().Sl1->setCaption(QStringLiteral("before"));
        w().Delete1->trigger();
        ASSERT_EQ(dialogs.shown().size(), 1u);
        expectBox(dialogs.last(), MsgType::Warning, QStringLiteral("Warning"),
                  QStringLiteral("b.txt cannot be moved to the trash: the trash in %1 cannot be made: Not a directory.\n"
                                 "Delete it permanently?").arg(desk.filePath(QStringLiteral("share/Trash"))),
                  MsgButtons::YesNoDefaultNo);
        EXPECT_EQ(fs::exists(dir.path("b.txt")), answer == MsgResult::No);
        EXPECT_EQ(w().Sl1->Caption(), answer == MsgResult::Yes ? QStringLiteral(" Deleted: b.txt") : QStringLiteral(" before"));
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt"}));
}

TEST_F(FileCommandsTest, ANameThatIsNoTextGoesToTheTrashByItsBytes)
{
    // The single byte E9 is é in Latin-1 but not valid UTF-8. The second file spells the same
    // letter as the UTF-8 pair C3 A9, so a name converted through text could end up at the wrong
    // file.
    const std::string name = "caf\xe9.txt";
    dir.write(name, "latin-1 name");
    dir.write("caf\xc3\xa9.txt", "the name as text, a file of its own");
    w().flb1->Update();
    const QString shown = QStringLiteral("caf\\xE9.txt");
    // Found by its visible form, in which the odd byte is written as the four characters \xE9;
    // select() compares the items' own text and would not find that.
    int row = -1;
    for (int i = 0; i < w().flb1->Count(); ++i)
        if (platform::visibleFileName(w().flb1->Item(i)) == shown)
            row = i;
    ASSERT_GE(row, 0);
    clickRow(*w().flb1, row);
    dialogs.answer(MsgResult::Yes);
    w().Delete1->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Are you sure you wish to delete\nthe File:- ") + shown});
    EXPECT_FALSE(fs::exists(dir.path(name)));
    // This fails if the delete took the file whose name is proper text instead.
    EXPECT_EQ(dir.read("caf\xc3\xa9.txt"), "the name as text, a file of its own");
    // The trashed name is joined as a byte string, so the raw E9 byte must have been kept in the
    // trash.
    EXPECT_EQ(ScratchDir::readPath(fs::path(trashFiles().toStdString()) / name), "latin-1 name");
}

TEST_F(FileCommandsTest, NamesWithWildcardCharactersCopyAndDeleteLikeAnyOther)
{
    // "*.*" is the hardest of these: it is also the mask shown when nothing is selected, yet with
    // that file selected the commands must act on it and not refuse. The brackets and the other
    // wildcards must not be matched as patterns either.
    for (const char* name : {"a*b.txt", "what?.txt", "*.*", "[x].txt"}) {
        dir.write(name, std::string("content of ") + name);
        w().flb1->Update();
        const QString shown = QString::fromUtf8(name);
        select(shown);
        dialogs.clear();
        dialogs.answerSave(dir.qpath("copy.txt"));
        w().Copy1->trigger();
        // Entry 0 is the save dialog and entry 1 the outcome. value() gives an empty string if
        // there is no second entry, so the check fails without an index out of range.
        EXPECT_EQ(dialogs.texts().value(1), QStringLiteral("Copy was successful !")) << name;
        EXPECT_EQ(dir.read("copy.txt"), std::string("content of ") + name);

        select(shown);
        dialogs.clear();
        dialogs.answer(MsgResult::Yes);
        w().Delete1->trigger();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Are you sure you wish to delete\nthe File:- ") + shown});
        EXPECT_FALSE(fs::exists(dir.path(name))) << name;
        // The trash is not emptied between passes; the four names differ, so one pass cannot pass
        // on another's file.
        EXPECT_TRUE(QFile::exists(trashFiles() + QLatin1Char('/') + shown)) << name;
        // Gone before the next pass, so each copy makes a new target; the Update() there drops it
        // from the list.
        fs::remove(dir.path("copy.txt"));
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FileCommandsTest, DelKeyDeletesOnlyFromTheFileList)
{
    // QApplication::focusWidget() reports a widget of the active window, so the window must be
    // active before focus is checked.
    QApplication::setActiveWindow(window.get());
    // A click as the window system delivers it gives the list the focus.
    const int row = static_cast<int>(listed().indexOf(QStringLiteral("b.txt")));
    // The click goes to the viewport, because visualRect() gives the row's place in viewport
    // coordinates.
    QTest::mouseClick(w().flb1->viewport(), Qt::LeftButton, {},
                      w().flb1->visualRect(w().flb1->model()->index(row, 0)).center());
    ASSERT_EQ(w().edit1->text(), QStringLiteral("b.txt"));
    EXPECT_EQ(QApplication::focusWidget(), w().flb1);
    dialogs.answer(MsgResult::Yes);
    QTest::keyClick(w().flb1, Qt::Key_Delete);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Are you sure you wish to delete\nthe File:- b.txt")});
    EXPECT_FALSE(fs::exists(dir.path("b.txt")));

    select(QStringLiteral("a.txt"));
    dialogs.clear();
    // Yes is queued although no question is expected: if Del in the edit field did reach the
    // delete command, a.txt would be gone and the last check would fail.
    dialogs.answer(MsgResult::Yes);
    w().edit1->setFocus();
    QTest::keyClick(w().edit1, Qt::Key_Delete);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(fs::exists(dir.path("a.txt")));
}

TEST_F(FileCommandsTest, AfterACancelledCommandTheNextOneActsOnTheSameFile)
{
    QApplication::setActiveWindow(window.get());
    // Kept for the end of the test: b.txt is row 1 of two, and after its deletion one row is left,
    // so min(1, 0) expects the current row to be 0.
    const int row = static_cast<int>(listed().indexOf(QStringLiteral("b.txt")));
    QTest::mouseClick(w().flb1->viewport(), Qt::LeftButton, {},
                      w().flb1->visualRect(w().flb1->model()->index(row, 0)).center());
    ASSERT_EQ(w().edit1->text(), QStringLiteral("b.txt"));
    // Cancelled copy, refused delete: each re-reads the list, and Del still means b.txt.
    dialogs.answerSave(std::nullopt);
    w().Copy1->trigger();
    dialogs.answer(MsgResult::No);
    // No click comes between the commands, so the key works only if the re-read gave back both the
    // selection and the focus.
    QTest::keyClick(w().flb1, Qt::Key_Delete);
    dialogs.answer(MsgResult::Yes);
    QTest::keyClick(w().flb1, Qt::Key_Delete);
    QStringList texts = dialogs.texts();
    // One entry for the cancelled save dialog and one for each of the two questions; the sizes
    // must match before texts is indexed.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], QStringLiteral("Are you sure you wish to delete\nthe File:- b.txt"));
    EXPECT_EQ(texts[2], QStringLiteral("Are you sure you wish to delete\nthe File:- b.txt"));
    EXPECT_FALSE(fs::exists(dir.path("b.txt")));
    EXPECT_EQ(QApplication::focusWidget(), w().flb1);
    // The current row stays in its place, on the name that took it.
    EXPECT_EQ(w().flb1->currentIndex().row(), std::min(row, w().flb1->Count() - 1));
    // Being the current row is not being selected: a.txt has taken the place, but another Del
    // would have no file chosen for it.
    EXPECT_EQ(w().flb1->ItemIndex(), -1);
}

TEST_F(FileCommandsTest, RightButtonSelectsAndOpensThePopup)
{
    const int row = static_cast<int>(listed().indexOf(QStringLiteral("b.txt")));
    const QPoint at = w().flb1->visualRect(w().flb1->model()->index(row, 0)).center();
    sendMouse(w().flb1->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton);
    sendMouse(w().flb1->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton);
    // The event needs the point twice, in viewport coordinates and on the screen. sendEvent()
    // returns once it is handled, so the popup can be checked directly afterwards.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, w().flb1->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w().flb1->viewport(), &menuEvent);
    EXPECT_EQ(w().edit1->text(), QStringLiteral("b.txt"));
    EXPECT_TRUE(w().PopupFiles->isVisible());
    // Closed here so that it is not still open when TearDown destroys the window.
    w().PopupFiles->hide();

    EXPECT_TRUE(w().Copy1->isEnabled());
    EXPECT_TRUE(w().Delete1->isEnabled());
    EXPECT_FALSE(w().Move1->isEnabled());
    EXPECT_FALSE(w().Rename1->isEnabled());
}
