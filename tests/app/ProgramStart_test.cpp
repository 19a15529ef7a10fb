// What the program does before it shows a window: options that end it at once, and a start
// without a display.
#include "support/QtPrint.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;  // -1: did not end normally (a crash or an abort)
    QString out;
    QString err;
};

// Runs the program to its end in exactly the given environment. After 15 seconds it is killed and
// the untouched outcome is returned, so a hang shows as status -1 with both texts empty.
Outcome start(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess quorvel;
    quorvel.setProcessEnvironment(env);
    quorvel.start(QStringLiteral(QUORVEL_BINARY), arguments);
    Outcome outcome;
    if (!quorvel.waitForFinished(15000)) {
        quorvel.kill();
        quorvel.waitForFinished();
        return outcome;
    }
    outcome.out = QString::fromLocal8Bit(quorvel.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(quorvel.readAllStandardError());
    // An exit code means something after a normal exit alone; a crash keeps the -1.
    if (quorvel.exitStatus() == QProcess::NormalExit)
        outcome.status = quorvel.exitCode();
    return outcome;
}

// The platform variable goes too, since it could select a Qt platform that needs no display.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

TEST(ProgramStart, OptionsEndItAtOnceWithoutADisplay)
{
    const struct {
        QStringList arguments;
        int status;
        // Null means that the text has to start with the usage line; otherwise the whole output
        // must match.
        const char* out;
        const char* errStart;
    } cases[] = {
        {{"--version"}, 0, "Quorvel " QUORVEL_VERSION "\n", ""},
        {{"--help", "/tmp"}, 0, nullptr, ""},
        {{"--bogus"}, 2, "", "quorvel: Unknown option 'bogus'.\n\nUsage: quorvel"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = start(c.arguments, withoutDisplay());
        const QString label = c.arguments.join(' ');
        EXPECT_EQ(outcome.status, c.status) << label << ": " << outcome.err;
        if (c.out != nullptr) {
            EXPECT_EQ(outcome.out, QString::fromLatin1(c.out)) << label;
        } else {
            EXPECT_TRUE(outcome.out.startsWith(QStringLiteral("Usage: quorvel"))) << label << ": " << outcome.out;
        }
        // Every string starts with an empty one, so "nothing on stderr" needs an exact comparison.
        if (*c.errStart == '\0') {
            EXPECT_EQ(outcome.err, QString()) << label;
        } else {
            EXPECT_TRUE(outcome.err.startsWith(QString::fromLatin1(c.errStart))) << label << ": " << outcome.err;
        }
    }
}

TEST(ProgramStart, WithoutADisplayItSaysSoInOneLineAndEndsWithStatusOne)
{
    // DISPLAY is set here but leads nowhere, which must give a different message from DISPLAY not
    // being set. Naming xcb keeps Qt from choosing another platform.
    QProcessEnvironment unreachable = withoutDisplay();
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9876"));
    unreachable.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const struct {
        const char* label;
        QProcessEnvironment env;
        const char* err;
    } cases[] = {
        {"no display set", withoutDisplay(), "quorvel: cannot show a window: no display (DISPLAY is not set)\n"},
        {"a display no one serves", unreachable, "quorvel: cannot show a window: could not connect to display :9876\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = start({QStringLiteral("/tmp")}, c.env);
        // Qt aborts the process when it cannot initialise a platform plugin, so status 1 shows
        // that the program ended in its own way first.
        EXPECT_EQ(outcome.status, 1) << c.label << " (-1: it aborted)";
        // The exact comparison also fails on extra lines, such as Qt's own warnings.
        EXPECT_EQ(outcome.err, QString::fromLatin1(c.err)) << c.label;
        EXPECT_EQ(outcome.out, QString()) << c.label;
    }
}

} // namespace
