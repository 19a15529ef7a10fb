#include "app/Startup.h"
#include "platform/Application.h"

int runQuorvel(int argc, char** argv)
{
    platform::Application app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Quorvel"));
    return platform::Application::exec();
}
