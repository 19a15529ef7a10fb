// A directory change as the user sees it, against a file manager: a double click on a directory
// of 10,000 and of 100,000 files, in the main window's directory list and in PCManFM-Qt's
// folder view, both given by xdotool, until the screen stops changing (ScreenWatch.h).
// Alternated pairs in one run for each size; prints both medians and the median, lowest and
// highest of the per-pair ratios (ours / PCManFM-Qt). Target: at most 1.0.
//
// Run it under an X server of its own without a window manager, and a session bus (PCManFM-Qt
// needs one), e.g.
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/browser_peer_bench
// QUORVEL_BENCH_DIR keeps the directories for the next run (as browser_bench does);
// QUORVEL_BROWSER_FILES=N times one size; QUORVEL_BENCH_PAIRS another number of pairs.
#include "BigDirectory.h"
#include "Pairs.h"
#include "ScreenWatch.h"
#include "StillWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using screenwatch::Clock;
using screenwatch::require;
using screenwatch::startProgram;
using screenwatch::WatchProcess;

int envInt(const char* name, int fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toInt();
}

// Runs command to its end; its output, trimmed.
std::string output(const std::vector<std::string>& command)
{
    std::string line;
    for (const std::string& a : command)
        line += (line.empty() ? "'" : " '") + a + "'";
    FILE* pipe = ::popen(line.c_str(), "r");
    require(pipe != nullptr, "cannot run " + command[0]);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The double click a user gives at x, y on the screen, through the X server.
std::vector<std::string> doubleClick(int x, int y)
{
    return {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "30", "1"};
}

// From the start of command, which gives the file manager its input and ends, until the screen
// settles.
double untilSettled(WatchProcess& watch, const std::vector<std::string>& command)
{
    watch.look();
    watch.begin(Clock::now());
    const pid_t pid = startProgram(command);
    const double ms = watch.result();
    waitpid(pid, nullptr, 0);
    return ms;
}

// The main window started in parent, shown only while it is timed.
class OurWindow {
public:
    OurWindow(const QString& parent, const QString& big, int files)
        : parent_(parent), big_(big), files_(files), window_(makeStillWindow(parent))
    {
    }

    double change(WatchProcess& watch)
    {
        window_->show();
        handleEventsFor(300);
        const QRect item = window_->dlb1->visualRect(window_->dlb1->model()->index(rowOf(big_), 0));
        const QPoint at = window_->dlb1->viewport()->mapToGlobal(item.center());
        pid_t click = 0;
        const double ms = timeInWindow(watch, [&] { click = startProgram(doubleClick(at.x(), at.y())); });
        waitpid(click, nullptr, 0);
        require(window_->dlb1->Directory() == big_ && window_->flb1->Count() == files_,
                "the double click did not open " + big_.toStdString());
        window_->dlb1->OpenItem(rowOf(parent_));  // back, untimed
        window_->hide();
        handleEventsFor(300);
        return ms;
    }

private:
    int rowOf(const QString& path) const
    {
        for (int i = 0; i < window_->dlb1->Count(); ++i)
            if (window_->dlb1->ItemPath(i) == path)
                return i;
        throw std::runtime_error("no item " + path.toStdString() + " in the directory list");
    }

    QString parent_;
    QString big_;
    int files_;
    std::unique_ptr<TQuorvel> window_;
};

// PCManFM-Qt started in parent with a configuration of its own (its defaults: the icon view,
// big as its only item at the same place each time); mapped only while it is timed.
class FileManager {
public:
    FileManager(const QString& parent, const QString& config) : name_(QDir(parent).dirName().toStdString())
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        pid_ = startProgram({"pcmanfm-qt", parent.toStdString()});
        window_ = output({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid_)});
        window_ = window_.substr(0, window_.find('\n'));
        require(!window_.empty(), "no PCManFM-Qt window");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        unmap();
    }
    ~FileManager()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    double change(WatchProcess& watch)
    {
        require(output({"xdotool", "windowmap", "--sync", window_}).empty(), "cannot map the PCManFM-Qt window");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double ms = untilSettled(watch, doubleClick(bigX, bigY));
        require(output({"xdotool", "getwindowname", window_}) == "big", "the double click did not open big");
        // Back up, untimed, once the parent is on the screen again.
        require(untilSettled(watch, {"xdotool", "key", "alt+Up"}) > 0, "PCManFM-Qt did not go back");
        require(output({"xdotool", "getwindowname", window_}) == name_, "PCManFM-Qt did not go back");
        unmap();
        return ms;
    }

private:
    // Where the icon of big stands in the folder view at PCManFM-Qt's default size.
    static constexpr int bigX = 205;
    static constexpr int bigY = 160;

    void unmap()
    {
        require(output({"xdotool", "windowunmap", "--sync", window_}).empty(), "cannot unmap the PCManFM-Qt window");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    std::string name_;
    pid_t pid_ = 0;
    std::string window_;
};

} // namespace

int main(int argc, char** argv)
{
    WatchProcess watch;
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::Application app(argc, argv);
    const QString start = QDir::currentPath();
    const QString kept = qEnvironmentVariable("QUORVEL_BENCH_DIR");
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/quorvel-browser-peer-bench-XXXXXX"));
    const QString work = kept.isEmpty() ? temporary.path() : kept;
    const QTemporaryDir config;
    const int only = envInt("QUORVEL_BROWSER_FILES", 0);
    try {
        const struct { int files; int pairs; } sizes[] = {{10'000, 7}, {100'000, 3}};
        for (const auto& s : sizes) {
            if (only != 0 && only != s.files)
                continue;
            const QString parent = work + QStringLiteral("/%1").arg(s.files);
            const QString big = makeBigDirectory(parent, s.files);
            OurWindow ours(parent, big, s.files);
            FileManager theirs(parent, config.path());
            // One unmeasured pair warms the caches and pages the code in.
            ours.change(watch);
            theirs.change(watch);
            const PairResult result = runPairs(
                envInt("QUORVEL_BENCH_PAIRS", s.pairs),
                [&] {
                    const double ms = ours.change(watch);
                    require(ms > 0, "the window's screen did not settle");
                    return ms;
                },
                [&] {
                    const double ms = theirs.change(watch);
                    require(ms > 0, "PCManFM-Qt's screen did not settle");
                    return ms;
                });
            printPeerResult("browser: double click on a directory of " + std::to_string(s.files) +
                                " files until the screen settles",
                            result, "ms", "<= 1.0", "PCManFM-Qt");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "browser_peer_bench: %s\n", e.what());
        QDir::setCurrent(start);
        return 1;
    }
    QDir::setCurrent(start);
    return 0;
}
