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
    return platform::encodeFileName(pattern.replace(QLatin1Char('['), QStringLiteral("[[]")));
}
} // namespace

FileMask::FileMask(const QString& mask)
    : everything_(mask == QLatin1String("*.*") || mask == QLatin1String("*")), pattern_(encodedPattern(mask))
{
    // "name.*" also matches "name" without an extension.
    if (mask.endsWith(QLatin1String(".*")))
        withoutAnyExt_ = encodedPattern(mask.chopped(2));
}

bool FileMask::matches(const QString& name) const
{
    if (everything_)
        return true;
    const QByteArray& p = !withoutAnyExt_.isEmpty() && !name.contains(QLatin1Char('.')) ? withoutAnyExt_ : pattern_;
    const QByteArray n = platform::encodeFileName(name);
    return fnmatch(p.constData(), n.constData(), FNM_CASEFOLD | FNM_PERIOD | FNM_NOESCAPE) == 0;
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
