#pragma once
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// A tree of directories and files for the tests of the browser and its drives, under a
// temporary directory named with its links resolved (as the browser shows paths). The test
// may change the current directory and the drive list: at the tree's end the earlier current
// directory is entered again, the system's drive list taken back and the tree removed.
// A fixture that cannot be made throws, which fails the test.
class ScratchTree {
public:
    ScratchTree();
    ~ScratchTree();
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    const QString& base() const { return base_; }
    QString path(const QString& relative) const { return base_ + QLatin1Char('/') + relative; }

    // Makes a directory and the missing ones above it.
    void makeDir(const QString& relative) const;
    // Makes a file of size bytes (sparse: large sizes cost no room) and its missing directories.
    void makeFile(const QString& relative, qint64 size) const;
    // Makes a symbolic link holding target as given (relative to the link's directory unless
    // absolute).
    void makeLink(const QString& relative, const QString& target) const;

private:
    QTemporaryDir dir_;
    QString base_;
    QString saved_;
};
