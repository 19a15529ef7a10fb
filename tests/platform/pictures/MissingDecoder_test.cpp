// Without its decoder program the program still runs: pictures that need it are refused with
// the documented errors, and the start-up picture is decoded all the same.
#include "platform/pictures/DecoderProcess.h"
#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/IconMetafileReaders.h"

#include "support/PictureFixtures.h"
#include "support/QtPrint.h"
#include "support/TempWorkDir.h"

#include <QFile>
#include <gtest/gtest.h>


namespace {

// Fixture that points the decoder program at a path in a directory that is not created, so
// starting it fails with the system's "no such file" error.
class MissingDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.isValid());
        platform::setDecoderProgram(absent());
        fixtures::writePng(fixtures::knownPixels(), work_.filePath("opaque.png"));
    }

    // The program path is kept outside the fixture; without this reset, later tests in the same
    // process would inherit a path into this test's directory.
    void TearDown() override { platform::setDecoderProgram({}); }

    QString absent() const { return work_.filePath("absent/quorvel-decoder"); }

    TempWorkDir work_;
};

TEST_F(MissingDecoder, RefusesWhatNeedsItAndNamesTheModule)
{
    for (const char* made : {"opaque.pcx", "opaque.gif"})
        ASSERT_TRUE(fixtures::runTool("convert", {"opaque.png", made})) << made;
    fixtures::writeBytes(work_.filePath("drawing.wmf"), fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96));
    // Path first, then the system's text for a file that does not exist; the three messages
    // checked below embed it unchanged.
    const QString reason = absent() + ": No such file or directory";

    // Loading a picture file reports the refusal as a null image, whereas the calls below throw an
    // error that names the program.
    EXPECT_TRUE(NViewLibLoad(QStringLiteral("opaque.pcx"), 1).isNull());
    EXPECT_TRUE(NViewLibLoad(QStringLiteral("opaque.gif"), 1).isNull());
    try {
        platform::decodeWithPictureLibrary(QByteArray("P"), "PCX");
        ADD_FAILURE() << "decoded without the decoder program";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), "The picture decoders cannot be started (" + reason + ")");
    }
    // One loop for both readers, as they must refuse the metafile with identical text.
    for (const auto read : {platform::readMetafile, platform::loadPictureFile}) {
        try {
            read(QStringLiteral("drawing.wmf"));
            ADD_FAILURE() << "drew a metafile without the decoder program";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), "Cannot read the metafile drawing.wmf: the picture decoders cannot be started ("
                          + reason + ")");
        }
    }
    EXPECT_FALSE(platform::decoderProcessStarted());
}

TEST_F(MissingDecoder, StillDecodesTheStartUpPicture)
{
    ASSERT_TRUE(fixtures::runTool("convert", {"opaque.png", "logo.gif"}));
    const QImage logo = NViewLibLoad(QStringLiteral("logo.gif"), 0);
    // Fatal on a wrong size, so that pixel (3, 2) is read only from a picture that has it.
    ASSERT_EQ(logo.size(), fixtures::knownPixels().size());
    EXPECT_EQ(fixtures::argbAt(logo, 3, 2), fixtures::knownPixels().pixel(3, 2));
}

// A decoder planted in the working directory is not started through a relative name.
TEST_F(MissingDecoder, StartsNothingThroughARelativeName)
{
    // The planted copy is the real decoder, so a relative name that was followed would find a
    // program to start.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BUILD_DIR "/quorvel-decoder"),
                            work_.filePath("quorvel-decoder")));
    // Replaces the absent path from SetUp within the same process; no child process is needed
    // here.
    platform::setDecoderProgram(QStringLiteral("./quorvel-decoder"));
    try {
        platform::decodeWithPictureLibrary(QByteArray("P"), "PCX");
        ADD_FAILURE() << "decoded through a relative name";
    } catch (const platform::Error& e) {
        // The exact text shows that the name was refused for being relative, and not because no
        // file was found.
        EXPECT_EQ(e.message(), "The picture decoders cannot be started (./quorvel-decoder: not an absolute path)");
    }
    EXPECT_FALSE(platform::decoderProcessStarted());
}

} // namespace
