// The file commands in the real window: the list is used with the mouse as a user would.
#include "ShownWindow.h"

#include "components/Nstatln.h"
#include "components/xFCopy.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Gauge.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrint.h"
#include "support/ScratchDir.h"
#include "support/ScriptedDialogs.h"
#include "support/Waiting.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace {

using FileCommandsWindow = ShownWindowTest;

} // namespace

// Starts a copy that fails partway in the shown window and checks that the error is told, the bar
// stops short of full and the old target is kept.
TEST_F(FileCommandsWindow, AFailedCopyShowsTheErrorBox)
{
    dir.write("big.bin", patternBytes(4 << 20));
    dir.write("target.bin", "earlier target");
    window->flb1->Update();
    clickOn(QStringLiteral("big.bin"));
    dialogs.answerSave(dir.qpath("target.bin"));
    qint64 highest = 0;
    const TNotifyEvent wired = window->xCopy->OnNotify;
    // The window's handler moves the bar first, then the highest position is noted; the handler is
    // put back after the copy because this wrapper refers to locals.
    window->xCopy->OnNotify = [&](QObject* sender) {
        wired(sender);
        highest = std::max(highest, window->Sl1->ProgressBar->Progress());
    };
    // 1 MiB of a 4 MiB source: the writes fail at about a quarter, so the bar can move to around
    // 250 of 1000. Set after both files are written, as big.bin is over the limit.
    FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.applied());
    window->Copy1->trigger();
    limit.lift();
    window->xCopy->OnNotify = wired;

    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("Cannot copy big.bin to %1: File too large.").arg(dir.qpath("target.bin")));
    EXPECT_GT(highest, 0) << "the bar moved";
    EXPECT_LT(highest, 1000) << "and never read full";
    EXPECT_TRUE(window->Sl1->ProgressPanel->isHidden());
    EXPECT_EQ(dir.read("target.bin"), "earlier target");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.txt", "big.bin", "target.bin"}));
}
