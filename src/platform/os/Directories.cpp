/*
 * Wraps the system's directory calls for QString paths: the two that act throw an IOError on
 * failure, while the query answers false.
 */
#include "platform/os/Directories.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void fail(int code, const QString& what, const QString& path)
{
    throw IOError(code, QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))));
}

} // namespace

void changeDirectory(const QString& path)
{
    // An empty path is refused as ENOENT without asking the system.
    if (path.isEmpty())
        fail(ENOENT, QStringLiteral("Cannot change to directory"), path);
    if (chdir(platform::encodeFileName(path).constData()) != 0)
        fail(errno, QStringLiteral("Cannot change to directory"), path);
}

void makeDirectory(const QString& path)
{
    if (path.isEmpty())
        fail(ENOENT, QStringLiteral("Cannot create directory"), path);
    // The umask narrows 0777. Parents are not created, and an existing directory fails with
    // EEXIST.
    if (mkdir(platform::encodeFileName(path).constData(), 0777) != 0)
        fail(errno, QStringLiteral("Cannot create directory"), path);
}

bool directoryExists(const QString& path)
{
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat info {};
    return !path.isEmpty() && stat(platform::encodeFileName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace platform
