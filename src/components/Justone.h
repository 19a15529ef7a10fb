#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;
namespace platform {
class SingleInstance;
}

// Keeps the program to one running copy per user and display. Made while the main window is
// built, it acts at once: in the first copy it keeps the guard and, when a later copy asks,
// restores the owner's window if minimised, else raises and activates it; in a later copy it
// asks the running copy to come forward, hands it the paths to open, and asks its own
// application to end once its loop runs.
class TJustOne : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultGuardName = "quorvel";

    explicit TJustOne(QWidget* owner, const QString& guardName = QString::fromLatin1(defaultGuardName),
                      const QList<QByteArray>& handOver = {});
    ~TJustOne() override;

    // In the first copy: a later copy handed over these paths (absolute, the file system's
    // bytes) after the owner's window came forward. Not called for a start without paths.
    std::function<void(const QList<QByteArray>& paths)> OnOpenPaths;

    // Free text describing the component (its author's note); never stored, no effect at
    // run time.
    QString About;

    // False in a later copy, which is on its way out.
    bool isFirstCopy() const;

private:
    void comeForward(const QList<QByteArray>& paths);

    platform::SingleInstance* instance_ = nullptr;
};
