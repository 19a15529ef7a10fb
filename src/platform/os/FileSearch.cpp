/*
 * Matches file names against wildcard masks and finds the first matching entry of a directory. A
 * FileMask prepares its mask once in two forms: an fnmatch pattern with '[' escaped, and the plain
 * bytes for ASCII masks. matchesBytes uses the hand-written matcher when mask and name are both
 * ASCII and fnmatch otherwise, so a change to one route's rules has to be made in the other too.
 * FindFirst splits its pattern into directory and mask, then keeps the smallest matching name
 * while reading.
 */
#include "platform/os/FileSearch.h"
#include "platform/core/FileNames.h"

#include <QByteArray>
#include <QFile>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {
// Only '*' and '?' are wildcards; '[' and '\\' stand for themselves.
QByteArray encodedPattern(QString pattern)
{
    // "[[]" is a set holding only '[', so "a[1]" becomes "a[[]1]"; the ']' left over opens nothing
    // and is literal.
    return platform::encodeFileName(pattern.replace(QLatin1Char('['), QStringLiteral("[[]")));
}

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// fnmatch(pattern, name, FNM_CASEFOLD | FNM_PERIOD | FNM_NOESCAPE) for ASCII texts whose only
// wildcards are '*' and '?', without its conversion to wide characters.
bool matchesAscii(std::string_view pattern, std::string_view name)
{
    // A leading dot has to be spelt out in the pattern: "*.txt" does not match ".txt".
    if (!name.empty() && name.front() == '.' && (pattern.empty() || pattern.front() != '.'))
        return false;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;  // pattern position after the last '*'
    std::size_t resume = 0;                     // name position that '*' covers up to
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts behind it.
            // For "*ab" and "aab", 'b' fails against the second 'a', so p returns to 1 and n to 1,
            // and "ab" then fits.
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain: "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

FileMask::FileMask(const QString& mask)
    : everything_(mask == QLatin1String("*.*") || mask == QLatin1String("*")), pattern_(encodedPattern(mask))
{
    const QByteArray raw = platform::encodeFileName(mask);
    if (isAscii(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())))) {
        asciiPattern_ = raw;
        ascii_ = true;
    }
    // "name.*" also matches "name" without an extension.
    if (mask.endsWith(QLatin1String(".*"))) {
        // For "read.*" this holds "read". An empty result counts in matchesBytes as having no such
        // form.
        withoutAnyExt_ = encodedPattern(mask.chopped(2));
        asciiWithoutAnyExt_ = asciiPattern_.chopped(ascii_ ? 2 : 0);
    }
}

bool FileMask::matches(const QString& name) const
{
    if (everything_)
        return true;
    const QByteArray n = platform::encodeFileName(name);
    return matchesBytes(std::string_view(n.constData(), static_cast<std::size_t>(n.size())));
}

bool FileMask::matchesBytes(std::string_view name) const
{
    if (everything_)
        return true;
    const bool anyExt = !withoutAnyExt_.isEmpty() && name.find('.') == std::string_view::npos;
    if (ascii_ && isAscii(name)) {
        const QByteArray& p = anyExt ? asciiWithoutAnyExt_ : asciiPattern_;
        return matchesAscii(std::string_view(p.constData(), static_cast<std::size_t>(p.size())), name);
    }
    const QByteArray& p = anyExt ? withoutAnyExt_ : pattern_;
    // fnmatch ignores the view's length and reads up to the zero byte, so the name must be
    // zero-terminated.
    return fnmatch(p.constData(), name.data(), FNM_CASEFOLD | FNM_PERIOD | FNM_NOESCAPE) == 0;
}

bool MatchesMask(const QString& name, const QString& mask)
{
    return FileMask(mask).matches(name);
}

std::optional<SearchRec> FindFirst(const QString& pattern)
{
    const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : pattern.left(slash));
    const QString mask = slash < 0 ? pattern : pattern.mid(slash + 1);
    // A pattern that is empty or ends in '/' names no entry.
    if (mask.isEmpty())
        return std::nullopt;
    const QByteArray dirName = platform::encodeFileName(dir);
    std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dirName.constData()), closedir);
    if (!handle)
        return std::nullopt;
    std::optional<QString> best;
    while (const dirent* entry = readdir(handle.get())) {
        const QString name = platform::decodeFileName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!MatchesMask(name, mask))
            continue;
        if (!best || name.compare(*best, Qt::CaseInsensitive) < 0)
            best = name;
    }
    if (!best)
        return std::nullopt;
    struct stat info {};
    const QByteArray path = dirName + '/' + platform::encodeFileName(*best);
    // A link reports the size of what it names; a dangling one its own.
    if (stat(path.constData(), &info) != 0 && lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return SearchRec{*best, static_cast<qint64>(info.st_size)};
}

} // namespace platform
