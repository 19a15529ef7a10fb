/*
 * Runs external programs from the main window, either the current file or a command line typed
 * into RunProg, and reports the outcome in the Sl1 caption and a message box. Both routes set the
 * launcher's command line first and then go through startAndWait, which reads it back for the
 * caption. A start that succeeds leaves the closing report to launchprogAfterExec; a refused one
 * is reported on the spot.
 */
#include "mainwindow/Quorvel.h"

#include "components/NumCtrl.h"
#include "components/Nstatln.h"
#include "components/xPrgExec.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/os/Process.h"
#include "utilities/Utils.h"

#include <QAction>
#include <QScopeGuard>

#include <optional>

void TQuorvel::connectRunPrograms()
{
    connect(On1, &QAction::triggered, this, platform::handler([this] { On1Click(); }));
    connect(Off1, &QAction::triggered, this, platform::handler([this] { Off1Click(); }));
    launchprog->OnAfterExec = platform::handler([this] { launchprogAfterExec(); });
    // True gives up the wait. No is the default button, so a stray Enter keeps waiting.
    launchprog->OnCloseWhileWaiting = [this] {
        return platform::messageDlg(QStringLiteral("Quorvel is waiting for %1 to end.\nStop waiting and close?")
                                        .arg(launchprog->CmdLine()),
                                    platform::MsgType::Confirmation, platform::MsgButtons::YesNoDefaultNo)
            == platform::MsgResult::Yes;
    };
    RunProg->OnDblClick = platform::handler([this] { RunProgDblClick(); });
    platform::onEnterKey(RunProg->widget(), [this] { RunProgDblClick(); });
}

// Directory and name are joined without a separator, so CurrentDir must already end in one.
void TQuorvel::LaunchProgram()
{
    // The file's path is one word, whatever characters its name holds.
    const QString path = CurrentDir + CurrentFileName;
    launchprog->setCmdLine(platform::quoteWord(path));
    startAndWait(QStringLiteral("Cannot launch ") + path);
}

void TQuorvel::RunProgDblClick()
{
    // Emptied afterwards on every path: after the program's end or the message.
    const auto emptied = qScopeGuard([this] { RunProg->setText(QString()); });
    const QString line = RunProg->text();
    // Passed on unquoted, unlike the path in LaunchProgram, so the typed line can carry arguments.
    launchprog->setCmdLine(line);
    startAndWait(QStringLiteral("Cannot run ") + line);
}

void TQuorvel::startAndWait(const QString& refusal)
{
    // Shown while the launcher waits; a refused start replaces it with the reason.
    const QString line = launchprog->CmdLine();
    const QString shown = line.size() > 200 ? line.left(200) + QStringLiteral("...") : line;
    Sl1->setCaption(QStringLiteral("Waiting for %1 and what it started; close to stop waiting")
                        .arg(shown));
    if (launchprog->Execute())
        return;
    // Clipped for the caption only, so that the reason after it stays near: 230 characters become
    // 220 plus "...". The box below gets the full text.
    const QString told = refusal.size() > 220 ? refusal.left(220) + QStringLiteral("...") : refusal;
    const std::optional<TStartRefused>& failure = launchprog->StartFailure();
    Sl1->setCaption(told + QStringLiteral(": ") + (failure ? failure->reason() : QStringLiteral("not started")));
    InfoBox(refusal);
}

void TQuorvel::launchprogAfterExec()
{
    // Set before the box opens, so "Waiting for" is already gone while the message shows.
    Sl1->setCaption(QStringLiteral("Ended: ") + launchprog->CmdLine());
    InfoBox(QStringLiteral("Program has been terminated"));
}

// The check marks and LaunchExe change together here and in Off1Click, which keeps the menu true
// to the flag.
void TQuorvel::On1Click()
{
    setChecks(On1, Off1, true);
    LaunchExe = 1;
}

void TQuorvel::Off1Click()
{
    setChecks(On1, Off1, false);
    LaunchExe = 0;
}
