#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr WaitPace polling{.eventsMs = 0, .napMs = 50};

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

// Waits for a visible window named exactly title; its X id or empty.
QString waitForTitle(const QString& title)
{
    QString id;
    waitUntil([&] {
        id = firstLine(commandOutput(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", '^' + title + '$'}));
        return !id.isEmpty();
    }, 15000, polling);
    return id;
}

// Whether a menu of the process is on the screen.
bool menuShown(qint64 pid)
{
    const QStringList ids = commandOutput(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return std::any_of(ids.begin(), ids.end(), [](const QString& id) {
        return commandOutput(QStringLiteral("xprop"), {"-id", id, "_NET_WM_WINDOW_TYPE"})
            .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"));
    });
}

// Opens a menu of the window with its key and picks an item by its key once the menu shows.
::testing::AssertionResult chooseFromMenu(const QString& id, qint64 pid, const QString& menuKey, const QString& itemKey)
{
    commandOutput(QStringLiteral("xdotool"), {"windowfocus", "--sync", id});
    commandOutput(QStringLiteral("xdotool"), {"key", menuKey});
    if (!waitUntil([pid] { return menuShown(pid); }, 10000, polling))
        return ::testing::AssertionFailure() << menuKey << " opened no menu";
    commandOutput(QStringLiteral("xdotool"), {"key", itemKey});
    return ::testing::AssertionSuccess();
}

bool oneColour(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// The start-up picture is a gradient from yellow to blue; nothing else in the window is yellow.
bool showsYellow(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() < 60)
                return true;
        }
    return false;
}

// Screenshots of the window into path until two in a row are alike, are not of one colour
// (painted) and pass done; the last one, or a null image when none did within 15 s.
QImage settledShot(const QString& id, const QString& path, const std::function<bool(const QImage&)>& done)
{
    QImage previous;
    QImage shot;
    const bool settled = waitUntil([&] {
        previous = shot;
        if (QProcess::execute(QStringLiteral("import"), {"-window", id, path}) != 0 || !shot.load(path))
            shot = QImage();
        return !shot.isNull() && shot == previous && !oneColour(shot) && done(shot);
    }, 15000, polling);
    return settled ? shot : QImage();
}

// Starts the real program in a fresh directory, checks its window once it has settled on the
// screen and closes it through Files > Exit.
void startLookAndClose(bool withLogo)
{
    QTemporaryDir work;
    QTemporaryDir runtime;
    QTemporaryDir shots;
    ASSERT_TRUE(work.isValid() && runtime.isValid() && shots.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (withLogo) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("gm"), {"convert", "-size", "160x100", "gradient:yellow-blue",
                                                           work.filePath(QStringLiteral("logo.gif"))}), 0);
    }
    QProcess quorvel;
    quorvel.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    quorvel.setProcessEnvironment(env);
    quorvel.start(QStringLiteral(QUORVEL_BINARY), {});
    ASSERT_TRUE(quorvel.waitForStarted());

    const QString id = waitForTitle(QStringLiteral("Quorvel"));
    ASSERT_FALSE(id.isEmpty()) << "no window titled Quorvel appeared";
    const QString geometry = commandOutput(QStringLiteral("xdotool"), {"getwindowgeometry", id});
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 562x395"))) << geometry;

    // Starting, the start-up picture included, needs none of the picture decoders.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(quorvel.processId()));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("GraphicsMagick")) << "GraphicsMagick is loaded";

    // The start-up picture is read once the window is on the screen, so it may show later.
    const QImage shot = settledShot(id, shots.filePath(QStringLiteral("window.png")),
                                    [withLogo](const QImage& image) { return !withLogo || showsYellow(image); });
    EXPECT_FALSE(shot.isNull()) << (withLogo ? "the window never settled with its start-up picture"
                                             : "the window never settled");
    if (!withLogo) {
        EXPECT_FALSE(showsYellow(shot)) << "a picture shows without logo.gif";
    }

    EXPECT_EQ(quorvel.state(), QProcess::Running);
    EXPECT_TRUE(chooseFromMenu(id, quorvel.processId(), QStringLiteral("alt+f"), QStringLiteral("x")));
    const bool ended = quorvel.waitForFinished(10000);
    if (!ended)
        quorvel.kill();
    EXPECT_TRUE(ended) << "the program did not end when closed";
    const QString errors = QString::fromUtf8(quorvel.readAllStandardError());
    EXPECT_EQ(quorvel.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(quorvel.exitCode(), 0) << errors;
    EXPECT_FALSE(errors.contains(QStringLiteral("Magick"), Qt::CaseInsensitive)) << errors;
}

} // namespace

TEST(RealWindow, StartsShowsAndEndsWithStartUpPicture)
{
    startLookAndClose(true);
}

TEST(RealWindow, StartsShowsAndEndsWithoutStartUpPicture)
{
    startLookAndClose(false);
}

// The window system shows each window's own caption, without the program's name added, and
// the program's icon on each, the main window's and those made before the icon was set.
TEST(RealWindow, WindowsCarryTheirCaptionsAloneAndTheProgramIcon)
{
    QTemporaryDir work;
    QTemporaryDir runtime;
    ASSERT_TRUE(work.isValid() && runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile archive(work.filePath(QStringLiteral("empty.zip")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write("PK\x05\x06" + QByteArray(18, '\0'));
    archive.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const struct {
        QStringList arguments;
        const char* menuKey;  // with itemKey, chosen in the main window
        const char* itemKey;
        const char* caption;
    } cases[] = {
        {{archive.fileName()}, nullptr, nullptr, "Quorvel - Zip Utility"},
        {{}, "alt+h", "a", "About"},
    };
    // The icon's sizes as the window system holds them: width, height, then the pixels.
    const auto iconSizes = [](const QString& id) {
        QStringList sizes;
        const QString icon = commandOutput(QStringLiteral("xprop"), {"-id", id, "-notype", "32c", "_NET_WM_ICON"});
        const QStringList values = icon.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < values.size();) {
            const int width = values[i].trimmed().toInt();
            const int height = values[i + 1].trimmed().toInt();
            if (width <= 0 || height <= 0)
                break;
            sizes << QStringLiteral("%1x%2").arg(width).arg(height);
            i += 2 + qsizetype(width) * height;
        }
        std::sort(sizes.begin(), sizes.end());
        return sizes.join(QLatin1Char(' '));
    };
    const QString allSizes = QStringLiteral("16x16 32x32 48x48");
    for (const auto& c : cases) {
        QProcess quorvel;
        quorvel.setProcessEnvironment(env);
        quorvel.setWorkingDirectory(work.path());
        quorvel.start(QStringLiteral(QUORVEL_BINARY), c.arguments);
        ASSERT_TRUE(quorvel.waitForStarted());
        const QString main = waitForTitle(QStringLiteral("Quorvel"));
        ASSERT_FALSE(main.isEmpty()) << c.caption;
        // The icon follows the window's first paint.
        EXPECT_TRUE(waitUntil([&] { return iconSizes(main) == allSizes; }, 10000, polling)) << iconSizes(main);
        if (c.menuKey) {
            EXPECT_TRUE(chooseFromMenu(main, quorvel.processId(), QString::fromLatin1(c.menuKey),
                                       QString::fromLatin1(c.itemKey)));
        }
        const QString id = waitForTitle(QString::fromLatin1(c.caption));
        ASSERT_FALSE(id.isEmpty()) << "no window named " << c.caption;
        // The name a window manager shows; WM_NAME, which the search above matches, keeps the
        // caption alone either way.
        EXPECT_EQ(commandOutput(QStringLiteral("xprop"), {"-id", id, "_NET_WM_NAME"}),
                  QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(QString::fromLatin1(c.caption)));
        EXPECT_EQ(iconSizes(id), allSizes) << c.caption;
        quorvel.kill();
        quorvel.waitForFinished(5000);
    }
}
