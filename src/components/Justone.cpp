#include "components/Justone.h"
#include "platform/ui/Application.h"
#include "platform/os/SingleInstance.h"

#include <QApplication>
#include <QWidget>
#include <QtDebug>

TJustOne::TJustOne(QWidget* owner, const QString& guardName, const QList<QByteArray>& handOver)
    : QObject(owner), instance_(new platform::SingleInstance(guardName, this))
{
    if (instance_->isFirst()) {
        connect(instance_, &platform::SingleInstance::comeForwardRequested, this,
                platform::handler([this](const QList<QByteArray>& paths) { comeForward(paths); }));
        return;
    }
    const auto taken = platform::SingleInstance::parseRequest(platform::SingleInstance::comeForwardRequest(handOver));
    if (taken && taken->size() < handOver.size())
        qWarning().noquote() << handOver.size() - taken->size() << "of the paths do not fit the request to the running copy";
    // Nothing comes forward when the running copy cannot be reached; this copy still ends.
    instance_->requestComeForward(handOver);
    platform::postQuitRequest();
}

TJustOne::~TJustOne() = default;

bool TJustOne::isFirstCopy() const
{
    return instance_->isFirst();
}

void TJustOne::comeForward(const QList<QByteArray>& paths)
{
    auto* owner = qobject_cast<QWidget*>(parent());
    if (!owner)
        return;
    QWidget* window = owner->window();
    if (window->isMinimized()) {
        // Back to the placement it had before, maximised included.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
    }
    window->raise();
    window->activateWindow();
    // An open modal window stays above its owner and keeps the input.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    if (!paths.isEmpty() && OnOpenPaths)
        OnOpenPaths(paths);
}
