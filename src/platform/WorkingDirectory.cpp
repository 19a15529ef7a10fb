/*
 * Changes the process's directory through chdir and turns a failure, or an empty path counted as
 * ENOENT, into an IOError with the number and its text.
 */
#include "platform/WorkingDirectory.h"
#include "platform/Error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

void changeDirectory(const QString& path)
{
    if (path.isEmpty() || chdir(QFile::encodeName(path).constData()) != 0) {
        const int code = path.isEmpty() ? ENOENT : errno;
        throw IOError(code, QStringLiteral("Cannot change to directory %1: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(code))));
    }
}

} // namespace platform
