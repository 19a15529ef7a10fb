/*
 * Checks the date, file size, message and system metric helpers against fixed values, and the week
 * numbers against Qt's calendar as well. The file tests run inside a temporary working directory,
 * so relative names reach only what they wrote there. The message tests install a ScriptedDialogs
 * first and then look at what it recorded. IsWin95 and SystemMetric are globals shared by the
 * tests, so a test that changes them has to put them back.
 */
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "utilities/Utils.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

TEST(WeekOfYear, ListedDates)
{
    struct Case { int y, m, d, week; };
    // An ISO week belongs to the year that holds its Thursday: 2021-01-01, a Friday, is still in
    // week 53 of 2020, while 2014-12-29, a Monday, opens week 1 of 2015.
    const Case cases[] = {
        {2021, 1, 1, 53}, {2024, 12, 31, 1}, {2014, 12, 29, 1},
        {2014, 12, 28, 52}, {2017, 1, 1, 52}, {2017, 1, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WeekOfYear(EncodeDate(c.y, c.m, c.d)), c.week) << c.y << '-' << c.m << '-' << c.d;
}

TEST(WeekOfYear, AgreesWithIsoWeeksFrom1900To2100)
{
    int mismatches = 0;
    for (QDate d(1900, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(1)) {
        // 0.75 is 18:00; the time of day must not move the date to another week.
        const TDateTime date = EncodeDate(d.year(), d.month(), d.day()) + 0.75;
        // Only the first four mismatches are printed; the count goes on.
        if (WeekOfYear(date) != d.weekNumber() && ++mismatches < 5)
            ADD_FAILURE() << d.toString(Qt::ISODate) << ": " << WeekOfYear(date) << " != " << d.weekNumber();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DayOfYear, LastDayAndTimeOfDay)
{
    EXPECT_EQ(DayOfYear(EncodeDate(2024, 12, 31)), 366);
    EXPECT_EQ(DayOfYear(EncodeDate(2023, 12, 31)), 365);
    EXPECT_EQ(DayOfYear(EncodeDate(2023, 1, 1) + 0.999), 1);
    EXPECT_EQ(DayOfYear(EncodeDate(1900, 3, 1)), 60);  // 1900 is no leap year
    EXPECT_EQ(YearStart(EncodeDate(2023, 7, 9) + 0.5), EncodeDate(2023, 1, 1));
    EXPECT_EQ(YearEnd(EncodeDate(2023, 7, 9) + 0.5), EncodeDate(2023, 12, 31));
    EXPECT_EQ(DayOfWeek(EncodeDate(2017, 1, 1)), 1);  // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2021, 1, 1)), 6);  // a Friday
}

class GetFileSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        write("b.txt", 300);
        write("A.TXT", 120);
        write(".hidden", 7);
        QDir().mkdir(QStringLiteral("sub"));
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. Names are
    // relative: dir, constructed before SetUp runs, has already made the temporary directory
    // current.
    static void write(const char* name, int size)
    {
        QFile f(QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    TempWorkDir dir;
};

TEST_F(GetFileSizeTest, FirstMatchingEntryOrZero)
{
    EXPECT_EQ(GetFileSize(QStringLiteral("b.txt")), 300);
    EXPECT_EQ(GetFileSize(QStringLiteral("B.TXT")), 300);           // masks ignore letter case
    EXPECT_EQ(GetFileSize(QStringLiteral("*.txt")), 120);           // A.TXT sorts first
    EXPECT_EQ(GetFileSize(QStringLiteral(".hidden")), 7);           // hidden entries count
    EXPECT_EQ(GetFileSize(QStringLiteral("nothing.here")), 0);
    EXPECT_EQ(GetFileSize(QStringLiteral("missing/dir/*.*")), 0);
    EXPECT_EQ(GetFileSize(QString()), 0);
    EXPECT_EQ(GetFileSize(dir.path() + QStringLiteral("/b.*")), 300);
    EXPECT_GT(GetFileSize(QStringLiteral("sub")), 0);               // what the directory entry reports
}

TEST(ColorCount, IsAPowerOfTwoOrTheCap)
{
    // A power of two shares no bit with its predecessor: 256 & 255 is 0. 32767 fails that test and
    // is therefore accepted separately.
    const int count = ColorCount();
    EXPECT_TRUE(count == 32767 || (count > 1 && (count & (count - 1)) == 0)) << count;
}

TEST(Messages, InfoBoxShowsInformationWithOkOnBothPaths)
{
    ScriptedDialogs dialogs;
    for (bool win95 : {false, true}) {
        IsWin95 = win95;
        InfoBox(QStringLiteral("Program has been terminated"));
        ASSERT_FALSE(dialogs.shown().empty());
        EXPECT_EQ(dialogs.last().caption, QStringLiteral("Information"));
        EXPECT_EQ(dialogs.last().text, QStringLiteral("Program has been terminated"));
        EXPECT_EQ(dialogs.last().type, platform::MsgType::Information);
        EXPECT_EQ(dialogs.last().buttons, platform::MsgButtons::Ok);
    }
    IsWin95 = false;
}

// Answers through a provider that looks at the windows while the box is "open".
class WindowWatchingDialogs : public ScriptedDialogs {
public:
    platform::MsgResult messageBox(const QString& caption, const QString& text, platform::MsgType icon,
                                   platform::MsgButtons buttons) override
    {
        // Read before the base class answers, while the caller still waits for the box; other must
        // be set by then.
        enabledWhileShown = other->isEnabled();
        return ScriptedDialogs::messageBox(caption, text, icon, buttons);
    }
    QWidget* other = nullptr;
    // Starts true, so a box that never opens fails the test too.
    bool enabledWhileShown = true;
};

TEST(Messages, TaskMessageBoxDisablesOtherWindowsAndRestoresThem)
{
    QWidget window;
    window.show();
    WindowWatchingDialogs dialogs;
    dialogs.other = &window;
    dialogs.answer(platform::MsgResult::Yes);
    EXPECT_EQ(TaskMessageBox(QStringLiteral("Caption"), QStringLiteral("Text"), MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_FALSE(dialogs.enabledWhileShown);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(dialogs.last().caption, QStringLiteral("Caption"));
    EXPECT_EQ(dialogs.last().type, platform::MsgType::Confirmation);
    // The one queued answer is used up, so this box gets the Ok default.
    EXPECT_EQ(TaskMessageBox(QStringLiteral("C"), QStringLiteral("T"), MB_OK), IDOK);
}

TEST(SystemMetrics, SnapshotLivesBetweenStartAndExit)
{
    {
        // The inner block ends the unit's life, so the null check below it sees the state after
        // its destructor.
        UtilitiesUnit unit;
        ASSERT_NE(SystemMetric, nullptr);
        EXPECT_GT(SystemMetric->FullScreen.X, 0);
        EXPECT_GT(SystemMetric->VScroll.X, 0);
        EXPECT_EQ(SystemMetric->Colors, ColorCount());
        EXPECT_FALSE(IsWin95);
    }
    EXPECT_EQ(SystemMetric, nullptr);
}

TEST_F(GetFileSizeTest, OnlyStarAndQuestionMarkAreWildcardsAndLinksGiveTheirTargetsSize)
{
    write("a[1].txt", 99);
    write("a1.txt", 5);
    write("back\\slash", 3);
    // Read as a character set, [1] would match a1.txt and give 5.
    EXPECT_EQ(GetFileSize(QStringLiteral("a[1].txt")), 99);
    EXPECT_EQ(GetFileSize(QStringLiteral("a?.txt")), 5);
    EXPECT_EQ(GetFileSize(QStringLiteral("back\\slash")), 3);
    ASSERT_TRUE(QFile::link(QStringLiteral("b.txt"), QStringLiteral("link.txt")));
    // The link's own size would be 5, the length of the target name b.txt.
    EXPECT_EQ(GetFileSize(QStringLiteral("link.txt")), 300);
}
