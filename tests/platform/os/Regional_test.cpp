/*
 * Checks how the layout numbers of a C locale turn into currency pattern numbers, and how the
 * regional settings are read, replaced and restored. Tables of layouts drive the two pattern
 * functions. The other tests touch state of the whole process, the C locale and the settings in
 * force, so each puts it back before it ends.
 */
#include "platform/os/Regional.h"
#include "support/QtPrint.h"

#include <climits>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

using platform::RegionalSettings;

TEST(Regional, LocaleLayoutsGiveCurrencyPatterns)
{
    struct Positive {
        int precedes, space, pattern;
    };
    // CHAR_MAX is how the C library marks a value the locale does not give; with both unset the
    // result is pattern 0.
    const Positive positive[] = {
        {1, 0, 0}, {0, 0, 1}, {1, 1, 2}, {0, 1, 3},
        {1, 2, 0}, {0, 2, 1},                  // space only between sign and symbol
        {CHAR_MAX, CHAR_MAX, 0}, {1, CHAR_MAX, 0},
    };
    for (const Positive& c : positive)
        EXPECT_EQ(platform::positiveCurrencyPattern(c.precedes, c.space), c.pattern)
            << c.precedes << ' ' << c.space;

    struct Negative {
        int precedes, space, sign, pattern;
    };
    // Sign positions can share a pattern: with the symbol last, 2 (after everything) and 4 (after
    // the symbol) both end in the sign, hence 7 twice.
    const Negative negative[] = {
        {1, 0, 0, 0}, {1, 0, 1, 1}, {1, 0, 4, 2}, {1, 0, 2, 3}, {0, 0, 0, 4}, {0, 0, 1, 5},
        {0, 0, 3, 6}, {0, 0, 2, 7}, {0, 1, 1, 8}, {1, 1, 1, 9}, {0, 1, 2, 10},
        {1, 0, 3, 1}, {0, 0, 4, 7}, {1, 1, 3, 9}, {0, 1, 4, 10},
        {1, 1, 0, 0}, {0, 1, 0, 4}, {1, 1, 2, 3}, {1, 1, 4, 2}, {0, 1, 3, 6},
        {CHAR_MAX, CHAR_MAX, CHAR_MAX, 0}, {1, 0, CHAR_MAX, 0},
    };
    for (const Negative& c : negative)
        EXPECT_EQ(platform::negativeCurrencyPattern(c.precedes, c.space, c.sign), c.pattern)
            << c.precedes << ' ' << c.space << ' ' << c.sign;
}

TEST(Regional, CLocaleHasTheDefaults)
{
    // Copied into a string because a later setlocale call may overwrite the text it points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const RegionalSettings settings = platform::localeRegionalSettings();
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(settings.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(settings.thousandSeparator, QLatin1Char(','));
    EXPECT_EQ(settings.currencySymbol, QStringLiteral("$"));
    EXPECT_EQ(settings.positiveCurrencyFormat, 0);
    EXPECT_EQ(settings.negativeCurrencyFormat, 0);
}

TEST(Regional, SettingsInForceCanBeReplacedAndRestored)
{
    RegionalSettings other;
    other.decimalSeparator = QLatin1Char(',');
    other.thousandSeparator = QLatin1Char('.');
    other.currencySymbol = QStringLiteral("kr");
    other.negativeCurrencyFormat = 8;
    platform::setRegionalSettings(other);
    EXPECT_EQ(platform::regionalSettings(), other);
    // An empty optional drops the replacement, so the settings come from the locale again.
    platform::setRegionalSettings(std::nullopt);
    EXPECT_EQ(platform::regionalSettings(), platform::localeRegionalSettings());
}
