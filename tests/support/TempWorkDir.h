#pragma once
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory that is the working directory for its lifetime. At its end the
// earlier working directory is entered again and the directory removed with its content.
class TempWorkDir {
public:
    TempWorkDir() : saved_(QDir::currentPath()), entered_(dir_.isValid() && QDir::setCurrent(dir_.path())) {}
    ~TempWorkDir() { QDir::setCurrent(saved_); }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    // True when the directory was made and entered.
    bool isValid() const { return entered_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Leaves and removes the directory now, for a process that ends without running destructors.
    void remove()
    {
        QDir::setCurrent(saved_);
        dir_.remove();
    }

private:
    QTemporaryDir dir_;
    QString saved_;
    bool entered_;
};
