/*
 * Drives the real program on an X11 display from outside, with xdotool for keys and window
 * searches. One helper carries a full run from start to menu exit and is used with and without a
 * logo.gif in the working directory. A further test opens secondary windows and reads the captions
 * the window system holds for them. Each step waits for the window of the step before, since keys
 * sent too early would be lost.
 */
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Waits for a top-level window named exactly "Quorvel"; its X id or empty.
QString waitForWindow()
{
    // Polls for up to 15 seconds and takes the first id if several windows match. The anchors in
    // the pattern keep out longer titles such as "Quorvel - Zip Utility".
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        const QString ids = commandOutput(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Quorvel$"});
        if (!ids.isEmpty())
            return ids.split(QLatin1Char('\n')).first();
        QThread::msleep(100);
    }
    return {};
}

// Starts the real program in a fresh directory, checks its window, saves a screenshot into
// the build directory and closes it through Files > Exit.
void startLookAndClose(bool withLogo, const QString& shotName)
{
    QTemporaryDir work;
    QTemporaryDir runtime;
    ASSERT_TRUE(work.isValid() && runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The picture is made in the working directory the program is started in; without it that
    // directory stays empty.
    if (withLogo) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("gm"), {"convert", "-size", "160x100", "gradient:yellow-blue",
                                                           work.filePath(QStringLiteral("logo.gif"))}), 0);
    }
    // Declared after the temporary directories: when an ASSERT returns early, the QProcess
    // destructor kills the program before they are removed.
    QProcess quorvel;
    quorvel.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    quorvel.setProcessEnvironment(env);
    quorvel.start(QStringLiteral(QUORVEL_BINARY), {});
    ASSERT_TRUE(quorvel.waitForStarted());

    const QString id = waitForWindow();
    ASSERT_FALSE(id.isEmpty()) << "no window titled Quorvel appeared";
    QThread::msleep(500);  // let it paint
    const QString geometry = commandOutput(QStringLiteral("xdotool"), {"getwindowgeometry", id});
    // The size is the same with and without the picture.
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 562x395"))) << geometry;

    // Starting, the start-up picture included, needs none of the picture decoders.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(quorvel.processId()));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    // The kernel lists the file behind each mapping here, so a loaded shared library shows by its
    // path. This has to be read while the program is still running.
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("GraphicsMagick")) << "GraphicsMagick is loaded";

    const QString shot = QStringLiteral(QUORVEL_BUILD_DIR) + QLatin1Char('/') + shotName;
    // A picture left by an earlier run would make the existence check below pass.
    QFile::remove(shot);
    EXPECT_EQ(QProcess::execute(QStringLiteral("import"), {"-window", id, shot}), 0);
    EXPECT_TRUE(QFile::exists(shot));

    EXPECT_EQ(quorvel.state(), QProcess::Running);
    commandOutput(QStringLiteral("xdotool"), {"windowfocus", "--sync", id});
    commandOutput(QStringLiteral("xdotool"), {"key", "--window", id, "alt+f"});
    // The menu needs time to open. The next key names no window, so it goes to whatever has the
    // keyboard by then, which should be the menu.
    QThread::msleep(300);
    commandOutput(QStringLiteral("xdotool"), {"key", "x"});
    const bool ended = quorvel.waitForFinished(10000);
    // Killed on a time-out so that the test does not leave it running; the failure is reported
    // below.
    if (!ended)
        quorvel.kill();
    EXPECT_TRUE(ended) << "the program did not end when closed";
    EXPECT_EQ(quorvel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quorvel.exitCode(), 0);
    const QString errors = QString::fromUtf8(quorvel.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("Magick"), Qt::CaseInsensitive)) << errors;
}

} // namespace

TEST(RealWindow, StartsShowsAndEndsWithStartUpPicture)
{
    startLookAndClose(true, QStringLiteral("quorvel-with-logo.png"));
}

TEST(RealWindow, StartsShowsAndEndsWithoutStartUpPicture)
{
    startLookAndClose(false, QStringLiteral("quorvel-without-logo.png"));
}

namespace {

// Waits for a visible window named exactly title; its X id or empty.
QString waitForTitle(const QString& title)
{
    // The title goes into a regular expression as it stands, so it must hold no special
    // characters. Taking the first line of the output gives one id, and an empty output stays
    // empty and keeps the wait going.
    QString id;
    waitUntil([&] {
        id = commandOutput(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", '^' + title + '$'}).section('\n', 0, 0);
        return !id.isEmpty();
    }, 15000, {.eventsMs = 0, .napMs = 100});
    return id;
}

} // namespace

// The window system shows each window's own caption, without the program's name added.
TEST(RealWindow, SecondaryWindowsCarryTheirCaptionsAlone)
{
    QTemporaryDir work;
    QTemporaryDir runtime;
    ASSERT_TRUE(work.isValid() && runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile archive(work.filePath(QStringLiteral("empty.zip")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // The smallest valid zip file is a lone end-of-directory record of 22 bytes: the 4-byte
    // signature and 18 zero bytes, which say no entries and no comment.
    archive.write("PK\x05\x06" + QByteArray(18, '\0'));
    // Closing writes the buffered bytes to disk before the program opens the archive.
    archive.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const struct {
        QStringList arguments;
        QStringList keys;  // pressed in the main window
        const char* caption;
    } cases[] = {
        {{archive.fileName()}, {}, "Quorvel - Zip Utility"},
        {{}, {"alt+h", "a"}, "About"},
    };
    for (const auto& c : cases) {
        QProcess quorvel;
        quorvel.setProcessEnvironment(env);
        quorvel.setWorkingDirectory(work.path());
        quorvel.start(QStringLiteral(QUORVEL_BINARY), c.arguments);
        ASSERT_TRUE(quorvel.waitForStarted());
        // The main window is awaited in both cases, also when the archive opens a window of its
        // own.
        const QString main = waitForTitle(QStringLiteral("Quorvel"));
        ASSERT_FALSE(main.isEmpty()) << c.caption;
        for (const QString& key : c.keys) {
            // The keys go to the focused window, so the focus is set again before each of them.
            commandOutput(QStringLiteral("xdotool"), {"windowfocus", "--sync", main});
            commandOutput(QStringLiteral("xdotool"), {"key", key});
            // Time for the menu to open before the key that picks its entry.
            QThread::msleep(300);
        }
        const QString id = waitForTitle(QString::fromLatin1(c.caption));
        ASSERT_FALSE(id.isEmpty()) << "no window named " << c.caption;
        // The name a window manager shows; WM_NAME, which the search above matches, keeps the
        // caption alone either way.
        EXPECT_EQ(commandOutput(QStringLiteral("xprop"), {"-id", id, "_NET_WM_NAME"}),
                  QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(QString::fromLatin1(c.caption)));
        quorvel.kill();
        // Both cases share one runtime directory. A copy still running would take over the next
        // start, and no new main window would come.
        quorvel.waitForFinished(5000);
    }
}
