/*
 * Checks, in one pass through a single process, that naming the local zone sets TZ without
 * shifting local times, and that the environment handed to started programs hides that setting.
 * The steps build on one another: TZ is cleared, then named by the program, then set as a user
 * would, so their order matters.
 */
#include "platform/os/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Collects each TZ entry, not just the first, so a duplicate would show. The null check is for the
// terminator that programEnvironment puts last.
std::vector<std::string> zoneEntries(const std::vector<char*>& environment)
{
    std::vector<std::string> found;
    for (const char* entry : environment)
        if (entry != nullptr && std::strncmp(entry, "TZ=", 3) == 0)
            found.emplace_back(entry);
    return found;
}

} // namespace

// One test: nameLocalTimeZone acts once per process, as the program calls it.
TEST(TimeZone, TheLocalZoneIsNamedForThisProgramAndNotForThoseItStarts)
{
    ::unsetenv("TZ");
    const std::time_t newYear = 1798761600;  // 2027-01-01 00:00 UTC
    std::tm before {};
    // Taken while TZ is unset: the reference for the hour and offset compared below.
    ASSERT_NE(::localtime_r(&newYear, &before), nullptr);

    platform::nameLocalTimeZone();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    std::tm after {};
    ASSERT_NE(::localtime_r(&newYear, &after), nullptr);
    EXPECT_EQ(after.tm_hour, before.tm_hour) << "the same zone, named";
    EXPECT_EQ(after.tm_gmtoff, before.tm_gmtoff);

    const std::vector<char*> started = platform::programEnvironment();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back(), nullptr) << "ends as an environment must";
    EXPECT_TRUE(zoneEntries(started).empty()) << "a started program sees TZ unset, as it was";
    ::setenv("QUORVEL_TEST_MARK", "1", 1);
    bool markSeen = false;
    for (const char* entry : platform::programEnvironment())
        markSeen = markSeen || (entry != nullptr && std::strcmp(entry, "QUORVEL_TEST_MARK=1") == 0);
    EXPECT_TRUE(markSeen) << "the rest of the environment goes along";

    // A zone the user set is the user's: kept, and passed on.
    ::setenv("TZ", "Europe/Berlin", 1);
    platform::nameLocalTimeZone();
    EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
    EXPECT_EQ(zoneEntries(platform::programEnvironment()), std::vector<std::string>{"TZ=Europe/Berlin"});
}
