#pragma once
#include "platform/files/UniqueFd.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// Watches one directory and gathers its changes: a burst of them (a program unpacking ten
// thousand files) comes out as one call of onChanged once the directory has been quiet for
// quietMs, or every maxWaitMs while the burst goes on.
class DirectoryWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMs = 150;
    static constexpr int maxWaitMs = 2000;

    explicit DirectoryWatch(QObject* parent = nullptr);

    // Watches path instead of the directory before; an empty path watches nothing.
    void watch(const QString& path);
    QString watched() const { return watched_; }

    std::function<void()> onChanged;

private:
    void readEvents();
    void changed();
    void fire();

    platform::UniqueFd inotify_;
    QSocketNotifier* notifier_ = nullptr;
    int watch_ = -1;
    QTimer quiet_;
    QElapsedTimer pendingSince_;
    QString watched_;
};
