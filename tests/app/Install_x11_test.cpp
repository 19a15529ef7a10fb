// The program as installed: cmake --install into a temporary DESTDIR, and the Debian package
// unpacked. Each copy is started from where it was put and must find its decoder program
// there.
#include "support/QtPrint.h"
#include "support/Waiting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString buildDir = QStringLiteral(QUORVEL_BUILD_DIR);

// Runs a program for up to ms; its exit status, -1 when it did not end normally. Its output
// goes into log.
int run(const QString& program, const QStringList& arguments, QString* log = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int ms = 240000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    // Warnings on standard error must reach log too, since callers search it or expect it to be
    // empty.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is false on a timeout and also when the program could not be started, so a missing tool
    // gives -1 as well.
    const bool ended = process.waitForFinished(ms);
    // Read before the kill below, so that a run that timed out still leaves what it printed so
    // far.
    if (log)
        *log = QString::fromLocal8Bit(process.readAll());
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // After a crash exitCode() means nothing, hence the check of the exit status first.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Pixels of the window whose colour is close to colour.
int pixelsOf(const QString& windowId, QRgb colour)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    // A failed screenshot gives -1, which is below any count a caller waits for, so a polling
    // caller simply tries again.
    if (QProcess::execute(QStringLiteral("import"), {"-window", windowId, shot}) != 0)
        return -1;
    const QImage image(shot);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The three channel differences are summed and must stay below 30. Against pure red,
            // (250, 10, 5) differs by 5 + 10 + 5 = 20 and counts; (240, 10, 10) differs by 35 and
            // does not. The comparison adds 0 or 1.
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour))
                             + std::abs(qBlue(p) - qBlue(colour)) < 30;
        }
    return count;
}

// Whether the process has a file mapped whose path contains library; Linux lists loaded shared
// libraries there by path. An unreadable list also gives false.
bool maps(qint64 pid, const QByteArray& library)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(library);
}

// Starts the program at root/usr/bin with a picture on its command line, checks that it shows
// it (decoded by the decoder program, found only in root/usr/libexec/quorvel: the program names no
// other place), hands it a second picture from a later start,
// and ends it with Ctrl+Q.
void showsPicturesGivenOnItsCommandLine(const QString& root)
{
    QTemporaryDir work;
    QTemporaryDir runtime;
    ASSERT_TRUE(work.isValid() && runtime.isValid());
    // The XDG base directory specification wants the runtime directory open to its owner only.
    // Both starts below get this same directory through env.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("two words")));
    // The blank in the directory and the leading dash of the second name check that paths survive
    // the command line and the handover unbroken.
    const QString red = work.filePath(QStringLiteral("two words/red.pcx"));
    const QString blue = work.filePath(QStringLiteral("two words/-blue.pcx"));
    // 160 x 100 gives 16000 pixels of one colour, the count that the window must reach below.
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "160x100", "xc:#ff0000", red}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "160x100", "xc:#0000ff", blue}), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString program = root + QStringLiteral("/usr/bin/quorvel");
    QProcess quorvel;
    quorvel.setProcessEnvironment(env);
    quorvel.setWorkingDirectory(work.path());
    quorvel.start(program, {red});
    ASSERT_TRUE(quorvel.waitForStarted());
    QString id;
    // The window is searched for anew in each round because it may not exist yet. The first id
    // found is kept in id, which every later step uses.
    const bool shown = waitUntil([&] {
        id = commandOutput(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Quorvel$"}).section('\n', 0, 0);
        return !id.isEmpty() && pixelsOf(id, qRgb(255, 0, 0)) >= 160 * 100;
    }, 20000, {.eventsMs = 0, .napMs = 200});
    EXPECT_TRUE(shown) << "the picture named on the command line is not shown; " << quorvel.readAllStandardError();
    // Fatal, unlike a wrong picture: without a window id the remaining steps have nothing to act
    // on.
    ASSERT_FALSE(id.isEmpty()) << "no window titled Quorvel appeared";
    // Checked after the wait for the picture, so that a decoder library loaded on demand would
    // already be mapped.
    EXPECT_FALSE(maps(quorvel.processId(), "GraphicsMagick")) << "decoded in the program's own process";
    EXPECT_TRUE(commandOutput(QStringLiteral("xprop"), {"-id", id, "_NET_WM_ICON"}).contains("_NET_WM_ICON(CARDINAL) ="))
        << "no window icon";

    // A later start from another directory hands its relative path over and ends.
    QProcess later;
    later.setProcessEnvironment(env);
    later.setWorkingDirectory(work.filePath(QStringLiteral("two words")));
    // Without "--" the name would be read as options. It is relative to this process's own working
    // directory, not to that of the running copy.
    later.start(program, {"--", "-blue.pcx"});
    // A later start that stayed open with a window of its own would fail here by timing out.
    ASSERT_TRUE(later.waitForFinished(15000));
    EXPECT_EQ(later.exitCode(), 0);
    // id still names the first process's window, so blue pixels in it show that the path arrived
    // there.
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(id, qRgb(0, 0, 255)) >= 160 * 100; }, 10000, {.eventsMs = 0, .napMs = 200}))
        << "the running copy did not open the path handed over";

    commandOutput(QStringLiteral("xdotool"), {"windowfocus", "--sync", id});
    commandOutput(QStringLiteral("xdotool"), {"key", "--window", id, "ctrl+q"});
    const bool ended = quorvel.waitForFinished(10000);
    if (!ended)
        quorvel.kill();
    EXPECT_TRUE(ended) << "Ctrl+Q did not end the program";
    EXPECT_EQ(quorvel.exitCode(), 0);
}

// Files every installation holds, under the prefix.
const QStringList installedFiles = {
    "bin/quorvel",
    "libexec/quorvel/quorvel-decoder",
    "share/applications/org.quorvel.quorvel.desktop",
    "share/metainfo/org.quorvel.quorvel.metainfo.xml",
    "share/icons/hicolor/scalable/apps/quorvel.svg",
    "share/icons/hicolor/16x16/apps/quorvel.png",
    "share/icons/hicolor/48x48/apps/quorvel.png",
    "share/icons/hicolor/256x256/apps/quorvel.png",
    "share/man/man1/quorvel.1.gz",
};

} // namespace

TEST(Installed, IntoADestDirFindsItsDecoderAndShowsPictures)
{
    QTemporaryDir destination;
    ASSERT_TRUE(destination.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put before the prefix: /usr/bin/quorvel lands in the temporary directory's
    // usr/bin, and the system's own /usr stays untouched.
    env.insert(QStringLiteral("DESTDIR"), destination.path());
    QString log;
    ASSERT_EQ(run(QStringLiteral(CMAKE_COMMAND), {"--install", buildDir, "--prefix", "/usr"}, &log, env), 0) << log;
    for (const QString& file : installedFiles)
        EXPECT_TRUE(QFile::exists(destination.path() + "/usr/" + file)) << file << " not installed";

    const QString share = destination.path() + QStringLiteral("/usr/share/");
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {share + "applications/org.quorvel.quorvel.desktop"}, &log), 0) << log;
    // The validator can print warnings and hints and still exit with 0, so its output must be
    // empty too.
    EXPECT_EQ(log, QString());
    EXPECT_EQ(run(QStringLiteral("appstreamcli"), {"validate", "--pedantic", "--no-net", share + "metainfo/org.quorvel.quorvel.metainfo.xml"}, &log), 0)
        << log;
    // Minor findings need not change the exit status, so the log is searched for them.
    EXPECT_FALSE(log.contains(QStringLiteral("pedantic:")) || log.contains(QStringLiteral("info:"))) << log;
    EXPECT_EQ(run(QStringLiteral("man"), {"-l", "--warnings", share + "man/man1/quorvel.1.gz"}, &log), 0) << log;
    EXPECT_TRUE(log.contains(QStringLiteral("quorvel [options] [--] [path...]"))) << log;

    showsPicturesGivenOnItsCommandLine(destination.path());
}

TEST(Package, HoldsTheProgramWithItsDependenciesAndRunsUnpacked)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString log;
    ASSERT_EQ(run(QStringLiteral(CPACK_COMMAND), {"-G", "DEB", "--config", buildDir + "/CPackConfig.cmake", "-B", out.path()}, &log), 0)
        << log;
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("quorvel_*.deb")});
    // The file name carries more than the pattern fixes, so it is looked up; exactly one match
    // makes first() below unambiguous.
    ASSERT_EQ(debs.size(), 1) << log;
    const QString deb = out.filePath(debs.first());

    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"-c", deb}, &log), 0) << log;
    // The blank before the path and the line end after it make the whole path match: "bin/quorvel"
    // must not be satisfied by a longer name that starts the same. The last line may lack its
    // newline.
    for (const QString& file : installedFiles)
        EXPECT_TRUE(log.contains(" ./usr/" + file + "\n") || log.endsWith(" ./usr/" + file)) << file << " not packaged";
    // This searches the whole listing, so any packaged path containing "test" fails it.
    EXPECT_FALSE(log.contains(QStringLiteral("test"))) << "tests are packaged: " << log;

    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"-f", deb, "Depends"}, &log), 0) << log;
    // These are substrings, so a package name that continues after one of them, for instance with
    // a version suffix, matches as well.
    for (const char* library : {"libqt6widgets6", "libqscintilla2-qt6", "libzip4", "libgraphicsmagick++-q16",
                                "fonts-liberation2"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(library))) << library << " missing from Depends: " << log;

    const QString root = out.filePath(QStringLiteral("root"));
    // Unpacking with -x runs no maintainer scripts and installs no dependencies; the program has
    // to work from the bare file tree, with libraries the system already has.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"-x", deb, root}, &log), 0) << log;
    showsPicturesGivenOnItsCommandLine(root);
}
