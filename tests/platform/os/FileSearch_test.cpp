/*
 * Puts a table of filename masks and names to three entry points: a FileMask on the decoded text,
 * the same FileMask on the raw bytes, and MatchesMask. All three must give the tabled answer,
 * whether the row is about wildcards, case, leading dots, missing extensions or bytes that are no
 * valid text.
 */
#include "platform/core/FileNames.h"
#include "platform/os/FileSearch.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

TEST(FileMask, MatchesAsTheSixteenBitSystemDid)
{
    // '*' may take nothing, so *a*b* only asks for an a with a b somewhere after it: xxaYYbZ
    // passes, ba does not. '?' takes exactly one character, hence a?c refuses both ac and abbc.
    const struct { const char* mask; const char* name; bool matches; } cases[] = {
        {"*.txt", "A.TXT", true},          {"*.TXT", "notes.txt", true},
        {"*.txt", "a.txt.bak", false},     {"*.txt", "txt", false},
        {"a?c", "abc", true},              {"a?c", "ac", false},
        {"a?c", "abbc", false},            {"*a*b*", "xxaYYbZ", true},
        {"*a*b*", "ba", false},            {"*.t?t", "x.tat", true},
        {"a[1].txt", "a[1].txt", true},    {"a[1].txt", "a1.txt", false},  // '[' is no wildcard
        {"README.*", "README", true},      {"README.*", "readme.md", true},  // name.* takes no extension too
        {"*.txt", ".hidden.txt", false},   {".*", ".hidden", true},          // a leading dot is matched only by a dot
        {"*.*", "noext", true},            {"*", "", true},
        {"b*", "Beta.TXT", true},          {"b*", "alpha", false},
        {"*.txt", "caf\xC3\xA9.txt", true}, {"caf*", "CAF\xC3\xA9", true},   // other letters: the system's matching
        {"*.txt", "bad\xFF.txt", true},    {"*.ini", "bad\xFF.txt", false},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.name);
        const QString name = platform::decodeFileName(bytes);
        const platform::FileMask mask(QString::fromUtf8(c.mask));
        EXPECT_EQ(mask.matches(name), c.matches) << c.mask << " on " << c.name;
        EXPECT_EQ(mask.matchesBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                  c.matches)
            << c.mask << " on the bytes of " << c.name;
        EXPECT_EQ(platform::MatchesMask(name, QString::fromUtf8(c.mask)), c.matches) << c.mask << " on " << c.name;
    }
}
