#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace platform {

// The directory of the running executable, without a trailing '/'; empty when the system does
// not say.
inline QString executableDirectory()
{
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), static_cast<std::size_t>(target.size()));
    if (n <= 0 || n >= target.size())
        return {};
    target.truncate(n);
    const qsizetype slash = target.lastIndexOf('/');
    return slash > 0 ? QFile::decodeName(target.left(slash)) : QStringLiteral("/");
}

// The path of a private file of the program (a module, a helper it starts): beside the
// executable when it is there, as in the build tree, else <exe dir>/<privateFromBin>/name,
// where an installation puts it (../libexec/quorvel by default). Both are found from the executable's own location, so an installed
// copy never reaches into a build tree and a moved tree still finds its files. Empty when the
// executable's location is unknown.
inline QString installedFile(const QString& name, const QString& privateFromBin)
{
    const QString directory = executableDirectory();
    if (directory.isEmpty())
        return {};
    const QString beside = QDir::cleanPath(directory + QLatin1Char('/') + name);
    if (QFile::exists(beside))
        return beside;
    // The directory is the executable's resolved one, so ".." may be taken away by its text.
    return QDir::cleanPath(directory + QLatin1Char('/') + privateFromBin + QLatin1Char('/') + name);
}

} // namespace platform
