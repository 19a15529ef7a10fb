// Without its decoder module the program still runs: pictures that need the module are refused
// with the documented errors, and the start-up picture is decoded all the same.
#include "platform/pictures/DecoderModule.h"
#include "platform/core/Error.h"
#include "platform/pictures/PictureLib.h"
#include "platform/pictures/IconMetafileReaders.h"

#include "support/PictureFixtures.h"
#include "support/QtPrint.h"
#include "support/TempWorkDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Fixture for a process whose decoder module is absent. The tests use bare file names, so they
// rely on the work directory being the current one; opaque.png is the source for their
// conversions.
class MissingDecoderModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.isValid());
        // Set before a test asks for any picture: the module is looked for once per process, so a
        // path given after that search comes too late.
        platform::setDecoderModulePath(absent());
        fixtures::writePng(fixtures::knownPixels(), work_.filePath("opaque.png"));
    }

    QString absent() const { return work_.filePath("absent/libquorvel_decoders.so"); }

    TempWorkDir work_;
};

TEST_F(MissingDecoderModule, RefusesWhatNeedsItAndNamesTheModule)
{
    for (const char* made : {"opaque.pcx", "opaque.gif"})
        ASSERT_TRUE(fixtures::runTool("convert", {"opaque.png", made})) << made;
    fixtures::writeBytes(work_.filePath("drawing.wmf"), fixtures::sampleDrawing().placeable(0, 0, 200, 100, 96));
    // The dynamic loader's wording on Linux, path first, which the messages below must carry word
    // for word.
    const QString reason = absent() + ": cannot open shared object file: No such file or directory";

    EXPECT_TRUE(NViewLibLoad(QStringLiteral("opaque.pcx"), 1).isNull());
    EXPECT_TRUE(NViewLibLoad(QStringLiteral("opaque.gif"), 1).isNull());
    try {
        // One byte is no PCX picture, yet the expected error is about loading, so the module has
        // to be looked for before the data is judged.
        platform::decodeWithPictureLibrary(QByteArray("P"), "PCX");
        ADD_FAILURE() << "decoded without the module";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), "The picture decoders cannot be loaded (" + reason + ")");
    }
    for (const auto read : {platform::readMetafile, platform::loadPictureFile}) {
        try {
            read(QStringLiteral("drawing.wmf"));
            ADD_FAILURE() << "drew a metafile without the module";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), "Cannot read the metafile drawing.wmf: the picture decoders cannot be loaded ("
                          + reason + ")");
        }
    }
    EXPECT_FALSE(platform::decoderModuleLoaded());
}

TEST_F(MissingDecoderModule, StillDecodesTheStartUpPicture)
{
    ASSERT_TRUE(fixtures::runTool("convert", {"opaque.png", "logo.gif"}));
    // The same format is refused as opaque.gif above; this call differs in the file name and in
    // passing 0 instead of 1.
    const QImage logo = NViewLibLoad(QStringLiteral("logo.gif"), 0);
    ASSERT_EQ(logo.size(), fixtures::knownPixels().size());
    EXPECT_EQ(fixtures::argbAt(logo, 3, 2), fixtures::knownPixels().pixel(3, 2));
}

// A module planted in the working directory is not loaded through a relative name. Checked in a
// fresh process of its own, as the module is looked for once per process.
TEST_F(MissingDecoderModule, LoadsNothingThroughARelativeName)
{
    // A real module is planted, so following the relative name would load it and the child would
    // exit with 1.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_BUILD_DIR "/libquorvel_decoders.so"),
                            work_.filePath("libquorvel_decoders.so")));
    // The threadsafe style starts the test program anew for the child, which repeats SetUp and the
    // copy above instead of inheriting a search already done.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::setDecoderModulePath(QStringLiteral("./libquorvel_decoders.so"));
            try {
                platform::decodeWithPictureLibrary(QByteArray("P"), "PCX");
            } catch (const platform::Error& e) {
                // The pattern below is matched against standard error. std::exit does not destroy
                // the fixture, hence the explicit removal of the directory before it.
                std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            }
            const int status = platform::decoderModuleLoaded() ? 1 : 0;
            work_.remove();
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), "\\./libquorvel_decoders\\.so: not an absolute path");
}

} // namespace
