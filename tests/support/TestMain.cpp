#include "platform/ui/Application.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Test executables run with a real application object (offscreen or under Xvfb). Each gets a
// runtime directory of its own, so main windows built in tests neither meet a copy of the
// program the user runs nor the windows of another test executable. Listing the tests (as the
// build does to register them) needs neither.
//
// The tests compare messages with the system's texts in English: the messages' language is C
// for the test and every program it starts, whatever the user's locale. Numbers, dates and
// sorting keep the user's locale (LC_ALL, which would override the messages', becomes LANG).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (const QByteArray all = qgetenv("LC_ALL"); !all.isEmpty()) {
        qputenv("LANG", all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_MESSAGES", "C.UTF-8");
    // Static, so that a process ended by exit() (a death test's child) removes it as well.
    static const QTemporaryDir runtime;
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::Application app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Quorvel"));
    return RUN_ALL_TESTS();
}
