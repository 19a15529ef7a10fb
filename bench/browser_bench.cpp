// A directory change in the main window as the user sees it: opening a directory of 10,000,
// 100,000 and 1,000,000 files from the directory list (what a double click does) until both
// lists and the figures are updated, the window is painted and the X server has drawn it,
// against a bare readdir plus a case-insensitive sort of the same directory's names (the
// floor) and `ls -1` of it (the peer), in rounds that turn their order, in one process. Meanwhile
// a 1 ms timer shows the longest time the window went without handling an event. Also prints
// the heap the file list holds per listed name.
#include "BigDirectory.h"
#include "Pairs.h"
#include "QuietRun.h"
#include "mainwindow/Quorvel.h"
#include "platform/os/Drives.h"
#include "platform/os/NameList.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <xcb/xcb.h>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int envInt(const char* name, int fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toInt();
}

std::vector<std::string> bareReadAndSort(const QByteArray& dir)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.constData()), closedir);
    while (const dirent* entry = readdir(handle.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

// The floor frees one small string per name. Left in malloc's fast bins, they would be merged
// by the next large allocation, which is the window's next directory change: a million names
// made its opendir take about 100 ms. They are merged here, untimed, as a program that had
// not run the floor would have nothing to merge.
void sweepFloorGarbage()
{
    malloc_trim(0);
}

int rowOf(const TDirectoryListBox& list, const QString& path)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.ItemPath(i) == path)
            return i;
    std::fprintf(stderr, "no item %s in the directory list\n", qPrintable(path));
    std::exit(1);
}

// Waits until the X server has handled every request sent so far (the painted window among
// them); nothing to wait for without one.
void syncWithServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c != nullptr)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Until what the change left to do is done: the lists' layout, the repaint it asked for (each
// a posted event, the second queued behind the first) and the X server's drawing of it.
void settle(QWidget& window)
{
    QApplication::processEvents();
    QApplication::processEvents();
    if (!window.isVisible())
        std::exit(1);
    syncWithServer();
}

// The longest time between two handled events of the event loop, as a 1 ms timer sees it.
class GapWatch {
public:
    GapWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    // The longest gap since start, the time from the last handled event to now included.
    double stop()
    {
        tick();
        timer_.stop();
        return longest_;
    }

private:
    void tick()
    {
        longest_ = std::max(longest_, static_cast<double>(since_.nsecsElapsed()) / 1e6);
        since_.start();
    }

    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
};

// Opening big from its parent in the window, until lists, figures and paint are done; the
// longest gap between handled events goes to gap.
double timeChange(TQuorvel& window, const QString& parent, const QString& big, int files, double* gap = nullptr)
{
    static GapWatch watch;
    watch.start();
    const double ms = millisecondsOf([&] {
        window.dlb1->OpenItem(rowOf(*window.dlb1, big));
        settle(window);
    });
    const double longest = watch.stop();
    if (gap != nullptr)
        *gap = std::max(*gap, longest);
    if (window.dlb1->Directory() != big || window.flb1->Count() != files ||
        window.Label1->text() != QStringLiteral("Files=%1").arg(files)) {
        std::fprintf(stderr, "the change did not show the directory: %s\n", qPrintable(window.Label1->text()));
        std::exit(1);
    }
    window.dlb1->OpenItem(rowOf(*window.dlb1, parent));  // back, untimed
    settle(window);
    return ms;
}

void compareChange(const QString& work, int files, int pairs, const QString& mask)
{
    // The window at a size a user gives it; a taller list paints more names.
    constexpr int width = 800;
    constexpr int height = 600;
    const QString parent = work + QStringLiteral("/%1").arg(files);
    const QString big = makeBigDirectory(parent, files);
    const QByteArray bigName = QFile::encodeName(big);
    platform::enterDirectory(parent);
    TQuorvel window;
    window.resize(width, height);
    window.show();
    settle(window);
    window.flb1->setMask(mask);
    const int listed = mask == QLatin1String("*.*") ? files : (files + 5) / 6;  // one name in six ends ".txt"
    timeChange(window, parent, big, listed);  // warm-up: caches and first allocations
    double gap = 0;
    const std::vector<std::string> ls = {"ls", "-1", "--color=never", bigName.toStdString()};
    const TrioResult result = runTrios(
        pairs, [&] { return timeChange(window, parent, big, listed, &gap); },
        [&] {
            std::size_t count = 0;
            const double ms = millisecondsOf([&] { count = bareReadAndSort(bigName).size(); });
            if (count != static_cast<std::size_t>(files) + 100)
                std::exit(1);
            sweepFloorGarbage();
            return ms;
        },
        [&] {
            int status = -1;
            const double ms = millisecondsOf([&] { status = runQuiet(ls); });
            if (status != 0)
                std::exit(1);
            return ms;
        });
    const QString what = QStringLiteral("%1 files, mask %2").arg(files).arg(mask);
    if (mask == QLatin1String("*.*")) {
        // The read and sort alone, without the window: how the change's time divides.
        const PairResult alone = runPairs(
            pairs,
            [&] {
                return millisecondsOf([&] { platform::readListing(big, platform::Wanted::Both); });
            },
            [&] {
                const double ms = millisecondsOf([&] { bareReadAndSort(bigName); });
                sweepFloorGarbage();
                return ms;
            });
        printResult(QStringLiteral("browser: read and sort alone, %1").arg(what).toStdString(), alone, "ms", "-");
    }
    printResult(QStringLiteral("browser: directory change, %1").arg(what).toStdString(), result, "ms", "<= 1.0", "ls -1");
    std::printf("RESULT browser: longest wait between handled events, %s | ours %.1f ms | reference - | ratio - | "
                "target <= 100 ms\n",
                qPrintable(what), gap);
    std::fflush(stdout);
    platform::enterDirectory(work);
}

// The heap the file list holds for a read of big, per listed name (mallinfo2 before and after).
void heapPerName(const QString& big)
{
    TFileListBox list;
    const std::size_t before = mallinfo2().uordblks;
    list.setDirectory(big);
    const std::size_t after = mallinfo2().uordblks;
    std::printf("RESULT browser: file list heap per name | ours %.1f B | reference - | ratio - | target < 150 B\n",
                static_cast<double>(after - before) / list.Count());
}

} // namespace

int main(int argc, char** argv)
{
    // The real window on the X server in DISPLAY; offscreen without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's single-copy guard keeps to this run.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::Application app(argc, argv);
    const QString start = platform::currentDirectory();
    // QUORVEL_BENCH_DIR keeps the directories there for the next run; else they go at the end.
    const QString kept = qEnvironmentVariable("QUORVEL_BENCH_DIR");
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/quorvel-browser-bench-XXXXXX"));
    if (kept.isEmpty() && !temporary.isValid())
        return 1;
    if (!kept.isEmpty())
        temporary.remove();
    const QString workPath = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(workPath);

    // QUORVEL_BROWSER_FILES=N measures one size only (a quick look).
    const int only = envInt("QUORVEL_BROWSER_FILES", 0);
    const struct { int files; int pairs; } sizes[] = {{10'000, 21}, {100'000, 11}, {1'000'000, 7}};
    for (const auto& s : sizes) {
        if (only != 0 && only != s.files)
            continue;
        const int pairs = envInt("QUORVEL_BENCH_PAIRS", s.pairs);
        compareChange(workPath, s.files, pairs, QStringLiteral("*.*"));
        if (s.files >= 100'000)
            compareChange(workPath, s.files, pairs, QStringLiteral("*.txt"));
        if (s.files == 100'000)
            heapPerName(workPath + QStringLiteral("/100000/big"));
    }
    if (only != 0 && only != 10'000 && only != 100'000 && only != 1'000'000) {
        compareChange(workPath, only, envInt("QUORVEL_BENCH_PAIRS", 7), QStringLiteral("*.*"));
    }
    platform::enterDirectory(start);  // let the work directory be removed
    if (kept.isEmpty())
        std::fprintf(stderr, "removing the files...\n");
    return 0;
}
