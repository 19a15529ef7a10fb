#include "platform/Application.h"

#include <gtest/gtest.h>

// Test executables run with a real application object (offscreen or under Xvfb).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    platform::Application app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Quorvel"));
    return RUN_ALL_TESTS();
}
