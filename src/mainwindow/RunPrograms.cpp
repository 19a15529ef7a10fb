/*
 * Starts external programs from the main window, either the current file or the command line typed
 * into RunProg, both through the one launchprog object. Each start sets the command line before
 * calling Execute, and a false result leads to a message naming what could not be started. The
 * handlers are reached only once connectRunPrograms has run.
 */
#include "mainwindow/Quorvel.h"

#include "components/NumCtrl.h"
#include "components/xPrgExec.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/os/Process.h"
#include "utilities/Utils.h"

#include <QAction>
#include <QScopeGuard>

void TQuorvel::connectRunPrograms()
{
    connect(On1, &QAction::triggered, this, platform::handler([this] { On1Click(); }));
    connect(Off1, &QAction::triggered, this, platform::handler([this] { Off1Click(); }));
    launchprog->OnAfterExec = platform::handler([this] { launchprogAfterExec(); });
    RunProg->OnDblClick = platform::handler([this] { RunProgDblClick(); });
    platform::onEnterKey(RunProg->widget(), [this] { RunProgDblClick(); });
}

void TQuorvel::LaunchProgram()
{
    // The file's path is one word, whatever characters its name holds.
    const QString path = CurrentDir + CurrentFileName;
    launchprog->setCmdLine(platform::quoteWord(path));
    if (!launchprog->Execute())
        InfoBox(QStringLiteral("Cannot launch ") + path);
}

void TQuorvel::RunProgDblClick()
{
    // Emptied afterwards on every path: after the program's end or the message.
    const auto emptied = qScopeGuard([this] { RunProg->setText(QString()); });
    const QString line = RunProg->text();
    // Passed on unquoted, unlike the path in LaunchProgram, so a typed line can hold a program
    // followed by its arguments.
    launchprog->setCmdLine(line);
    if (!launchprog->Execute())
        InfoBox(QStringLiteral("Cannot run ") + line);
}

void TQuorvel::launchprogAfterExec()
{
    InfoBox(QStringLiteral("Program has been terminated"));
}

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
