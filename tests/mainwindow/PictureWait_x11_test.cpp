// While a picture decoder hangs, the real window goes on answering: its clock ticks and it
// repaints; the decoder is stopped at its time limit and the picture refused.
#include "mainwindow/Quorvel.h"

#include "components/Nstatln.h"
#include "platform/core/NotifyEvent.h"
#include "platform/pictures/DecoderProcess.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "platform/ui/Panel.h"
#include "support/PaintCounter.h"
#include "support/PictureFixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "support/Waiting.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts with its own picture files and an exposed main window, because a window that is
// not on the screen gets no paint events to count. The decoder settings are changed through free
// functions and so outlive the window, which is why TearDown has to put them back.
class PictureWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString png = dir.filePath("source.png");
        fixtures::writePng(fixtures::knownPixels(), png);
        ASSERT_TRUE(fixtures::runTool("convert", {png, dir.filePath("pic.pcx")}));
        fixtures::writeBytes(dir.filePath("pic.wmf"), fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96));
        // 690 bytes: a stretched bitmap whose header says its size is 0.
        fixtures::MetafileWriter zero;
        // The 690 bytes are 22 for the placeable header, 18 for the metafile header, 6 + 22 + 40 +
        // 576 for this record and 6 for the end record. The size field is the first of the 40 zero
        // bytes.
        zero.record(0x0F43, {0x0020, 0x00CC, 0, 16, 16, 0, 0, 100, 100, 0, 0},
                    QByteArray(40, '\0') + QByteArray(576, '\x55'));
        fixtures::writeBytes(dir.filePath("zero.wmf"), zero.placeable(0, 0, 100, 100, 96));
        window = std::make_unique<TQuorvel>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        platform::setDecoderSpins(false);
        platform::setDecoderLimits({});
        window.reset();
    }

    // Returns once the picture is there; handlerReturnedFirst tells whether the double click's
    // handler returned while it was still being decoded.
    void doubleClick(const QString& file, bool* handlerReturnedFirst = nullptr)
    {
        // The handler works on the list's selection, so the name is set and read back first. A
        // failed ASSERT leaves this helper, not the test that called it.
        window->flb1->setFileName(file);
        ASSERT_EQ(window->flb1->FileName(), file);
        fire(window->flb1->OnDblClick, window->flb1);
        // This has to be read before the wait below, which ends when loading is over.
        if (handlerReturnedFirst != nullptr)
            *handlerReturnedFirst = window->pictureLoading();
        ASSERT_TRUE(waitUntil([&] { return !window->pictureLoading(); }, 20000));
    }

    TempWorkDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TQuorvel> window;
};

TEST_F(PictureWait, TheClockTicksWhileADecoderHangsUntilItIsStopped)
{
    platform::setDecoderSpins(true);
    // The first limit is in milliseconds, the 3 s of the messages. The last is 3221225472, too
    // large for a 32-bit int, hence the qint64.
    platform::setDecoderLimits({3000, 60, qint64{3} << 30});
    PaintCounter counter;
    window->Sl1->installEventFilter(&counter);
    QTimer repaint;
    // At one request every 100 ms, a 3 s wait asks for about 30 repaints; the 10 expected below
    // leave room for a slow machine.
    QObject::connect(&repaint, &QTimer::timeout, window->Sl1, [&] { window->Sl1->update(); });
    repaint.start(100);
    for (const char* name : {"pic.pcx", "pic.wmf"}) {
        SCOPED_TRACE(name);
        int ticks = 0;
        // The lambda refers to this round's ticks, so the connection has to be cut before the
        // round ends.
        const auto tick = QObject::connect(window->Sl1->ClockTimer, &QTimer::timeout, [&] { ++ticks; });
        counter.paints = 0;
        dialogs.clear();
        const QString clockBefore = window->Sl1->ClockPanel->Caption();
        QElapsedTimer clock;
        clock.start();
        bool handlerReturnedFirst = false;
        doubleClick(dir.filePath(name), &handlerReturnedFirst);
        const qint64 waited = clock.elapsed();
        QObject::disconnect(tick);
        EXPECT_GE(waited, 2900);
        EXPECT_LT(waited, 6000) << "stopped at its limit";
        EXPECT_GE(ticks, 2) << "the clock ticked meanwhile";
        EXPECT_NE(window->Sl1->ClockPanel->Caption(), clockBefore);
        EXPECT_GE(counter.paints, 10) << "the window repainted meanwhile";
        EXPECT_TRUE(window->Image1->Picture().isNull());
        // The two formats report differently: the metafile's refusal comes in one dialog, the
        // other picture's on the status line without a dialog.
        if (QString(name).endsWith(".wmf")) {
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_TRUE(dialogs.last().text.contains("took longer than 3 s")) << dialogs.last().text.toStdString();
        } else {
            EXPECT_TRUE(handlerReturnedFirst) << "decoded in the window's own thread";
            EXPECT_TRUE(dialogs.shown().empty());
            EXPECT_EQ(window->Sl1->Caption().trimmed(), "Cannot show pic.pcx: the decoder took longer than 3 s");
        }
    }
}

TEST_F(PictureWait, ABitmapHeaderOfSizeZeroIsRefusedAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    doubleClick(dir.filePath("zero.wmf"));
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.last().text.contains("zero.wmf: a bitmap in it is damaged"))
        << dialogs.last().text.toStdString();
    // The window goes on answering.
    PaintCounter counter;
    // Installed after the refusal, so the count holds paints from then on and none from the
    // loading.
    window->Sl1->installEventFilter(&counter);
    window->Sl1->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
}

} // namespace
