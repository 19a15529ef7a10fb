/*
 * Answers with the number and currency settings in force: the process-wide override if one is set,
 * else values read from the C library's current locale at each call. The two pattern functions
 * turn the locale's monetary layout into pattern numbers for those values. The override has no
 * lock, so it must not be set while another thread reads it.
 */
#include "platform/os/Regional.h"

#include <array>
#include <clocale>

namespace platform {
namespace {

std::optional<RegionalSettings>& overridden()
{
    static std::optional<RegionalSettings> value;
    return value;
}

// A null pointer becomes an empty string, which makes the caller keep its default.
QString text(const char* s)
{
    return s ? QString::fromLocal8Bit(s) : QString();
}

} // namespace

int positiveCurrencyPattern(int csPrecedes, int sepBySpace)
{
    if (csPrecedes != 0 && csPrecedes != 1)
        return 0;
    // Any value but 1, such as 2 or CHAR_MAX, counts as no space.
    const bool space = sepBySpace == 1;
    if (csPrecedes == 1)
        return space ? 2 : 0;
    return space ? 3 : 1;
}

int negativeCurrencyPattern(int csPrecedes, int sepBySpace, int signPosn)
{
    if ((csPrecedes != 0 && csPrecedes != 1) || signPosn < 0 || signPosn > 4)
        return 0;
    // Rows: sign position 0 (parentheses) to 4 (sign right after the symbol);
    // columns: without, with a space between symbol and amount.
    static constexpr std::array<std::array<int, 2>, 5> before {{
        {0, 0},   // (¤1)
        {1, 9},   // -¤1, -¤ 1
        {3, 3},   // ¤1-
        {1, 9},   // -¤1, -¤ 1
        {2, 2},   // ¤-1
    }};
    static constexpr std::array<std::array<int, 2>, 5> after {{
        {4, 4},   // (1¤)
        {5, 8},   // -1¤, -1 ¤
        {7, 10},  // 1¤-, 1 ¤-
        {6, 6},   // 1-¤
        {7, 10},  // 1¤-, 1 ¤-
    }};
    // The check above keeps the row within 0 to 4. Symbol last, space 1 and sign position 1 give
    // after[1][1], pattern 8.
    const std::size_t row = static_cast<std::size_t>(signPosn);
    const std::size_t column = sepBySpace == 1 ? 1 : 0;
    return csPrecedes == 1 ? before[row][column] : after[row][column];
}

RegionalSettings localeRegionalSettings()
{
    RegionalSettings settings;
    const std::lconv* lc = std::localeconv();
    if (!lc)
        return settings;
    const QString decimal = text(lc->decimal_point);
    if (!decimal.isEmpty())
        settings.decimalSeparator = decimal.front();
    // With a decimal comma and no grouping character, the default comma stays here and the check
    // below turns it into a point.
    const QString thousands = text(lc->thousands_sep);
    if (!thousands.isEmpty())
        settings.thousandSeparator = thousands.front();
    // The two must differ, or a grouped number would read back as a fraction.
    if (settings.thousandSeparator == settings.decimalSeparator)
        settings.thousandSeparator = settings.decimalSeparator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    const QString symbol = text(lc->currency_symbol);
    if (!symbol.isEmpty())
        settings.currencySymbol = symbol;
    settings.positiveCurrencyFormat = positiveCurrencyPattern(lc->p_cs_precedes, lc->p_sep_by_space);
    settings.negativeCurrencyFormat =
        negativeCurrencyPattern(lc->n_cs_precedes, lc->n_sep_by_space, lc->n_sign_posn);
    return settings;
}

RegionalSettings regionalSettings()
{
    return overridden() ? *overridden() : localeRegionalSettings();
}

void setRegionalSettings(std::optional<RegionalSettings> settings)
{
    overridden() = std::move(settings);
}

} // namespace platform
