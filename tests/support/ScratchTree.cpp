/*
 * Builds directories, files and symbolic links in a temporary directory, throwing when a step
 * fails. The current directory is saved at the start and restored at the end.
 */
#include "support/ScratchTree.h"
#include "platform/os/Drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <unistd.h>

namespace {

[[noreturn]] void cannotMake(const QString& what)
{
    throw std::runtime_error("cannot make " + what.toStdString());
}

} // namespace

ScratchTree::ScratchTree() : saved_(platform::currentDirectory())
{
    if (!dir_.isValid())
        cannotMake(QStringLiteral("a temporary directory"));
    // Resolves symbolic links in the temporary path, so it compares equal to canonical paths.
    base_ = QFileInfo(dir_.path()).canonicalFilePath();
}

ScratchTree::~ScratchTree()
{
    // Runs before dir_ is destroyed, so the process has left the tree when it is removed.
    platform::setDriveListForTests(std::nullopt);
    QDir::setCurrent(saved_);
}

void ScratchTree::makeDir(const QString& relative) const
{
    if (!QDir(base_).mkpath(relative))
        cannotMake(path(relative));
}

void ScratchTree::makeFile(const QString& relative, qint64 size) const
{
    const QString file = path(relative);
    if (!QDir().mkpath(QFileInfo(file).path()))
        cannotMake(QFileInfo(file).path());
    QFile out(file);
    // Sets the length without writing any data.
    if (!out.open(QIODevice::WriteOnly) || !out.resize(size))
        cannotMake(file);
}

void ScratchTree::makeLink(const QString& relative, const QString& target) const
{
    // The target is stored as given and need not exist.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()) != 0)
        cannotMake(path(relative));
}
