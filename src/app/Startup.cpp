#include "app/Startup.h"
#include "mainwindow/About.h"
#include "mainwindow/Quorvel.h"
#include "mainwindow/Setmask.h"
#include "platform/ui/Application.h"
#include "utilities/Utils.h"
#include "zip/Unzipper.h"

#include <QGuiApplication>
#include <memory>

int runQuorvel(int argc, char** argv)
{
    platform::Application app(argc, argv);
    const UtilitiesUnit utilities;  // metrics snapshot now, freed at the end
    platform::setApplicationTitle(QStringLiteral("Quorvel"));

    // The four windows live until the program ends; the first is the main window.
    // The window is shown before the browser reads its start directory.
    const auto main = std::make_unique<TQuorvel>(nullptr, TQuorvel::StartContent::WhenShown);
    const auto mask = std::make_unique<Tsfmask>(main.get());
    const auto zip = std::make_unique<TZipView>(main.get());
    const auto about = std::make_unique<TAboutQuorvel>(main.get());

    main->show();
    // The window system gets the request to map the window now, not when the loop first waits.
    QGuiApplication::sync();
    return platform::Application::exec();
}
