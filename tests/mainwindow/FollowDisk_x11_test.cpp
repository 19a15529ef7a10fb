// The real window's file list follows what other programs do in the listed directory.
#include "mainwindow/DirectoryWatch.h"
#include "ShownWindow.h"
#include "mainwindow/Quorvel.h"

#include "platform/ui/FileListBox.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"
#include "support/ScriptedDialogs.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

class FollowDisk : public ShownWindowTest {
protected:
    void writeFiles() override
    {
        ShownWindowTest::writeFiles();
        dir.write("m.txt", "mike");
    }
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // Reads fire OnChange with nothing selected; a selection put back fires it again.
        const TNotifyEvent wired = window->flb1->OnChange;
        window->flb1->OnChange = [this, wired](QObject* sender) {
            if (window->flb1->ItemIndex() < 0)
                ++reads;
            wired(sender);
        };
        // A click on m.txt, as a user would: it is selected and the list has the focus.
        QApplication::setActiveWindow(window.get());
        clickOn(QStringLiteral("m.txt"));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == window->flb1; }));
        reads = 0;
    }
    // Runs a shell command in the scratch directory, as another program.
    void run(const QString& command)
    {
        QProcess shell;
        shell.setWorkingDirectory(dir.qpath(""));
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(shell.waitForFinished(30000)) << command;
        ASSERT_EQ(shell.exitCode(), 0) << command;
    }
    void expectSelectionAndFocusKept()
    {
        EXPECT_EQ(window->flb1->ItemIndex(), rowOf(QStringLiteral("m.txt")));
        EXPECT_EQ(window->edit1->text(), QStringLiteral("m.txt"));
        EXPECT_EQ(window->flb1->currentIndex().row(), rowOf(QStringLiteral("m.txt")));
        EXPECT_EQ(QApplication::focusWidget(), window->flb1);
    }

    int reads = 0;
};

} // namespace

TEST_F(FollowDisk, FilesMadeRenamedAndRemovedByAnotherProgramShow)
{
    struct Step { const char* command; QStringList listed; };
    const Step steps[] = {
        {"echo new > b.txt", {"a.txt", "b.txt", "m.txt"}},
        {"mv b.txt z.txt", {"a.txt", "m.txt", "z.txt"}},
        {"rm a.txt", {"m.txt", "z.txt"}},
    };
    for (const Step& step : steps) {
        run(QString::fromLatin1(step.command));
        const auto listed = [&] {
            QStringList names;
            for (int row = 0; row < window->flb1->Count(); ++row)
                names << window->flb1->Item(row);
            return names;
        };
        EXPECT_TRUE(waitUntil([&] { return listed() == step.listed; }, 5000)) << step.command << ": " << listed();
        expectSelectionAndFocusKept();
    }
}

TEST_F(FollowDisk, ABurstOfTenThousandFilesIsReadAtMostTwice)
{
    QElapsedTimer sinceBurst;
    run(QStringLiteral("i=0; while [ $i -lt 10000 ]; do : > f$i.dat; i=$((i+1)); done"));
    sinceBurst.start();
    ASSERT_TRUE(waitUntil([&] { return window->flb1->Count() == 10002; }, 10000)) << window->flb1->Count();
    const qint64 shownAfter = sinceBurst.elapsed();
    // Any read still to come would come within the gathering's longest wait.
    QTest::qWait(DirectoryWatch::maxWaitMs + DirectoryWatch::quietMs);
    EXPECT_LE(reads, 2);
    EXPECT_GE(reads, 1);
    expectSelectionAndFocusKept();
    RecordProperty("shown_ms_after_burst", static_cast<int>(shownAfter));
    std::printf("shown %lld ms after the burst ended, %d reads\n", static_cast<long long>(shownAfter), reads);
}
