/*
 * Checks number formatting by tables of a value, its format and the exact text expected. Masks,
 * general notation, currency and percentages have tests of their own, and the settings are handed
 * to each call. Masks and percentages run under two sets of settings with opposite separators, so
 * a separator fixed in the code would show. Tests that need other currency patterns change a local
 * copy, as the plain settings are constant.
 */
#include "components/FormatFloat.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>
#include <limits>

using platform::RegionalSettings;

namespace {

// The C locale's settings, and a locale with the separators the other way round.
const RegionalSettings plain;
// Fields not set here, such as the currency patterns, keep their defaults; a test that needs
// others sets them on its copy.
RegionalSettings swapped()
{
    RegionalSettings s;
    s.decimalSeparator = QLatin1Char(',');
    s.thousandSeparator = QLatin1Char('.');
    s.currencySymbol = QStringLiteral("EUR");
    return s;
}

struct MaskCase {
    // Up to three sections split by ';' serve positive, negative and zero values. An empty section
    // falls back to the first, with a minus sign for negatives: "#,##0;;" turns -5 into "-5". If
    // the first is empty too, general notation is used. A quoted ';' does not split.
    const char* mask;
    // Some rows need 18 exact digits, more than a double holds, so fractions and large values
    // carry the L suffix.
    long double value;
    const char* withDefaults;
    // In a mask '.' and ',' mark positions and are replaced by the separators of the settings.
    // Literals stay as written: "0.0.0" turns 1.25 into "1,2.5", as its second point is a literal.
    const char* withSwapped;
};

// Rounding comes before the choice of a section: 0.004 under "#,##0.00;;Zero" becomes 0.00 and so
// "Zero". With no zero section, -0.4 under "#,##0;;" keeps its sign and gives "-0". Halves such as
// 0.125 are exact in binary, so "0.13" really tests rounding away from zero. In scientific masks
// the integer placeholders set the digits before the separator: "00.0E+0" turns 1234 into
// "12.3E+2". The exponent takes at most four digits, so "0E+00000" gives "5E+0000".
const MaskCase maskCases[] = {
    // Empty masks: general notation with 15 significant digits.
    {"", 1234, "1234", "1234"},
    {"", -1234, "-1234", "-1234"},
    {"", 0.5L, "0.5", "0,5"},
    {"", 0, "0", "0"},
    {";;", 1234.5678L, "1234.5678", "1234,5678"},
    {";;", 1e20L, "1E20", "1E20"},
    {";;", -1.5e-7L, "-1.5E-7", "-1,5E-7"},
    {";;", 123456789012345678.0L, "1.23456789012346E17", "1,23456789012346E17"},
    // '0' always writes a digit, '#' only a significant one; halves away from zero.
    {"0", 1234, "1234", "1234"},
    {"0", -1234, "-1234", "-1234"},
    {"0", 0.5L, "1", "1"},
    {"0", -2.5L, "-3", "-3"},
    {"0", 0, "0", "0"},
    {"0.00", 1234, "1234.00", "1234,00"},
    {"0.00", 0.5L, "0.50", "0,50"},
    {"0.00", 0, "0.00", "0,00"},
    {"0.00", 0.125L, "0.13", "0,13"},
    {"0.00", -0.125L, "-0.13", "-0,13"},
    {"#.##", 1234, "1234", "1234"},
    {"#.##", -1234, "-1234", "-1234"},
    {"#.##", 0.5L, ".5", ",5"},
    {"#.##", 0, "", ""},
    {"0.0#", 1, "1.0", "1,0"},
    {"0.0#", 1.125L, "1.13", "1,13"},
    {"00000", 42, "00042", "00042"},
    // Grouping by a ',' anywhere among the placeholders.
    {"#,##0", 1234567, "1,234,567", "1.234.567"},
    {"#,##0", 0, "0", "0"},
    {"#,##0", 999, "999", "999"},
    {"#,##0", 1234.5L, "1,235", "1.235"},
    {"#,##0", 1234.4L, "1,234", "1.234"},
    {"0,000", 5, "0,005", "0.005"},
    {"#0,", 1234567, "1,234,567", "1.234.567"},
    {"#,##0.00", 1234, "1,234.00", "1.234,00"},
    {"#,##0.00", -1234, "-1,234.00", "-1.234,00"},
    {"#,##0.00", 0.5L, "0.50", "0,50"},
    {"#,##0.00", 3.14159L, "3.14", "3,14"},
    {"#,##0.00", 2.999L, "3.00", "3,00"},
    {"#,##0.00", 5e12L, "5,000,000,000,000.00", "5.000.000.000.000,00"},
    // Sections: negative, zero, and a value that rounds to zero.
    {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)", "(1.234,00)"},
    {"#,##0.00;(#,##0.00)", 1234, "1,234.00", "1.234,00"},
    {"#,##0.00;;Zero", 0, "Zero", "Zero"},
    {"#,##0.00;;Zero", -1234, "-1,234.00", "-1.234,00"},
    {"#,##0.00;;Zero", 0.004L, "Zero", "Zero"},
    {"#,##0;(#,##0);nil", -5, "(5)", "(5)"},
    {"#,##0;(#,##0);nil", 0, "nil", "nil"},
    {"#,##0;(#,##0);nil", -0.4L, "nil", "nil"},
    {"#,##0;(#,##0);nil", 7, "7", "7"},
    {"#,##0;;", -5, "-5", "-5"},
    {"#,##0;;", -0.4L, "-0", "-0"},
    {";(0);", -5, "(5)", "(5)"},
    {";(0);", 5, "5", "5"},
    {"0;;", 1e-30L, "0", "0"},
    // Quoted and plain literals.
    {"$#,##0.00", 1234.5L, "$1,234.50", "$1.234,50"},
    {"$#,##0.00", -1234.5L, "-$1,234.50", "-$1.234,50"},
    {"0 'pcs'", 5, "5 pcs", "5 pcs"},
    {"'#'0", 5, "#5", "#5"},
    {"\"E+0,.\"0", 5, "E+0,.5", "E+0,.5"},
    {"0';'x;(0)", 5, "5;x", "5;x"},
    {"0';'x;(0)", -5, "(5)", "(5)"},
    {"0 E", 5, "5 E", "5 E"},
    {"0.0.0", 1.25L, "1.2.5", "1,2.5"},
    {"0'unterminated", 5, "5unterminated", "5unterminated"},
    {"nil", 5, "nil5", "nil5"},
    {".00", 12.345L, "12.35", "12,35"},
    // Scientific notation.
    {"0.000E+00", 1234, "1.234E+03", "1,234E+03"},
    {"0.000E+00", -1234, "-1.234E+03", "-1,234E+03"},
    {"0.000E+00", 0.5L, "5.000E-01", "5,000E-01"},
    {"0.000E+00", 0, "0.000E+00", "0,000E+00"},
    {"#.###E-0", 1234, "1.234E3", "1,234E3"},
    {"#.###E-0", -1234, "-1.234E3", "-1,234E3"},
    {"#.###E-0", 0.5L, "5E-1", "5E-1"},
    {"#.###E-0", 0, "0E0", "0E0"},
    {"0.00E+00", 12345, "1.23E+04", "1,23E+04"},
    {"0.00E-00", 12355, "1.24E04", "1,24E04"},
    {"0.00E-00", 0.00012345L, "1.23E-04", "1,23E-04"},
    {"0.0e+0", 1e100L, "1.0e+100", "1,0e+100"},
    {"0.0E+00", 9.99L, "1.0E+01", "1,0E+01"},
    {"0E+00000", 5, "5E+0000", "5E+0000"},
    {"00.0E+0", 1234, "12.3E+2", "12,3E+2"},
    {"0.0E+0", 1e25L, "1.0E+25", "1,0E+25"},
    // At most 18 significant digits; more than 18 integer digits: general notation.
    {"0.000000000000", 123456789.123456789123L, "123456789.123456789000", "123456789,123456789000"},
    {"#,##0", 999999999999999999.0L, "999,999,999,999,999,999", "999.999.999.999.999.999"},
    {"#,##0", 1e19L, "1E19", "1E19"},
    {"#,##0", -1e19L, "-1E19", "-1E19"},
    {"#,##0;(#,##0)", -123456789012345678901.0L, "-1.23456789012346E20", "-1,23456789012346E20"},
    {"#,##0", 9223372036854775808.0L, "9.22337203685478E18", "9,22337203685478E18"},
    // Values that are not numbers.
    {"#,##0", std::numeric_limits<long double>::infinity(), "INF", "INF"},
    {"#,##0", -std::numeric_limits<long double>::infinity(), "-INF", "-INF"},
    {"#,##0", std::numeric_limits<long double>::quiet_NaN(), "NAN", "NAN"},
};

TEST(FormatFloat, MaskCasesUnderBothSettings)
{
    const RegionalSettings other = swapped();
    // A failed row does not stop the others. The message shows the value rounded, so long values
    // are best looked up by their mask.
    for (const MaskCase& c : maskCases) {
        const QString mask = QString::fromUtf8(c.mask);
        EXPECT_EQ(FormatFloat(mask, c.value, plain), QString::fromUtf8(c.withDefaults))
            << "mask " << mask << " value " << static_cast<double>(c.value);
        EXPECT_EQ(FormatFloat(mask, c.value, other), QString::fromUtf8(c.withSwapped))
            << "swapped, mask " << mask << " value " << static_cast<double>(c.value);
    }
}

// Plain digits are used while the integer part fits the precision: 15 digits stay plain at
// precision 15, while 16 give an exponent. Rounding comes first, so 999999999999999.5 grows to 16
// digits and becomes "1E15". On the small side 0.00001 is still written out, and 1e-6 turns into
// "1E-6".
TEST(FormatFloat, GeneralNotation)
{
    struct Case {
        long double value;
        // Significant digits, not decimals: 1234.5 gives "1235" with 4 and "1.2E3" with 2.
        int precision;
        const char* expected;
    };
    const Case cases[] = {
        {0, 15, "0"},
        {100, 15, "100"},
        {-2.5L, 15, "-2.5"},
        {1.0L / 3, 15, "0.333333333333333"},
        {2.0L / 3, 15, "0.666666666666667"},
        {1e-5L, 15, "0.00001"},
        {1e-6L, 15, "1E-6"},
        {123456789012345.0L, 15, "123456789012345"},
        {1234567890123456.0L, 15, "1.23456789012346E15"},
        {999999999999999.5L, 15, "1E15"},
        {1234.5L, 2, "1.2E3"},
        {1234.5L, 4, "1235"},
        {0.1L + 0.2L, 15, "0.3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatGeneral(c.value, c.precision, plain), QString::fromUtf8(c.expected))
            << static_cast<double>(c.value) << " with " << c.precision << " digits";
    EXPECT_EQ(FormatGeneral(-1.5e-7L, 15, swapped()), QStringLiteral("-1,5E-7"));
}

TEST(FormatFloat, CurrencyPatterns)
{
    // The index is the format number in the settings, so the order of these strings is part of
    // what is tested. The loops below must cover 0 to 3 and 0 to 10.
    const char* positive[] = {"$1,234.50", "1,234.50$", "$ 1,234.50", "1,234.50 $"};
    const char* negative[] = {"($1,234.50)", "-$1,234.50", "$-1,234.50", "$1,234.50-",
                              "(1,234.50$)", "-1,234.50$", "1,234.50-$", "1,234.50$-",
                              "-1,234.50 $", "-$ 1,234.50", "1,234.50 $-"};
    RegionalSettings s;
    for (int p = 0; p < 4; ++p) {
        s.positiveCurrencyFormat = p;
        EXPECT_EQ(FormatCurrency(1234.5L, 2, 12, s), QString::fromUtf8(positive[p])) << "pattern " << p;
    }
    // The positive pattern is still 3 from the loop above; negative amounts do not depend on it.
    for (int n = 0; n <= 10; ++n) {
        s.negativeCurrencyFormat = n;
        EXPECT_EQ(FormatCurrency(-1234.5L, 2, 12, s), QString::fromUtf8(negative[n])) << "pattern " << n;
    }
}

// The precision limits the significant digits, then the decimals are filled up: 3.14159 with 3
// digits and 4 decimals gives 3.14 and so "$3.1400". The value is still rounded a single time.
// Going from 0.4449 to 0.445 and on to two decimals would give 0.45, where 0.44 is right.
TEST(FormatFloat, CurrencyDecimalsAndPrecision)
{
    struct Case {
        long double value;
        int decimals;
        // Taken as at least 2 and at most 18. If the rounded integer part has more digits than
        // this, the result is in general notation without the currency sign: 999.9 with 3 digits
        // rounds to 1000 and gives "1E3".
        int digits;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2, 12, "$0.00"},
        {0.5L, 0, 12, "$1"},
        {1234.5L, 0, 12, "$1,235"},
        {0.125L, 2, 12, "$0.13"},
        {-0.001L, 2, 12, "$0.00"},                     // rounds to zero: no sign
        {3.14159L, 4, 3, "$3.1400"},                   // precision before decimals
        {0.4449L, 2, 3, "$0.44"},                      // rounded once, not twice
        {123456789012.5L, 2, 12, "$123,456,789,013.00"},
        {1234567890123.0L, 2, 12, "1.23456789012E12"}, // more integer digits than the precision
        {999.9L, 0, 3, "1E3"},
        {1234.5L, 2, 0, "1.2E3"},                      // precision clamped to 2
        {1234.5L, 2, 1, "1.2E3"},
        {12345678901234567890.0L, 0, 30, "1.23456789012345679E19"}, // clamped to 18
        {123456789012345678.0L, 0, 30, "$123,456,789,012,345,678"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatCurrency(c.value, c.decimals, c.digits, plain), QString::fromUtf8(c.expected))
            << static_cast<double>(c.value) << " decimals " << c.decimals << " digits " << c.digits;
    // A symbol of several letters, with the patterns that put it last after a space: 3 for
    // positive amounts, 8 for negative ones.
    RegionalSettings other = swapped();
    other.positiveCurrencyFormat = 3;
    other.negativeCurrencyFormat = 8;
    EXPECT_EQ(FormatCurrency(1234567.891L, 2, 12, other), QStringLiteral("1.234.567,89 EUR"));
    EXPECT_EQ(FormatCurrency(-1234567.891L, 2, 12, other), QStringLiteral("-1.234.567,89 EUR"));
}

// The value is taken as a percentage already, so 12.5 gives "12.5%" and is not multiplied by 100.
// Thousands are not grouped. Beyond the precision the number changes to an exponent and still gets
// its percent sign.
TEST(FormatFloat, Percentage)
{
    struct Case {
        long double value;
        int decimals;
        int digits;
        const char* expected;
        const char* swappedExpected;
    };
    const Case cases[] = {
        {12.5L, 1, 12, "12.5%", "12,5%"},
        {50, 1, 12, "50.0%", "50,0%"},
        {-50, 0, 12, "-50%", "-50%"},
        {1234567.891L, 2, 12, "1234567.89%", "1234567,89%"},
        {0, 0, 12, "0%", "0%"},
        {1234567890123.0L, 0, 12, "1.23456789012E12%", "1,23456789012E12%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPercentage(c.value, c.decimals, c.digits, plain), QString::fromUtf8(c.expected));
        EXPECT_EQ(FormatPercentage(c.value, c.decimals, c.digits, swapped()), QString::fromUtf8(c.swappedExpected));
    }
}

} // namespace
