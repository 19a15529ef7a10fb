#include "platform/ui/Application.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Sizes and text widths in the tests are those of the windows laid out in DejaVu Sans, the
// default sans of a Debian desktop. A machine may prefer another font (Nimbus Sans, where only
// the URW fonts are installed): fontconfig is told to prefer DejaVu, before the system's own
// configuration is read.
constexpr char kFontConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Sans Serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
)";

void preferTheTestFont(const QString& dir)
{
    QFile file(dir + QStringLiteral("/fonts.conf"));
    if (file.open(QIODevice::WriteOnly) && file.write(kFontConfig) == qint64(sizeof kFontConfig - 1) && file.flush())
        qputenv("FONTCONFIG_FILE", QFile::encodeName(file.fileName()));
}

} // namespace

// Test executables run with a real application object (offscreen or under Xvfb). Each gets a
// runtime directory of its own, so main windows built in tests neither meet a copy of the
// program the user runs nor the windows of another test executable. Listing the tests (as the
// build does to register them) needs neither.
//
// The tests compare messages with the system's texts in English: the messages' language is C
// for the test and every program it starts, whatever the user's locale. Numbers, dates and
// sorting keep the user's locale (LC_ALL, which would override the messages', becomes LANG).
// The font is pinned the same way, through the environment, so that started programs use it too.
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
    qunsetenv("LANGUAGE"); // which would choose the messages' language itself
    // Static, so that a process ended by exit() (a death test's child) removes it as well.
    static const QTemporaryDir runtime;
    if (runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        preferTheTestFont(runtime.path());
    }
    platform::Application app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Quorvel"));
    const QString family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (family != QStringLiteral("DejaVu Sans"))
        std::fprintf(stderr, "The tests' font is %s, not DejaVu Sans (fonts-dejavu-core): sizes may differ.\n",
                     qPrintable(family));
    return RUN_ALL_TESTS();
}
