#pragma once
#include <vector>

namespace platform {

// While TZ is unset, every mktime and localtime looks at /etc/localtime again (a stat each):
// libzip converts each entry's date that way, 100,000 times for 100,000 entries. Naming that
// same file in TZ lets them see that the zone has not changed. Called once at start-up, before
// any other thread runs, as setenv must be; does nothing when TZ is set already.
void nameLocalTimeZone();

// The environment for a program this one starts: environ less the TZ that nameLocalTimeZone()
// added, so that the program sees the environment it would have seen without it.
std::vector<char*> programEnvironment();

} // namespace platform
