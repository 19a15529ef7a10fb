/*
 * Puts the local zone file into TZ when that is unset, and leaves this addition out of the
 * environment lists it builds for other programs.
 */
#include "platform/os/TimeZone.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* localZone = ":/etc/localtime";
bool named = false;

} // namespace

void nameLocalTimeZone()
{
    if (std::getenv("TZ") != nullptr)
        return;
    ::setenv("TZ", localZone, 1);
    ::tzset();
    named = true;
}

std::vector<char*> programEnvironment()
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The value is compared too, so a TZ that was set to something else in the meantime is
        // passed on.
        if (named && std::strncmp(*entry, "TZ=", 3) == 0 && std::strcmp(*entry + 3, localZone) == 0)
            continue;
        environment.push_back(*entry);
    }
    // The pointers still belong to environ; exec calls expect the null at the end.
    environment.push_back(nullptr);
    return environment;
}

} // namespace platform
