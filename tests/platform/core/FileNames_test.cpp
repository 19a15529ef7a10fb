/*
 * Checks with one table that turning a file name's bytes into text and back loses nothing, even
 * when the bytes are not valid UTF-8. Each row is decoded once, and that text is then encoded
 * again, tested for undecodable bytes and turned into its visible form. Valid names must decode
 * exactly as UTF-8 does, while a bad byte shows as \xHH.
 */
#include "platform/core/FileNames.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

TEST(FileNames, EveryNameDecodesAndEncodesBackToItsBytes)
{
    const struct { QByteArray bytes; QString shown; bool undecodable; } cases[] = {
        {"plain.txt", "plain.txt", false},
        {"caf\xC3\xA9.txt", QString::fromUtf8("caf\xC3\xA9.txt"), false},
        {"\xF0\x9F\x98\x80 smile", QString::fromUtf8("\xF0\x9F\x98\x80 smile"), false},
        {"caf\xE9.txt", "caf\\xE9.txt", true},                 // Latin-1
        {"\xFF\xFE.txt", "\\xFF\\xFE.txt", true},
        {"\xC0\xAF", "\\xC0\\xAF", true},                      // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", true},             // an encoded surrogate
        {"abc\xE2\x82", "abc\\xE2\\x82", true},                // cut short at the end
        {"\xE2\x82" "x\xE2\x82\xAC", QString::fromUtf8("\\xE2\\x82x\xE2\x82\xAC"), true},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", true},    // beyond U+10FFFF
        {"", "", false},
    };
    for (const auto& c : cases) {
        const QString name = platform::decodeFileName(c.bytes);
        // The visible form labels a failure, since the raw bytes of some rows are not printable
        // text.
        EXPECT_EQ(platform::encodeFileName(name), c.bytes) << c.shown;
        EXPECT_EQ(platform::hasUndecodableBytes(name), c.undecodable) << c.shown;
        EXPECT_EQ(platform::visibleFileName(name), c.shown);
        if (!c.undecodable) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes)) << "valid text decodes as itself";
        }
    }
    // Two names that differ in an undecodable byte stay apart as text.
    EXPECT_NE(platform::decodeFileName("a\xE9"), platform::decodeFileName("a\xE8"));
}
