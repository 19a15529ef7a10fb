#pragma once
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace platform {

// The path of a private file of the program (a helper program, a data file): beside the
// executable when it is there (the build tree), else <executable's folder>/../lib/quorvel/<name>
// (an installed program).
inline QString installedFile(const QString& name)
{
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QDir folder = QFileInfo(executable).absoluteDir();
    const QString beside = folder.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral("../lib/quorvel/") + name));
}

} // namespace platform
