#include "platform/editor/TextSearch.h"
#include "platform/os/TextFile.h"

#include <QChar>
#include <QList>

namespace platform {
namespace {

constexpr char32_t NoCharacter = 0xFFFFFFFF;

// The character at `at` and its length in bytes; a byte that starts none is NoCharacter of 1.
std::pair<char32_t, qsizetype> charAt(QByteArrayView text, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    const qsizetype length = utf8CharLength(text.sliced(at));
    if (length == 0)
        return {NoCharacter, 1};
    char32_t c = lead & (0x7F >> length);
    for (qsizetype i = 1; i < length; ++i)
        c = c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {c, length};
}

bool isWordChar(char32_t c)
{
    if (c == NoCharacter)
        return false;
    return c == U'_' || QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// The character that ends just before `at`; NoCharacter at the start of the text.
char32_t charBefore(QByteArrayView text, qsizetype at)
{
    for (qsizetype back = 1; back <= 4 && back <= at; ++back) {
        if ((static_cast<unsigned char>(text[at - back]) & 0xC0) != 0x80) {
            const auto [c, length] = charAt(text, at - back);
            return length == back ? c : NoCharacter;
        }
    }
    return NoCharacter;
}

} // namespace

TextMatcher::TextMatcher(const QString& text, bool matchCase, bool wholeWord)
    : matchCase_(matchCase), wholeWord_(wholeWord)
{
    for (const char32_t c : text.toUcs4())
        chars_.push_back(fold(c));
}

char32_t TextMatcher::fold(char32_t c) const
{
    if (matchCase_ || c == NoCharacter)
        return c;
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// Whether a match may start at a byte: any lead of a longer character (several fold to one
// ASCII letter), or an ASCII character that folds to the first one sought.
bool TextMatcher::isCandidate(unsigned char byte) const
{
    return byte >= 0x80 || fold(byte) == chars_.front();
}

qsizetype TextMatcher::matchAt(QByteArrayView text, qsizetype at, qsizetype limit) const
{
    qsizetype end = at;
    for (const char32_t wanted : chars_) {
        if (end >= limit)
            return -1;
        const auto [c, length] = charAt(text, end);
        if (end + length > limit || fold(c) != wanted)
            return -1;
        end += length;
    }
    if (wholeWord_) {
        if (isWordChar(charBefore(text, at)))
            return -1;
        if (end < text.size() && isWordChar(charAt(text, end).first))
            return -1;
    }
    return end;
}

std::pair<qsizetype, qsizetype> TextMatcher::findForward(QByteArrayView text, qsizetype from, qsizetype to) const
{
    if (empty())
        return {-1, -1};
    for (qsizetype at = from; at < to; ++at) {
        if (!isCandidate(static_cast<unsigned char>(text[at])))
            continue;
        const qsizetype end = matchAt(text, at, to);
        if (end >= 0)
            return {at, end};
    }
    return {-1, -1};
}

std::pair<qsizetype, qsizetype> TextMatcher::findBackward(QByteArrayView text, qsizetype from, qsizetype to) const
{
    if (empty())
        return {-1, -1};
    for (qsizetype at = from - 1; at >= to; --at) {
        if (!isCandidate(static_cast<unsigned char>(text[at])))
            continue;
        const qsizetype end = matchAt(text, at, from);
        if (end >= 0)
            return {at, end};
    }
    return {-1, -1};
}

} // namespace platform
