#include "platform/os/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {
namespace {

// The home trash, made when missing (as freedesktop.org's trash standard asks); empty when
// it cannot be made.
QString homeTrash()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return {};
    const QString trash = dataHome + QStringLiteral("/Trash");
    if (!QDir().mkpath(trash) || !QFileInfo(trash).isDir())
        return {};
    QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return trash;
}

} // namespace

std::optional<QString> moveToTrash(const QString& path)
{
    // Without a home trash QFile::moveToTrash falls back to the current directory, and would
    // put the file into a "files" folder there.
    if (homeTrash().isEmpty())
        return std::nullopt;
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return std::nullopt;
    return inTrash;
}

} // namespace platform
