/*
 * Turns numbers into text through a decimal intermediate: toDecimal expands the value into a digit
 * string with an exponent, roundAt shortens it, and the rest only picks and places characters. For
 * display masks, FormatFloat chooses a section, tokenize and layoutOf turn it into tokens and
 * counts, fixedDigits or scientificDigits prepares the digits, and SectionWriter merges the two.
 * Currency and percentage texts share fixedNotation instead. Both routes fall back to
 * FormatGeneral when the value is not finite or has too many integer digits. Rounding has to come
 * before any test of size or zero, since it can add a digit or leave nothing.
 */
#include "components/FormatFloat.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using platform::RegionalSettings;

namespace {

// Tied to the "%.17Le" in toDecimal: one digit before the point and 17 after it make 18. The two
// must change together, or the offsets used to read the buffer go wrong.
constexpr int maxDigits = 18;
// Precision of the general text FormatFloat falls back to: for an empty section, a value that is
// not finite, or too many integer digits.
constexpr int generalDigits = 15;
constexpr int maxExponentDigits = 4;

// A decimal number 0.d1d2d3... × 10^exponent. digits holds no trailing zeros and is empty
// for zero.
struct Decimal {
    bool negative = false;
    // Position of the decimal point counted from the first digit: 1234.5 is "12345" with 4, and
    // 0.05 is "5" with -1. Zero keeps 0 here.
    int exponent = 0;
    std::string digits;

    // The sign flag can outlive the digits: a negative value rounded to nothing is zero with
    // negative still set, so callers that write a sign test both.
    bool isZero() const { return digits.empty(); }
    // The digit at a position counted from the first digit; zeros around the stored ones.
    char at(int position) const
    {
        return position >= 0 && position < static_cast<int>(digits.size())
            ? digits[static_cast<std::size_t>(position)] : '0';
    }
};

// Restores the rule that digits ends in a non-zero digit or is empty, and must follow each change
// to the digits. The exponent stays, because the digits count from the front: "1200" with 4
// becomes "12" with 4, still 1200.
void trimTrailingZeros(Decimal& d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
}

// The magnitude with 18 significant digits, the sign apart.
Decimal toDecimal(long double value)
{
    Decimal d;
    // Infinities and NaN come back as zero, so callers have to test the value itself for them.
    if (value == 0 || !std::isfinite(value))
        return d;
    d.negative = value < 0;
    std::array<char, 64> buffer {};
    std::snprintf(buffer.data(), buffer.size(), "%.17Le", std::fabs(value));
    // d.ddddddddddddddddde±x
    const char* text = buffer.data();
    // Skips the point at index 1, takes the 17 decimals from index 2, and reads the exponent from
    // index 20, just after the 'e'. The exponent grows by one because the point moves in front of
    // the first digit: 1234.5 prints as 1.2345…e+03 and is stored as "12345" with 4.
    d.digits.push_back(text[0]);
    d.digits.append(text + 2, maxDigits - 1);
    d.exponent = std::atoi(text + 2 + maxDigits) + 1;
    trimTrailingZeros(d);
    return d;
}

// Keeps the first `keep` digits, rounding halves away from zero.
void roundAt(Decimal& d, int keep)
{
    // With no digit at position keep there is nothing to round. Past this test the index used
    // below is valid unless keep is negative.
    if (d.isZero() || keep >= static_cast<int>(d.digits.size()))
        return;
    // The cut lies at least one place before the first digit, so the value is under a tenth of the
    // last kept unit and becomes zero. 0.04 to no decimals has keep -1.
    if (keep < 0) {
        d.digits.clear();
        trimTrailingZeros(d);
        return;
    }
    // Only the first dropped digit decides. A keep of 0 is valid too: 0.6 to no decimals drops its
    // single digit, and the carry below then makes it 1.
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        std::size_t i = d.digits.size();
        while (i > 0 && d.digits[i - 1] == '9')
            d.digits[--i] = '0';
        // The carry ran through all kept digits, so the number gains a place in front. 0.9996 kept
        // to 3 digits goes from "999" to "000", then "1000" with exponent 1, and is trimmed to
        // "1", which is 1.
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
        }
    }
    trimTrailingZeros(d);
}

// The digits to keep are those before the point plus the decimals. 12.345 to 2 decimals has
// exponent 2, keeps 4 digits and becomes 12.35.
void roundToDecimals(Decimal& d, int decimals)
{
    if (!d.isZero())
        roundAt(d, d.exponent + decimals);
}

// Empty for values below 1, where the exponent is 0 or less; callers add a "0" if they want one.
// Zeros that were trimmed return through at(): "12" with exponent 4 gives "1200".
QString integerDigits(const Decimal& d)
{
    QString result;
    for (int i = 0; i < d.exponent; ++i)
        result += QLatin1Char(d.at(i));
    return result;
}

// Up to `count` digits from position `first` (d.exponent is the decimal point), without
// trailing zeros.
QString fractionDigits(const Decimal& d, int count, int first)
{
    // first may be negative, and at() then supplies the zeros after the point: 0.05 has exponent
    // -1, so two digits from position -1 give "05".
    QString result;
    for (int i = 0; i < count; ++i)
        result += QLatin1Char(d.at(first + i));
    while (result.endsWith(QLatin1Char('0')))
        result.chop(1);
    return result;
}

QString padLeft(QString s, int length)
{
    return s.size() >= length ? s : QString(length - s.size(), QLatin1Char('0')) + s;
}

QString padRight(QString s, int length)
{
    return s.size() >= length ? s : s + QString(length - s.size(), QLatin1Char('0'));
}

// Counts places from the right, so a separator follows each digit with a positive multiple of
// three digits after it: "1234567" becomes 1,234,567 with a comma.
QString grouped(const QString& digits, QChar separator)
{
    QString result;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        result += digits[i];
        const qsizetype power = n - 1 - i;
        if (power > 0 && power % 3 == 0)
            result += separator;
    }
    return result;
}

// --- Display masks ---

enum class Kind { Literal, Digit, Point, Comma, Exponent };

// One element of a mask section. The exponent sign and its zeros are folded into a single token,
// so the writer handles the exponent in one step.
struct Token {
    Kind kind;
    QString text;        // Literal: the text; Digit: '0' or '#'; Exponent: 'E' or 'e'
    bool plus = false;   // Exponent: '+' (sign always) rather than '-' (sign when negative)
    int zeros = 0;       // Exponent: least number of exponent digits
};

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Positive, negative and zero section; quoted ';' does not split.
std::array<QString, 3> splitSections(const QString& mask)
{
    std::array<QString, 3> sections;
    std::size_t index = 0;
    QChar quote;
    for (const QChar c : mask) {
        if (quote.isNull()) {
            if (isQuote(c)) {
                quote = c;
            } else if (c == QLatin1Char(';')) {
                // A fourth section and all that follows is dropped; stopping here also keeps the
                // index inside the array.
                if (++index == sections.size())
                    break;
                continue;
            }
        } else if (c == quote) {
            quote = QChar();
        }
        // Quote characters stay in the section, because tokenize needs them to tell literal text
        // from placeholders.
        sections[index] += c;
    }
    return sections;
}

// Splits a section into tokens, with neighbouring literal text joined. A character that has no
// role where it stands falls through to the last branch and becomes literal: a second point, a
// point after the exponent, or an E without a sign behind it.
QList<Token> tokenize(const QString& section)
{
    QList<Token> tokens;
    auto literal = [&tokens](const QString& text) {
        if (!tokens.isEmpty() && tokens.back().kind == Kind::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({Kind::Literal, text});
    };
    bool point = false;
    bool exponent = false;
    const qsizetype n = section.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = section[i];
        if (isQuote(c)) {
            // A quote that is not closed runs to the end of the section. Setting i to the closing
            // quote lets the loop step past it.
            qsizetype end = section.indexOf(c, i + 1);
            if (end < 0)
                end = n;
            literal(section.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!exponent)   // placeholders after the exponent have no digit to show
                tokens.push_back({Kind::Digit, QString(c)});
        } else if (c == QLatin1Char('.') && !point && !exponent) {
            point = true;
            tokens.push_back({Kind::Point, {}});
        } else if (c == QLatin1Char(',')) {
            tokens.push_back({Kind::Comma, {}});
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !exponent && i + 1 < n
                   && (section[i + 1] == QLatin1Char('+') || section[i + 1] == QLatin1Char('-'))) {
            exponent = true;
            Token token {Kind::Exponent, QString(c), section[i + 1] == QLatin1Char('+')};
            // Moves past the letter and the sign, then counts the zeros. The loop stops on the
            // first character that is not a zero, so i goes back one to let the for statement
            // advance onto it.
            i += 2;
            while (i < n && section[i] == QLatin1Char('0')) {
                ++token.zeros;
                ++i;
            }
            --i;
            token.zeros = std::min(token.zeros, maxExponentDigits);
            tokens.push_back(token);
        } else {
            literal(QString(c));
        }
    }
    return tokens;
}

// The counts that drive rounding and padding. For "#,##0.0#" they are intPlaces 4, minInt 1,
// fracPlaces 2 and minFrac 1, with grouping on.
struct Layout {
    int intPlaces = 0;    // placeholders before the decimal point
    int minInt = 0;       // integer digits always written (from the first '0' on)
    int fracPlaces = 0;   // placeholders after the decimal point
    int minFrac = 0;      // decimals always written (up to the last '0')
    bool grouping = false;
    bool scientific = false;
};

// A comma anywhere in the section turns grouping on; its position does not matter.
Layout layoutOf(const QList<Token>& tokens)
{
    Layout layout;
    bool afterPoint = false;
    int firstZero = -1;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Kind::Digit:
            if (afterPoint) {
                ++layout.fracPlaces;
                if (t.text == QLatin1String("0"))
                    layout.minFrac = layout.fracPlaces;
            } else {
                if (t.text == QLatin1String("0") && firstZero < 0)
                    firstZero = layout.intPlaces;
                ++layout.intPlaces;
            }
            break;
        case Kind::Point: afterPoint = true; break;
        case Kind::Comma: layout.grouping = true; break;
        case Kind::Exponent: layout.scientific = true; break;
        case Kind::Literal: break;
        }
    }
    // From the first '0' on, each integer place is compulsory, even where it is a '#': "0##" gives
    // 3.
    if (firstZero >= 0)
        layout.minInt = layout.intPlaces - firstZero;
    return layout;
}

// The digits a section shows for one magnitude.
struct Digits {
    QString integer;
    QString fraction;
    int exponent = 0;
    bool roundedToZero = false;
    bool tooLong = false;   // more than 18 integer digits
};

// Rounds to the section's decimals first and reads everything else from the rounded number, so
// 9.99 under "0.0" becomes "10" and "0". The integer part stays empty below 1 unless a '0' asks
// for it: 0.5 under "#.##" shows no leading zero.
Digits fixedDigits(long double magnitude, const Layout& layout)
{
    Digits digits;
    Decimal d = toDecimal(magnitude);
    roundToDecimals(d, layout.fracPlaces);
    digits.roundedToZero = d.isZero();
    digits.tooLong = d.exponent > maxDigits;
    digits.integer = padLeft(integerDigits(d), layout.minInt);
    digits.fraction = padRight(fractionDigits(d, layout.fracPlaces, d.exponent), layout.minFrac);
    return digits;
}

// Fills all integer places with significant digits and lowers the exponent to match. 1234.5 under
// "0.00E+00" keeps 3 digits, "123" with exponent 4, which gives "1", "23" and exponent 3, written
// 1.23E+03 with a point as separator.
Digits scientificDigits(long double magnitude, const Layout& layout)
{
    Digits digits;
    // At least one digit stands before the exponent, even for a section without integer
    // placeholders.
    const int intPlaces = std::max(layout.intPlaces, 1);
    Decimal d = toDecimal(magnitude);
    roundAt(d, std::min(maxDigits, intPlaces + layout.fracPlaces));
    digits.roundedToZero = d.isZero();
    // Zero has no first digit to scale by, so it is written as 0 with exponent 0.
    if (d.isZero()) {
        digits.integer = padLeft(QStringLiteral("0"), layout.minInt);
    } else {
        for (int i = 0; i < intPlaces; ++i)
            digits.integer += QLatin1Char(d.at(i));
        digits.exponent = d.exponent - intPlaces;
        digits.fraction = fractionDigits(d, layout.fracPlaces, intPlaces);
    }
    digits.fraction = padRight(digits.fraction, layout.minFrac);
    return digits;
}

// Writes a section's tokens with the digits of one magnitude.
class SectionWriter {
public:
    // Holds references only, so the layout, digits and settings must outlive the writer. One
    // writer serves one write() call, since its counters and output are not reset.
    SectionWriter(const Layout& layout, const Digits& digits, const RegionalSettings& settings)
        : layout_(layout), digits_(digits), settings_(settings), integerCount_(digits.integer.size())
    {
    }

    QString write(const QList<Token>& tokens)
    {
        for (const Token& t : tokens)
            writeToken(t);
        // A section without placeholders still shows the integer part, after its text.
        if (layout_.intPlaces == 0 && !afterPoint_)
            writeIntegerDigits(0, integerCount_ - 1);
        return out_;
    }

private:
    void writeToken(const Token& t)
    {
        switch (t.kind) {
        case Kind::Literal: out_ += t.text; break;
        case Kind::Comma: break;
        case Kind::Digit:
            if (afterPoint_)
                writeFractionPlace();
            else
                writeIntegerPlace();
            break;
        case Kind::Point: writePoint(); break;
        case Kind::Exponent: writeExponent(t); break;
        }
    }

    // The integer digits from..to (positions before the first digit are skipped), each with
    // the thousands separator that follows it.
    void writeIntegerDigits(qsizetype from, qsizetype to)
    {
        // A negative `to` writes nothing. That is how placeholders to the left of a short number
        // stay blank.
        for (qsizetype k = std::max<qsizetype>(from, 0); k <= to; ++k) {
            out_ += digits_.integer[k];
            const qsizetype power = integerCount_ - 1 - k;
            if (layout_.grouping && power > 0 && power % 3 == 0)
                out_ += settings_.thousandSeparator;
        }
    }

    // The first placeholder also writes the digits beyond the placeholders.
    void writeIntegerPlace()
    {
        // Aligns the digits with the placeholders from the right. With 4 places and 1234567, the
        // first place ends at index 3 and writes 1234, and the next three write 5, 6 and 7. With
        // 12, the first two places get -2 and -1 and write nothing.
        const qsizetype last = integerCount_ - layout_.intPlaces + intSeen_;
        writeIntegerDigits(intSeen_ == 0 ? 0 : last, last);
        ++intSeen_;
    }

    void writeFractionPlace()
    {
        // The fraction has lost its optional trailing zeros, so later '#' places may find no digit
        // and write nothing.
        if (fracSeen_ < digits_.fraction.size())
            out_ += digits_.fraction[fracSeen_];
        ++fracSeen_;
    }

    void writePoint()
    {
        afterPoint_ = true;
        // No integer placeholder has written the integer part, so it has to go out before the
        // separator: 12.5 under ".00" still shows its 12.
        if (layout_.intPlaces == 0)
            writeIntegerDigits(0, integerCount_ - 1);
        // With no decimals left the separator is dropped as well: 3 under "0.##" is just 3.
        if (!digits_.fraction.isEmpty())
            out_ += settings_.decimalSeparator;
    }

    void writeExponent(const Token& t)
    {
        out_ += t.text;
        if (digits_.exponent < 0)
            out_ += QLatin1Char('-');
        else if (t.plus)
            out_ += QLatin1Char('+');
        out_ += padLeft(QString::number(std::abs(digits_.exponent)), t.zeros);
    }

    const Layout& layout_;
    const Digits& digits_;
    const RegionalSettings& settings_;
    const qsizetype integerCount_;
    QString out_;
    int intSeen_ = 0;
    qsizetype fracSeen_ = 0;
    bool afterPoint_ = false;
};

struct SectionResult {
    QString text;
    bool roundedToZero = false;
    bool tooLong = false;
};

// Expects a magnitude; the sign is the caller's concern. tooLong comes back with empty text, and
// the caller must then choose another notation.
SectionResult formatSection(const QString& section, long double magnitude, const RegionalSettings& settings)
{
    const QList<Token> tokens = tokenize(section);
    const Layout layout = layoutOf(tokens);
    const Digits digits = layout.scientific ? scientificDigits(magnitude, layout) : fixedDigits(magnitude, layout);
    if (digits.tooLong)
        return {{}, false, true};
    return {SectionWriter(layout, digits, settings).write(tokens), digits.roundedToZero, false};
}

// --- Fixed notation for the currency and percentage forms ---

struct Fixed {
    QString text;        // the magnitude, or the whole text in general notation
    bool negative = false;
    bool general = false;
};

// Shared by currency and percentage. The text carries no sign unless general is set; then it is
// complete, sign included, and negative stays false so that the sign is not written twice.
Fixed fixedNotation(long double value, int decimals, int digits, bool grouping, const RegionalSettings& settings)
{
    const int precision = std::clamp(digits, 2, maxDigits);
    decimals = std::max(decimals, 0);
    Decimal d = toDecimal(value);
    if (!std::isfinite(value))
        return {FormatGeneral(value, precision, settings), false, true};
    // The precision caps the decimals: 1234.567 with 2 decimals and precision 5 keeps 5 digits,
    // 1234.6, and is padded to 1234.60.
    if (!d.isZero())
        roundAt(d, std::min(precision, d.exponent + decimals));
    // Tested after rounding, which can add a digit: 99.9 with precision 2 and no decimals becomes
    // 100, has 3 integer digits and goes out as 1E2.
    if (d.exponent > precision)
        return {FormatGeneral(value, precision, settings), false, true};
    QString integer = d.exponent > 0 ? integerDigits(d) : QStringLiteral("0");
    Fixed result;
    result.text = grouping ? grouped(integer, settings.thousandSeparator) : integer;
    if (decimals > 0)
        result.text += settings.decimalSeparator + padRight(fractionDigits(d, decimals, d.exponent), decimals);
    // An amount that rounds to zero loses its sign.
    result.negative = d.negative && !d.isZero();
    return result;
}

// Takes the magnitude and expresses the sign through the pattern alone. Pattern 0 and numbers
// outside the listed cases share the default: symbol first, in parentheses when negative.
QString placeCurrency(const QString& amount, bool negative, const RegionalSettings& settings)
{
    const QString& c = settings.currencySymbol;
    const QString space = QStringLiteral(" ");
    if (!negative) {
        switch (settings.positiveCurrencyFormat) {
        case 1: return amount + c;
        case 2: return c + space + amount;
        case 3: return amount + space + c;
        default: return c + amount;
        }
    }
    const QString minus = QStringLiteral("-");
    switch (settings.negativeCurrencyFormat) {
    case 1: return minus + c + amount;
    case 2: return c + minus + amount;
    case 3: return c + amount + minus;
    case 4: return QLatin1Char('(') + amount + c + QLatin1Char(')');
    case 5: return minus + amount + c;
    case 6: return amount + minus + c;
    case 7: return amount + c + minus;
    case 8: return minus + amount + space + c;
    case 9: return minus + c + space + amount;
    case 10: return amount + space + c + minus;
    default: return QLatin1Char('(') + c + amount + QLatin1Char(')');
    }
}

} // namespace

QString FormatGeneral(long double value, int precision, const RegionalSettings& settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    precision = std::clamp(precision, 1, maxDigits);
    Decimal d = toDecimal(value);
    roundAt(d, precision);
    if (d.isZero())
        return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    const int count = static_cast<int>(d.digits.size());
    // Checked on the rounded number. 0.00001 has exponent -4 and stays fixed; 0.000001 has -5 and
    // becomes 1E-6.
    if (d.exponent > precision || d.exponent < -4) {
        out += QLatin1Char(d.digits.front());
        if (count > 1)
            out += settings.decimalSeparator + QString::fromLatin1(d.digits.substr(1));
        // The mantissa here has one digit before the point while Decimal has none, hence one less:
        // 1.5E20 is stored as "15" with exponent 21.
        const int exponent = d.exponent - 1;
        out += QLatin1Char('E');
        if (exponent < 0)
            out += QLatin1Char('-');
        out += QString::number(std::abs(exponent));
        return out;
    }
    out += d.exponent > 0 ? integerDigits(d) : QStringLiteral("0");
    // Asks for just the stored digits behind the point. For 1200, "12" with exponent 4, the count
    // is -2 and the fraction is empty.
    const QString fraction = fractionDigits(d, count - d.exponent, d.exponent);
    if (!fraction.isEmpty())
        out += settings.decimalSeparator + fraction;
    return out;
}

QString FormatFloat(const QString& mask, long double value, const RegionalSettings& settings)
{
    if (!std::isfinite(value))
        return FormatGeneral(value, generalDigits, settings);
    const std::array<QString, 3> sections = splitSections(mask);
    std::size_t index = 0;
    bool minus = false;
    // Zero uses the third section, or the first if that is empty. A negative value uses the
    // second, which then has to show the sign in its own text; without one, the first section is
    // used and a minus is put in front.
    if (value == 0) {
        index = sections[2].isEmpty() ? 0 : 2;
    } else if (value < 0) {
        if (sections[1].isEmpty())
            minus = true;
        else
            index = 1;
    }
    // General notation gets the signed value and writes the minus itself, so the minus flag is not
    // used on this path.
    if (sections[index].isEmpty())
        return FormatGeneral(value, generalDigits, settings);
    const SectionResult result = formatSection(sections[index], std::fabs(value), settings);
    if (result.tooLong)
        return FormatGeneral(value, generalDigits, settings);
    // A value that rounds to nothing is shown as zero: -0.001 under "0.00;(0.00);none" gives the
    // third section's text, not (0.00). Without a third section the chosen one stands.
    if (result.roundedToZero && value != 0 && index != 2 && !sections[2].isEmpty())
        return formatSection(sections[2], 0, settings).text;
    return minus ? QLatin1Char('-') + result.text : result.text;
}

QString FormatCurrency(long double value, int decimals, int digits, const RegionalSettings& settings)
{
    const Fixed fixed = fixedNotation(value, decimals, digits, true, settings);
    return fixed.general ? fixed.text : placeCurrency(fixed.text, fixed.negative, settings);
}

QString FormatPercentage(long double value, int decimals, int digits, const RegionalSettings& settings)
{
    const Fixed fixed = fixedNotation(value, decimals, digits, false, settings);
    return (fixed.negative ? QStringLiteral("-") : QString()) + fixed.text + QLatin1Char('%');
}
