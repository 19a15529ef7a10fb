#pragma once
#include "platform/os/Regional.h"

#include <QString>

// Number formatting with the user's separators and currency settings. Values are worked on
// with at most 18 significant digits.

// A display mask of up to three sections "positive;negative;zero": '0' and '#' digit
// placeholders, ',' for grouping, '.' for the decimal point, E+ E- e+ e- for scientific
// notation, quoted literals. An empty section gives general notation with 15 digits.
QString FormatFloat(const QString& mask, long double value, const platform::RegionalSettings& settings);

// General notation: the shortest form with up to `precision` significant digits, fixed
// while the value has at most that many integer digits and is not below 0.00001, else
// scientific ("1.5E20", "1E-10"). NAN, INF and -INF for the values that are not numbers.
QString FormatGeneral(long double value, int precision, const platform::RegionalSettings& settings);

// A currency amount with `decimals` decimals, grouped, placed by the currency patterns;
// `digits` is the precision, clamped to 2..18. A value with more integer digits than the
// precision is written in general notation instead.
QString FormatCurrency(long double value, int decimals, int digits, const platform::RegionalSettings& settings);

// The value in plain fixed notation (sign, digits, decimals, no grouping) followed by '%';
// precision as for FormatCurrency.
QString FormatPercentage(long double value, int decimals, int digits, const platform::RegionalSettings& settings);
