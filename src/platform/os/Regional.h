#pragma once
#include <QChar>
#include <QString>
#include <optional>

namespace platform {

// The user's regional number and currency settings. The defaults are those of a system
// without such settings (the C locale).
struct RegionalSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandSeparator = QLatin1Char(',');
    QString currencySymbol = QStringLiteral("$");
    int positiveCurrencyFormat = 0;   // 0: ¤1, 1: 1¤, 2: ¤ 1, 3: 1 ¤
    int negativeCurrencyFormat = 0;   // 0: (¤1), 1: -¤1, ... 10: 1 ¤-

    bool operator==(const RegionalSettings&) const = default;
};

// The settings in force: those given to setRegionalSettings, else the locale's.
RegionalSettings regionalSettings();
// Replaces the settings in force; std::nullopt goes back to the locale's.
void setRegionalSettings(std::optional<RegionalSettings> settings);

// The settings of the C library's current locale (LC_NUMERIC, LC_MONETARY); the defaults
// where the locale has none.
RegionalSettings localeRegionalSettings();

// Monetary layout of a locale (the lconv fields) as a currency pattern; CHAR_MAX or any
// other unknown value gives pattern 0. Layouts without a pattern of their own take the
// nearest one without the extra space.
int positiveCurrencyPattern(int csPrecedes, int sepBySpace);
int negativeCurrencyPattern(int csPrecedes, int sepBySpace, int signPosn);

} // namespace platform
