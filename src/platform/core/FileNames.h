#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>

// File names as the file system holds them (bytes) and as text. Valid UTF-8 decodes as such;
// each byte that does not decode stands for itself as the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF), which no decoded text contains. Every name therefore decodes and encodes
// back to the very same bytes, and a path built from a listed name names that entry.
namespace platform {

namespace fileNameDetail {

constexpr char16_t escapeBase = 0xDC00;

constexpr bool isEscape(char16_t c)
{
    return c >= escapeBase + 0x80 && c <= escapeBase + 0xFF;
}

// Length of the well-formed UTF-8 sequence at bytes[i] (no overlong form, no surrogate,
// nothing beyond U+10FFFF), or 0 when none starts there.
inline int sequenceLength(QByteArrayView bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace fileNameDetail

// True when name holds a byte that does not decode.
inline bool hasUndecodableBytes(QStringView name)
{
    for (const QChar c : name)
        if (fileNameDetail::isEscape(c.unicode()))
            return true;
    return false;
}

inline QString decodeFileName(QByteArrayView bytes)
{
    using namespace fileNameDetail;
    qsizetype valid = 0;
    for (int length = 0; valid < bytes.size() && (length = sequenceLength(bytes, valid)) != 0;)
        valid += length;
    if (valid == bytes.size())
        return QString::fromUtf8(bytes);
    QString name = QString::fromUtf8(bytes.first(valid));
    for (qsizetype i = valid; i < bytes.size();) {
        const int length = sequenceLength(bytes, i);
        if (length == 0) {
            name += QChar(static_cast<char16_t>(escapeBase + static_cast<std::uint8_t>(bytes[i])));
            ++i;
        } else {
            name += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
        }
    }
    return name;
}

inline QByteArray encodeFileName(QStringView name)
{
    using namespace fileNameDetail;
    if (!hasUndecodableBytes(name))
        return name.toUtf8();
    QByteArray bytes;
    qsizetype run = 0;  // start of the text not yet encoded
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name[i].unicode()))
            continue;
        bytes += name.sliced(run, i - run).toUtf8();
        bytes += static_cast<char>(name[i].unicode() - escapeBase);
        run = i + 1;
    }
    bytes += name.sliced(run).toUtf8();
    return bytes;
}

// The name for showing: each byte that does not decode as "\xHH" (upper-case hex digits).
inline QString visibleFileName(const QString& name)
{
    using namespace fileNameDetail;
    if (!hasUndecodableBytes(name))
        return name;
    QString shown;
    for (const QChar c : name) {
        if (isEscape(c.unicode()))
            shown += QStringLiteral("\\x") + QString::number(c.unicode() - escapeBase, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

} // namespace platform
