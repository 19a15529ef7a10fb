/*
 * Runs real programs through the main window, either from the chosen file name or from the run
 * box, and checks what the user sees during and after the wait. The handlers return after the
 * program has ended and its message has been shown, but timers go on firing meanwhile, so the
 * tests use timers to look at the window in the middle of a run. Afterwards they read the recorded
 * dialogs, the status line, the run box and the launcher. The helper program sleeps for a given
 * time or writes down its arguments, which shows how long the window waited and what reached the
 * program.
 */
#include "components/NumCtrl.h"
#include "components/Nstatln.h"
#include "components/xPrgExec.h"
#include "mainwindow/Quorvel.h"
#include "platform/os/Process.h"
#include "support/EnvSetting.h"
#include "support/HelperCopy.h"
#include "support/MouseClicks.h"
#include "support/QtPrint.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <unistd.h>

namespace {

// A main window built in a temporary working directory, with a private copy of the helper program.
class RunProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TQuorvel>();
        window->show();
        // Ticks arrive while a handler waits for its program. The flag is set but not cleared
        // here, so a test with several runs has to reset it. The lambda uses the window, so the
        // timer should run only while there is one.
        QObject::connect(&during, &QTimer::timeout, [this] {
            if (!window->isEnabled())
                disabledSeen = true;
        });
    }
    void TearDown() override { window.reset(); }

    // The helper under another name, `subdir`/`name` in the helper's directory; the directory
    // with its trailing separator.
    QString placeHelper(const QString& subdir, const QString& name)
    {
        const QString where = helper.file(subdir);
        EXPECT_TRUE(QDir().mkpath(where));
        // Makes a symbolic link, so the helper starts under the new name. Linking fails if the
        // name exists, so a test can place each pair once.
        EXPECT_TRUE(QFile::link(helper.path(), where + QLatin1Char('/') + name));
        return where + QLatin1Char('/');
    }

    TempWorkDir dir;
    // Started programs inherit this variable. 150 ms leaves time for several of the 20 ms ticks
    // that watch the window.
    EnvSetting sleep{"PROG_HELPER_SLEEP_MS", "150"};
    ScriptedDialogs dialogs;
    HelperCopy helper{QStringLiteral(QUORVEL_PROG_HELPER)};
    std::unique_ptr<TQuorvel> window;
    QTimer during;   // notes whether the main window was disabled while a handler ran
    bool disabledSeen = false;
};

} // namespace

TEST_F(RunProgramsTest, LauncherWaitsForTheProgramInItsNormalState)
{
    EXPECT_TRUE(window->launchprog->Waiting());
    EXPECT_EQ(window->launchprog->WindowState(), wsNormal);
    EXPECT_EQ(window->launchprog->parent(), window.get());
}

TEST_F(RunProgramsTest, LaunchedFileRunsUntilItEndsThenTerminationIsReported)
{
    // Spaces, quotes, a dollar sign, backquotes, a pipe and a star would each be changed or split
    // by a shell. These files start only if the path is passed on as one word, exactly as it
    // stands.
    const struct {
        const char* subdir;
        const char* name;
    } cases[] = {
        {"plain", "ProgHelper"},
        {"with space", "prog name"},
        {"quo'te \"and\" $x", "a;b|c `d` *"},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        disabledSeen = false;
        // The path is the directory followed directly by the name, hence the trailing separator.
        window->CurrentDir = placeHelper(QString::fromUtf8(c.subdir), QString::fromUtf8(c.name));
        window->CurrentFileName = QString::fromUtf8(c.name);
        during.start(20);
        window->LaunchProgram();
        during.stop();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Program has been terminated")}) << c.name;
        EXPECT_TRUE(disabledSeen) << "the window takes no input while the program runs";
        EXPECT_TRUE(window->isEnabled());
        EXPECT_FALSE(window->launchprog->Running());
    }
}

TEST_F(RunProgramsTest, FileThatCannotBeStartedIsReportedWithItsPath)
{
    // A newly created file has no execute permission, which gives the "permission denied" case
    // despite the name ending in .exe.
    QFile data(helper.file(QStringLiteral("notes.exe")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.close();
    // An empty name after a directory leaves the directory itself as the path; with both empty
    // there is no path at all.
    const struct {
        QString dir;
        QString name;
        QString reason;   // on the status line
    } cases[] = {
        {helper.dir() + QLatin1Char('/'), QStringLiteral("missing.exe"), QStringLiteral("not found")},
        {helper.dir() + QLatin1Char('/'), QStringLiteral("notes.exe"), QStringLiteral("permission denied")},
        {helper.dir() + QLatin1Char('/'), QString(), QStringLiteral("it is a directory")},
        {QString(), QString(), QStringLiteral("there is nothing to run")},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        window->CurrentDir = c.dir;
        window->CurrentFileName = c.name;
        window->LaunchProgram();
        // The dialog names the path alone, while the status line begins with a blank and adds the
        // reason.
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Cannot launch ") + c.dir + c.name});
        EXPECT_EQ(window->Sl1->Caption(), QStringLiteral(" Cannot launch ") + c.dir + c.name + QStringLiteral(": ") + c.reason);
        EXPECT_EQ(dialogs.last().caption, QStringLiteral("Information"));
        EXPECT_FALSE(window->launchprog->Running());
    }
}

TEST_F(RunProgramsTest, LaunchExeSwitchMarksOneItem)
{
    // An ordinary checkable action would lose its mark when triggered a second time. Here the
    // chosen item keeps it, and LaunchExe follows as 1 or 0.
    const struct {
        QAction* chosen;
        bool on1, off1;
        int launchExe;
    } steps[] = {
        {window->On1, true, false, 1},
        {window->On1, true, false, 1},   // the marked item again changes nothing
        {window->Off1, false, true, 0},
        {window->Off1, false, true, 0},
        {window->On1, true, false, 1},
    };
    EXPECT_FALSE(window->On1->isChecked());
    EXPECT_TRUE(window->Off1->isChecked());
    int n = 0;
    for (const auto& s : steps) {
        s.chosen->trigger();
        ++n;
        EXPECT_EQ(window->On1->isChecked(), s.on1) << "step " << n;
        EXPECT_EQ(window->Off1->isChecked(), s.off1) << "step " << n;
        EXPECT_EQ(window->LaunchExe, s.launchExe) << "step " << n;
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(RunProgramsTest, TypedCommandLineRunsAndTheBoxIsEmptiedAfterwards)
{
    const QString words = helper.file(QStringLiteral("words"));
    // Three words are expected to arrive. The double quotes hold "two words" together, and the
    // single quotes also keep $HOME from being replaced. The helper writes them to the file that
    // is read at the end.
    const QString typedArgs = helper.argsLine(words, QStringLiteral("\"two words\" 'single $HOME' plain"));
    const struct {
        QString typed;
        QString message;
        bool lasts;   // runs long enough to be seen running
        QString status;   // afterwards
    } cases[] = {
        {helper.sleepLine(200), QStringLiteral("Program has been terminated"), true, QStringLiteral(" Ended: ") + helper.sleepLine(200)},
        {typedArgs, QStringLiteral("Program has been terminated"), false, QStringLiteral(" Ended: ") + typedArgs},
        {QString(), QStringLiteral("Cannot run "), false, QStringLiteral(" Cannot run : there is nothing to run")},
        {QStringLiteral("no-such-program-anywhere --x"), QStringLiteral("Cannot run no-such-program-anywhere --x"), false,
         QStringLiteral(" Cannot run no-such-program-anywhere --x: not found")},
        {platform::quoteWord(helper.path()) + QStringLiteral(" 'open"),
         QStringLiteral("Cannot run ") + platform::quoteWord(helper.path()) + QStringLiteral(" 'open"), false,
         QStringLiteral(" Cannot run ") + platform::quoteWord(helper.path()) + QStringLiteral(" 'open: a quote is left open")},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        QStringList textsDuringWait;
        QStringList statusDuringWait;
        QTimer peek;
        // RunProgDblClick returns only after the program has ended, so the box and the status line
        // are sampled from a timer. A 200 ms run leaves room for about three samples 50 ms apart.
        QObject::connect(&peek, &QTimer::timeout, [&] {
            textsDuringWait << window->RunProg->text();
            statusDuringWait << window->Sl1->Caption();
        });
        peek.start(50);
        window->RunProg->setText(c.typed);
        window->RunProgDblClick();
        peek.stop();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.typed;
        EXPECT_EQ(window->Sl1->Caption(), c.status);
        if (c.lasts) {
            ASSERT_FALSE(statusDuringWait.isEmpty());
            // The last sample is used because it lies closest to the program's end.
            EXPECT_EQ(statusDuringWait.last(), QStringLiteral(" Waiting for %1 and what it started; close to stop waiting").arg(c.typed));
        }
        EXPECT_EQ(dialogs.last().caption, QStringLiteral("Information"));
        // The box is emptied after a line that could not be run, too.
        EXPECT_EQ(window->RunProg->text(), QString()) << c.typed;
        if (c.lasts) {
            ASSERT_FALSE(textsDuringWait.isEmpty());
            EXPECT_EQ(textsDuringWait.last(), c.typed) << "the box keeps the line until the program has ended";
        }
    }
    EXPECT_EQ(HelperCopy::writtenWords(words),
              (QStringList{QStringLiteral("two words"), QStringLiteral("single $HOME"), QStringLiteral("plain")}));
}

TEST_F(RunProgramsTest, LongCommandLinesRunWholeOrAreRefusedWithTheReason)
{
    // Past the edit control's usual limit of 32767 characters, a pasted line is kept whole and
    // run whole; one longer than the system takes is refused.
    const QString words = helper.file(QStringLiteral("long-words"));
    // 40000 characters are more than 32767, so a field with the usual limit would cut this word.
    const QString longWord(40000, QLatin1Char('w'));
    // Inserted as a paste is: within the edit control's length limit.
    auto* field = qobject_cast<QLineEdit*>(window->RunProg->widget());
    ASSERT_NE(field, nullptr);
    field->clear();
    field->insert(helper.argsLine(words, longWord));
    window->RunProgDblClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Program has been terminated")});
    EXPECT_EQ(HelperCopy::writtenWords(words), QStringList{longWord});

    dialogs.clear();
    const long argMax = ::sysconf(_SC_ARG_MAX);
    // sysconf gives -1 when there is no fixed limit, and the loop below needs a real one.
    ASSERT_GT(argMax, 0);
    QString tooLong = platform::quoteWord(helper.path());
    // Each round adds 100001 characters, so with a limit of 2097152 about 21 rounds are needed.
    // The text is split into words because Linux also limits a single argument, to 131072 bytes;
    // it is the total that has to be too long here.
    while (tooLong.size() <= argMax)
        tooLong += QLatin1Char(' ') + QString(100000, QLatin1Char('x'));
    field->clear();
    field->insert(tooLong);
    // A cut line might fit within the limit and run after all, so its full length is checked
    // before the start.
    ASSERT_EQ(window->RunProg->text().size(), tooLong.size()) << "not cut";
    window->RunProgDblClick();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts().front(), QStringLiteral("Cannot run ") + tooLong);
    EXPECT_TRUE(window->Sl1->Caption().endsWith(QStringLiteral(": the command line is longer than the system takes")))
        << window->Sl1->Caption().right(100);
    EXPECT_FALSE(window->launchprog->Running());
}

TEST_F(RunProgramsTest, DoubleClickOnTheRunBoxStartsItsLine)
{
    window->RunProg->setText(helper.sleepLine(150));
    during.start(20);
    const QPoint at = window->RunProg->widget()->rect().center();
    sendMouse(window->RunProg->widget(), QEvent::MouseButtonPress, at);
    sendMouse(window->RunProg->widget(), QEvent::MouseButtonRelease, at);
    // The program starts on this event, and the call returns after it has ended; the last release
    // follows then.
    sendMouse(window->RunProg->widget(), QEvent::MouseButtonDblClick, at);
    sendMouse(window->RunProg->widget(), QEvent::MouseButtonRelease, at);
    during.stop();
    EXPECT_TRUE(disabledSeen);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Program has been terminated")});
    EXPECT_EQ(window->RunProg->text(), QString());
}

TEST_F(RunProgramsTest, EnterInTheRunBoxStartsItsLineAsADoubleClickDoes)
{
    window->RunProg->setText(helper.sleepLine(150));
    during.start(20);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Returns after the program has ended, as the event is handled within the call.
    QApplication::sendEvent(window->RunProg->widget(), &enter);
    during.stop();
    EXPECT_TRUE(disabledSeen);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Program has been terminated")});
    EXPECT_EQ(window->RunProg->text(), QString());
    // With a modifier Enter is no command.
    dialogs.clear();
    window->RunProg->setText(QStringLiteral("kept"));
    QKeyEvent shiftEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    QApplication::sendEvent(window->RunProg->widget(), &shiftEnter);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(window->RunProg->text(), QStringLiteral("kept"));
}

TEST_F(RunProgramsTest, TheWindowWaitsForItsOwnRunNotForAnotherRunOfTheSameProgram)
{
    // Typed as the user types `sleep 1` while another `sleep` runs elsewhere for long.
    const EnvSetting path("PATH", QFile::encodeName(helper.dir()));
    // Runs for 60 s, far longer than the test, so a wait that went by program name would not end
    // in time.
    platform::ProgramInstance other = platform::ProgramInstance::start(helper.sleepLine(60000));
    ASSERT_TRUE(other.started());
    qint64 releasedAt = -1;
    QElapsedTimer clock;
    // Replaces the window's own handler to note the time, so it has to call launchprogAfterExec
    // itself; otherwise the message checked below would not appear.
    window->launchprog->OnAfterExec = [&](QObject*) {
        releasedAt = clock.elapsed();
        window->launchprogAfterExec();
    };
    window->RunProg->setText(QStringLiteral("ProgHelper sleep 1000"));
    during.start(20);
    clock.start();
    window->RunProgDblClick();
    during.stop();
    EXPECT_TRUE(disabledSeen);
    // At least the 1000 ms the helper sleeps; the upper bound leaves 600 ms for starting it and
    // noticing its end.
    EXPECT_GE(releasedAt, 1000);
    EXPECT_LT(releasedAt, 1600) << "released within the poll period of the program's end";
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Program has been terminated")});
    EXPECT_TRUE(window->isEnabled());
    // The other run is still going, so the window was released by the end of its own program.
    EXPECT_TRUE(other.childRunning());
}

TEST_F(RunProgramsTest, MenusThatWereDisabledStayDisabledAfterAProgramEnded)
{
    window->CurrentDir = placeHelper(QStringLiteral("exe"), QStringLiteral("prog.exe"));
    window->CurrentFileName = QStringLiteral("prog.exe");
    // These are disabled from start-up on. The window is disabled during a run and enabled
    // afterwards, and that must not enable them as well.
    const QList<QAction*> never = {window->Html1->menuAction(), window->Images1->menuAction(), window->Move1,
                                   window->Rename1};
    // Both ways of starting a program are tried, as each has to leave the menus as they were.
    const std::function<void()> starts[] = {
        [&] { window->LaunchProgram(); },
        [&] {
            window->RunProg->setText(helper.sleepLine(50));
            window->RunProgDblClick();
        },
    };
    for (const auto& start : starts) {
        dialogs.clear();
        start();
        // Shows that a program really ran; after a failed start the menu checks would prove
        // nothing.
        ASSERT_EQ(dialogs.texts(), QStringList{QStringLiteral("Program has been terminated")});
        for (QAction* action : never)
            EXPECT_FALSE(action->isEnabled()) << action->text();
        EXPECT_TRUE(window->Files1->menuAction()->isEnabled()) << "the enabled menus stay enabled";
        EXPECT_TRUE(window->Options1->menuAction()->isEnabled());
    }
}
