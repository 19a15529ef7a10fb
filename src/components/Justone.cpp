#include "components/Justone.h"
#include "platform/ui/Application.h"
#include "platform/os/SingleInstance.h"

#include <QWidget>

TJustOne::TJustOne(QWidget* owner, const QString& guardName)
    : QObject(owner), instance_(new platform::SingleInstance(guardName, this))
{
    if (instance_->isFirst()) {
        connect(instance_, &platform::SingleInstance::comeForwardRequested, this,
                platform::handler([this] { comeForward(); }));
        return;
    }
    // Nothing comes forward when the running copy cannot be reached; this copy still ends.
    instance_->requestComeForward();
    platform::postQuitRequest();
}

TJustOne::~TJustOne() = default;

bool TJustOne::isFirstCopy() const
{
    return instance_->isFirst();
}

void TJustOne::comeForward()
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
}
