/*
 * Tests a combo box of drives, and above all when it reports a change. Drives are identified by
 * their root path, and a path given to setDrive is first matched to the drive that holds it. The
 * fixture installs its own drive list and enters a directory on one of them before a combo is
 * built, because the combo takes its entries and first choice from there. A listener then collects
 * the reports from program calls, key presses and list updates.
 */
#include "platform/ui/DriveComboBox.h"
#include "platform/os/Drives.h"
#include "support/QtPrint.h"
#include "support/ScratchTree.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStringList>
#include <gtest/gtest.h>

using platform::DriveInfo;

namespace {

class DriveComboTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.makeDir("usb/sub");
        tree.makeDir("cd");
        // Both scratch drives lie inside "/". The directory entered next, base/usb/sub, is
        // therefore on two of the three roots, and the combo must choose the longer, base/usb.
        platform::setDriveListForTests(std::vector<DriveInfo>{{"vda", "/"}, {"usb", base + "/usb"}, {"cd", base + "/cd"}});
        platform::enterDirectory(base + "/usb/sub");
    }
    static QStringList texts(const QComboBox& combo)
    {
        QStringList result;
        for (int i = 0; i < combo.count(); ++i)
            result << combo.itemText(i);
        return result;
    }

    ScratchTree tree;
    const QString base = tree.base();
};

} // namespace

TEST_F(DriveComboTest, ListsDrivesAndStartsOnTheCurrentOne)
{
    TDriveComboBox combo;
    EXPECT_EQ(texts(combo), (QStringList{"vda /", "usb " + base + "/usb", "cd " + base + "/cd"}));
    EXPECT_EQ(combo.Drive(), base + "/usb");
    EXPECT_EQ(combo.currentIndex(), 1);
}

TEST_F(DriveComboTest, ChangeFiresForProgramAndUserOnlyWhenTheDriveDiffers)
{
    TDriveComboBox combo;
    QStringList fired;
    combo.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &combo);
        fired << combo.Drive();
    };
    // The steps build on each other: each one starts from the drive the step before left chosen,
    // and the first from "usb".
    const struct { const char* action; QString target; QStringList expected; } steps[] = {
        {"set another drive", base + "/cd", {base + "/cd"}},
        {"set a path on the same drive", base + "/cd/any/where", {}},
        {"set a path on another drive", base + "/usb/sub", {base + "/usb"}},
        {"set the same drive", base + "/usb", {}},
    };
    for (const auto& s : steps) {
        fired.clear();
        combo.setDrive(s.target);
        EXPECT_EQ(fired, s.expected) << s.action;
    }

    // The user moves up the list with the keyboard.
    fired.clear();
    // The steps end on "usb" at index 1, so one key up reaches "/" at index 0.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(&combo, &up);
    EXPECT_EQ(fired, QStringList{"/"});
    EXPECT_EQ(combo.Drive(), "/");
}

TEST_F(DriveComboTest, AHandlerMaySetTheDriveBack)
{
    TDriveComboBox combo;
    QStringList fired;
    combo.OnChange = [&](QObject*) {
        fired << combo.Drive();
        // This call runs inside the report of the outer setDrive, so the listener is entered a
        // second time before the first call returns. The drive is then "usb", the condition is
        // false and the nesting stops there. The list of reports shows "cd" first because it is
        // noted before the switch back.
        if (combo.Drive() == base + "/cd")
            combo.setDrive(base + "/usb");  // as a failed probe does
    };
    combo.setDrive(base + "/cd");
    EXPECT_EQ(fired, (QStringList{base + "/cd", base + "/usb"}));
    EXPECT_EQ(combo.Drive(), base + "/usb");
    EXPECT_EQ(combo.currentText(), "usb " + base + "/usb");
}

TEST_F(DriveComboTest, ReReadingTheListKeepsTheChoiceWhileItsDriveIsThere)
{
    TDriveComboBox combo;
    int fired = 0;
    combo.OnChange = [&](QObject*) { ++fired; };

    // A drive is put in front of "usb", which moves it from index 1 to 2. The choice must follow
    // the root and not the index, and such a move is no change to report.
    platform::setDriveListForTests(std::vector<DriveInfo>{{"vda", "/"}, {"new", base + "/a"}, {"usb", base + "/usb"}});
    combo.UpdateDrives();
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), "usb " + base + "/usb");
    EXPECT_EQ(fired, 0);

    // The chosen drive was unmounted: the drive now holding its root is chosen, and told.
    platform::setDriveListForTests(std::vector<DriveInfo>{{"vda", "/"}, {"cd", base + "/cd"}});
    combo.UpdateDrives();
    // base/usb is no longer a root and does not lie under base/cd, so "/" is what holds it.
    EXPECT_EQ(combo.Drive(), "/");
    EXPECT_EQ(fired, 1);
}
