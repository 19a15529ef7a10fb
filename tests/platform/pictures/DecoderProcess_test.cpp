// The start-up picture is decoded without starting a decoder process, to the same pixels the
// decoder gives.
#include "platform/pictures/DecoderProcess.h"
#include "platform/pictures/PictureLib.h"

#include "support/PictureFixtures.h"
#include "support/TempWorkDir.h"

#include <QStringList>
#include <gtest/gtest.h>

using fixtures::argbAt;
using fixtures::samePixels;

namespace {

TEST(StartUpPicture, DecodesGifWithoutTheDecoderProcessToItsPixels)
{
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
    ASSERT_FALSE(platform::decoderProcessStarted());

    QList<QImage> startUp;
    for (const Case& c : cases) {
        startUp << NViewLibLoad(QString::fromLatin1(c.file), 0);
        EXPECT_FALSE(startUp.last().isNull()) << c.file;
    }
    EXPECT_FALSE(platform::decoderProcessStarted()) << "a start-up picture started the decoders";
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
    EXPECT_EQ(qAlpha(argbAt(offset, 0, 0)), 0);
    EXPECT_TRUE(samePixels(offset, NViewLibLoad(QStringLiteral("offset.gif"), 1)));
}

} // namespace
