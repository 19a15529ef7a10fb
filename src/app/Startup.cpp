#include "app/Startup.h"
#include "app/CommandLine.h"
#include "components/Justone.h"
#include "mainwindow/About.h"
#include "mainwindow/Quorvel.h"
#include "mainwindow/Setmask.h"
#include "platform/os/TimeZone.h"
#include "platform/ui/Application.h"
#include "utilities/Utils.h"
#include "zip/Unzipper.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

QByteArray currentDirectory()
{
    QByteArray buffer(4096, '\0');
    return ::getcwd(buffer.data(), static_cast<std::size_t>(buffer.size())) != nullptr ? QByteArray(buffer.constData())
                                                                                      : QByteArray();
}

// The sizes a window's frame and task switcher use; each one more costs time, as every size is
// decoded and sent to the window system.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/quorvel-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int runQuorvel(int argc, char** argv)
{
    platform::nameLocalTimeZone();  // before any thread starts
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const CommandLine line = readCommandLine(arguments, currentDirectory());
    if (line.exitCode) {
        std::fputs(line.output.toLocal8Bit().constData(), stdout);
        std::fputs(line.errors.toLocal8Bit().constData(), stderr);
        return *line.exitCode;
    }

    // The toolkit gets the program's name alone: every argument was read above, and a path
    // after "--" must not be taken for one of its options.
    int toolkitArgc = 1;
    platform::Application app(toolkitArgc, argv);  // without a display: one line on stderr, status 1
    const UtilitiesUnit utilities;  // metrics snapshot now, freed at the end
    platform::setApplicationTitle(QStringLiteral("Quorvel"));

    // The four windows live until the program ends; the first is the main window. A later copy
    // hands the paths to the running one while the main window is built. The window is shown
    // before the browser reads its start directory; the paths open once it has.
    const auto main = std::make_unique<TQuorvel>(nullptr, line.paths, TQuorvel::StartContent::WhenShown);
    const auto mask = std::make_unique<Tsfmask>(main.get());
    const auto zip = std::make_unique<TZipView>(main.get());
    const auto about = std::make_unique<TAboutQuorvel>(main.get());

    // Before the window shows: a signal from then on ends the program as a close would.
    if (main->JustOne1->isFirstCopy())
        main->followTerminationSignals();
    main->show();
    // The icon is for the window system's frame and task list, not for the window's own paint:
    // it is read and sent once the window is on the screen. Every window gets it then, the
    // ones made already included.
    platform::afterFirstExpose(main->windowHandle(), [] { QApplication::setWindowIcon(programIcon()); });
    // The window system gets the request to map the window now, not when the loop first waits.
    QGuiApplication::sync();
    if (main->JustOne1->isFirstCopy() && !line.paths.isEmpty())
        QTimer::singleShot(0, main.get(), [&main, &line] { main->OpenPaths(line.paths); });
    if (main->JustOne1->isFirstCopy())
        QTimer::singleShot(0, main.get(), [&main] { platform::guarded([&main] { main->offerKeptText(); }); });
    return platform::Application::exec();
}
