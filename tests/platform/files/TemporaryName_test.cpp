/*
 * Checks the shape of generated names, a dot, the hint, a dot, 16 hexadecimal digits and ".part",
 * and that a thousand of them do not repeat.
 */
#include "platform/files/TemporaryName.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

TEST(TemporaryFileName, HiddenWithTheHintAndARandomPart)
{
    struct Case { std::string hint; std::string start; };
    const Case cases[] = {
        {"t", ".t."},
        {"", ".."},
        {"report.txt.earlier", ".report.txt.earlier."},
        {std::string(300, 'x'), "." + std::string(200, 'x') + "."},   // cut: the name fits in 255 bytes
    };
    const std::regex random("[0-9a-f]{16}\\.part");
    for (const Case& c : cases) {
        const std::string name = platform::temporaryFileName(c.hint);
        // Asserted, because substr below throws when the name is shorter than the expected start.
        ASSERT_EQ(name.compare(0, c.start.size(), c.start), 0) << name;
        EXPECT_TRUE(std::regex_match(name.substr(c.start.size()), random)) << name;
        // The longest case is 1 + 200 + 1 + 16 + 5 = 223 bytes.
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(TemporaryFileName, NamesDiffer)
{
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.insert(platform::temporaryFileName("t"));
    EXPECT_EQ(names.size(), 1000u);
}
