// The start-up picture is decoded without starting a decoder process, to the same pixels the
// decoder gives; a decoder process that overruns its limits is stopped.
#include "platform/pictures/DecoderProcess.h"
#include "platform/pictures/DecoderProtocol.h"
#include "platform/pictures/PictureLib.h"

#include "support/PictureFixtures.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

using fixtures::argbAt;
using fixtures::samePixels;

namespace {

TEST(StartUpPicture, DecodesGifWithoutTheDecoderProcessToItsPixels)
{
    // The tools and the loader are given bare file names, so the work directory has to last until
    // the end of the test.
    TempWorkDir work;
    ASSERT_TRUE(work.isValid());
    QImage transparent = fixtures::knownPixels(true);
    transparent.setPixel(2, 0, fixtures::knownPixels().pixel(2, 0)); // GIF's is on or off
    fixtures::writePng(fixtures::knownPixels(), work.filePath("opaque.png"));
    fixtures::writePng(transparent, work.filePath("transparent.png"));
    fixtures::writePng(fixtures::knownPixels().scaled(3, 2), work.filePath("small.png"));
    struct Case {
        const char* file;
        const char* tool;
        QStringList arguments;
    };
    const Case cases[] = {
        {"logo.gif", "gm", {"convert", "-size", "320x200", "gradient:yellow-blue", "logo.gif"}},
        {"opaque.gif", "convert", {"opaque.png", "opaque.gif"}},
        {"transparent.gif", "convert", {"transparent.png", "transparent.gif"}},
        {"animation.gif", "convert", {"transparent.png", "small.png", "animation.gif"}},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(fixtures::runTool(c.tool, c.arguments)) << c.file;
    // The answer holds for the whole process, and the other tests here start decoders, so this
    // test has to run before them when they share a process.
    ASSERT_FALSE(platform::decoderProcessStarted());

    // All pictures are first loaded with 0, the start-up way, and kept. Loading with 1 starts the
    // decoder, so the comparison has to wait until the flag has been checked.
    QList<QImage> startUp;
    for (const Case& c : cases) {
        startUp << NViewLibLoad(QString::fromLatin1(c.file), 0);
        EXPECT_FALSE(startUp.last().isNull()) << c.file;
    }
    EXPECT_FALSE(platform::decoderProcessStarted()) << "a start-up picture started the decoders";
    // Index 2 is transparent.gif in the table above; the two must stay in step.
    EXPECT_TRUE(startUp[2].hasAlphaChannel());
    EXPECT_EQ(qAlpha(argbAt(startUp[2], 1, 0)), 0);

    for (qsizetype i = 0; i < startUp.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_TRUE(samePixels(startUp[i], NViewLibLoad(QString::fromLatin1(cases[i].file), 1)));
    }
    EXPECT_TRUE(platform::decoderProcessStarted());

    // A first frame smaller than its screen: the library puts it on a transparent screen, the
    // Qt's reader on the background colour.
    ASSERT_TRUE(fixtures::runTool("convert", {"opaque.png", "-repage", "10x8+2+1", "offset.gif"}));
    const QImage offset = NViewLibLoad(QStringLiteral("offset.gif"), 0);
    // The frame begins at column 2, row 1 of a 10 x 8 screen, so it does not cover (0, 0).
    EXPECT_EQ(qAlpha(argbAt(offset, 0, 0)), 0);
    EXPECT_TRUE(samePixels(offset, NViewLibLoad(QStringLiteral("offset.gif"), 1)));
}

} // namespace

namespace {

// Restores the usual limits and decoder program after each test.
class DecoderLimits : public ::testing::Test {
protected:
    // The settings belong to the process and not to the fixture, so any left over would reach the
    // next test. This also runs when an ASSERT ends a test early, which a reset at the end of the
    // test body would miss.
    void TearDown() override
    {
        platform::setDecoderLimits({});
        platform::setDecoderSpins(false);
        platform::setDecoderTries({});
        platform::setDecoderProgram({});
    }

    // Decodes a small picture with the library and says how it ended and how long it took.
    static std::pair<QString, qint64> decodeOnce()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        // Started after the picture is encoded, so only the decoding is timed, whether it succeeds
        // or throws.
        QElapsedTimer clock;
        clock.start();
        try {
            const QImage decoded = platform::decodeWithPictureLibrary(bytes, "BMP");
            return {decoded.size() == QSize(4, 4) ? QStringLiteral("decoded") : QStringLiteral("wrong"),
                    clock.elapsed()};
        } catch (const platform::Error& e) {
            return {e.message(), clock.elapsed()};
        }
    }
};

TEST_F(DecoderLimits, ADecoderThatSpinsIsStoppedAtItsLimit)
{
    ASSERT_EQ(decodeOnce().first, "decoded");
    platform::setDecoderSpins(true);
    struct Case {
        const char* label;
        platform::DecoderLimits limits;
        const char* reason;
        qint64 atMost;
    };
    // The limits are wall clock in milliseconds, CPU time in seconds and address space in bytes. A
    // spinning decoder reaches 1.5 s on the clock long before 60 s of CPU time, and in the second
    // case 1 s of CPU time long before 30 s on the clock. The shift is done in 64 bits because 3
    // << 30 does not fit an int.
    const Case cases[] = {
        {"wall clock first", {1500, 60, qint64{3} << 30}, "took longer than 1.5 s", 4000},
        {"CPU time first", {30000, 1, qint64{3} << 30}, "used up its time", 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::setDecoderLimits(c.limits);
        const auto [outcome, milliseconds] = decodeOnce();
        EXPECT_TRUE(outcome.contains(c.reason)) << outcome.toStdString();
        // Both limits are a second or more, so an end much sooner would mean that the decoder
        // failed for another reason than its limit.
        EXPECT_GE(milliseconds, 900);
        EXPECT_LT(milliseconds, c.atMost);
    }
    platform::setDecoderSpins(false);
    platform::setDecoderLimits({});
    EXPECT_EQ(decodeOnce().first, "decoded") << "the next picture is decoded again";
}

// Stand-ins for a decoder that goes wrong: each ends in its own way and the picture is refused
// with the reason.
TEST_F(DecoderLimits, ADecoderThatCrashesOrAnswersNonsenseIsRefused)
{
    TempWorkDir work;
    ASSERT_TRUE(work.isValid());
    struct Case {
        const char* label;
        const char* script;
        const char* reason;
    };
    // In the first script $$ is the shell's own process number, so it kills itself. The last one
    // writes four bytes to descriptor 5 and exits with 0: an answer that is too short is reported
    // like none at all.
    const Case cases[] = {
        {"crash", "kill -SEGV $$", "the decoder crashed (Segmentation fault)"},
        {"exit without an answer", "exit 7", "the decoder failed (exit code 7)"},
        {"no answer", "exit 0", "the decoder gave no answer"},
        {"a short answer", "printf 'CEDQ' >&5", "the decoder gave no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString program = work.filePath(QStringLiteral("decoder.sh"));
        QFile::remove(program);
        fixtures::writeBytes(program, QByteArray("#!/bin/sh\n") + c.script + "\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        platform::setDecoderProgram(program);
        EXPECT_EQ(decodeOnce().first, c.reason);
    }
    platform::setDecoderProgram({});
    EXPECT_EQ(decodeOnce().first, "decoded");
}

TEST_F(DecoderLimits, APictureBeyondTheAddressSpaceIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a huge range of addresses for itself, which such a limit would not
    // allow. The test for __has_feature is nested because a compiler without it could not parse
    // the call, even behind a defined check in the same condition.
    GTEST_SKIP() << "the address space is not limited under the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address space is not limited under the address sanitizer";
#endif
#endif
    TempWorkDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(fixtures::runTool("gm", {"convert", "-size", "6000x6000", "xc:red", "big.tga"}));
    QFile file(QStringLiteral("big.tga"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 64 MB of address space, against 36 million pixels that need 108 million bytes even at three
    // bytes each. The time limits are wide, so that memory is what runs out.
    platform::setDecoderLimits({20000, 15, qint64{64} << 20});
    try {
        const QImage image = platform::decodeWithPictureLibrary(bytes, "TGA");
        ADD_FAILURE() << "decoded " << image.width() << "x" << image.height() << " in 64 MB";
    } catch (const platform::Error& e) {
        // Any platform::Error will do here, since the wording depends on where the memory runs
        // out.
        SUCCEED() << e.message().toStdString();
    }
    platform::setDecoderLimits({});
    // The same bytes decode under the usual limits, which shows that the limit and not the file
    // caused the refusal.
    EXPECT_EQ(platform::decodeWithPictureLibrary(bytes, "TGA").size(), QSize(6000, 6000));
}

} // namespace

namespace {

QByteArray bmpBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Turns either outcome into text: the size after the word decoded, or the error's message. Callers
// tell success by how the text begins.
QString decoderAnswer(const char* decoder, const QByteArray& bytes)
{
    try {
        const QImage image = platform::decodeInProcess(decoder, bytes.constData(), bytes.size());
        return QStringLiteral("decoded %1 x %2").arg(image.width()).arg(image.height());
    } catch (const platform::Error& e) {
        return e.message();
    }
}

// The confined decoder, for each kind of decoder, asked to do what it must not.
TEST_F(DecoderLimits, AConfinedDecoderCannotOpenConnectOrStartAnything)
{
    const QByteArray metafile = fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96);
    const std::pair<const char*, QByteArray> decoders[] = {
        {"BMP", bmpBytes()},
        {platform::decoderprotocol::kMetafile, metafile},
    };
    for (const auto& [decoder, bytes] : decoders) {
        // Decoded once with nothing forbidden tried, so that a refusal below is due to the attempt
        // and not to a picture that fails anyway.
        ASSERT_TRUE(decoderAnswer(decoder, bytes).startsWith(QLatin1String("decoded"))) << decoder;
        for (const char* forbidden : {"open", "socket", "exec", "fork"}) {
            SCOPED_TRACE(std::string(decoder) + " " + forbidden);
            platform::setDecoderTries(QString::fromLatin1(forbidden));
            // The text is the system's for EPERM: the call fails with an error, and the decoder
            // lives on to report it.
            EXPECT_EQ(decoderAnswer(decoder, bytes),
                      QStringLiteral("%1: Operation not permitted").arg(QLatin1String(forbidden)));
        }
        // Cleared before the next kind of decoder, whose first decoding has to succeed and would
        // otherwise still try the last action.
        platform::setDecoderTries({});
    }
}

// The status of a decoder at work (spinning instead of decoding, once confined).
TEST_F(DecoderLimits, ADecoderAtWorkHasNoNewPrivilegesAndAFilter)
{
    // Both time limits are longer than the ten seconds of polling below, so they do not stop the
    // decoder while its status is being read.
    platform::setDecoderLimits({20000, 20, qint64{3} << 30});
    platform::setDecoderSpins(true);
    // May be the number of a decoder from an earlier test; only a different one belongs to the
    // decoder started below.
    const qint64 before = platform::lastDecoderProcessId();
    // The call does not return while the decoder spins, so it runs on a thread of its own and this
    // one is free to watch.
    auto decoding = std::async(std::launch::async, [] { return decoderAnswer("BMP", bmpBytes()); });
    QString status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The process exists before it is confined, so an early status may not show the filter yet; it
    // is read again until it does. Mode 2 in the Seccomp line means that a filter is in force.
    while (std::chrono::steady_clock::now() < deadline && !status.contains(QLatin1String("Seccomp:\t2"))) {
        const qint64 pid = platform::lastDecoderProcessId();
        if (pid != before) {
            QFile file(QStringLiteral("/proc/%1/status").arg(pid));
            if (file.open(QIODevice::ReadOnly))
                status = QString::fromLatin1(file.readAll());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const qint64 pid = platform::lastDecoderProcessId();
    // Ends the spinning at once, so the get below need not wait for the time limit. Without the
    // check, the number of an earlier decoder could be signalled, which the system may have given
    // to another process since.
    if (pid != before)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    const QString ended = decoding.get();
    EXPECT_TRUE(status.contains(QLatin1String("Seccomp:\t2"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QLatin1String("NoNewPrivs:\t1"))) << status.toStdString();
    // The decoder was killed before it could answer, so the waiting call has to end with an
    // error's message.
    EXPECT_FALSE(ended.startsWith(QLatin1String("decoded"))) << ended.toStdString();
}

} // namespace
