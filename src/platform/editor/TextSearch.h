#pragma once
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

namespace platform {

// A text to look for in UTF-8 bytes, with or without regard to letter case. Without it, both
// sides are compared by Unicode's simple case folding (É and é, Σ and σ, K and the Kelvin
// sign). A byte that starts no well-formed character matches nothing.
class TextMatcher {
public:
    TextMatcher(const QString& text, bool matchCase, bool wholeWord);

    bool empty() const { return chars_.empty(); }
    // The first match starting at from or later and ending at to or before; {-1, -1} if none.
    std::pair<qsizetype, qsizetype> findForward(QByteArrayView text, qsizetype from, qsizetype to) const;
    // The last match ending at from or before and starting at to or later; {-1, -1} if none.
    std::pair<qsizetype, qsizetype> findBackward(QByteArrayView text, qsizetype from, qsizetype to) const;
    // Where a match starting at `at` and ending at limit or before ends; -1 when none starts there.
    qsizetype matchAt(QByteArrayView text, qsizetype at, qsizetype limit) const;

private:
    char32_t fold(char32_t c) const;
    bool isCandidate(unsigned char byte) const;

    std::vector<char32_t> chars_;
    bool matchCase_;
    bool wholeWord_;
};

} // namespace platform
