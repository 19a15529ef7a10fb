// What the user waits for when a large picture is opened: in the real main window from the
// double click on its name, and for feh and sxiv from their start with the file, until the
// screen stops changing. Alternated pairs in one run for each viewer and picture (a 6000 x 4000
// JPEG and an 8000 x 8000 24-bit bitmap); prints both medians and the median, lowest and
// highest of the per-pair ratios (ours / theirs). Target: at most 1.0.
//
// Run it under an X server of its own without a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/picture_viewers_bench [PAIRS]
// The screen is watched from a process of its own over a connection of its own: the whole
// screen is read again and again, and the time of the last change counts once it has not
// changed for 800 ms. A watching thread in the window's process would slow the window down:
// each read of the screen allocates and gives back megabytes, which holds up the page faults
// of the decoding thread.
#include "Pairs.h"
#include "QuietRun.h"
#include "components/Nstatln.h"
#include "mainwindow/Quorvel.h"
#include "platform/core/NotifyEvent.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto kQuiet = std::chrono::milliseconds(800);

void require(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Reads the whole screen until it has not changed for kQuiet; the time of its last change.
class ScreenWatch {
public:
    ScreenWatch()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        require(xcb_connection_has_error(connection_) == 0, "cannot reach the X server");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~ScreenWatch() { xcb_disconnect(connection_); }

    std::size_t look()
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                          screen_->width_in_pixels, screen_->height_in_pixels, ~0u),
            nullptr);
        require(image != nullptr, "cannot read the screen");
        const auto* data = reinterpret_cast<const char*>(xcb_get_image_data(image));
        const std::size_t hash = std::hash<std::string_view>{}(
            std::string_view(data, static_cast<std::size_t>(xcb_get_image_data_length(image))));
        std::free(image);
        return hash;
    }

    // From start (the screen as it was looked at last before), the milliseconds until its last
    // change; a negative number when it did not change within 30 s.
    double settle(std::size_t before, Clock::time_point start)
    {
        Clock::time_point lastChange{};
        bool changed = false;
        for (;;) {
            const std::size_t now = look();
            const auto at = Clock::now();
            if (now != before) {
                before = now;
                lastChange = at;
                changed = true;
            } else if (changed && at - lastChange > kQuiet) {
                return Ms(lastChange - start).count();
            }
            if (at - start > std::chrono::seconds(30))
                return -1;
        }
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// A ScreenWatch in a child process, forked before any thread is started. look() takes the
// screen as it is before an action; begin(start) has it time the action from start, and
// finished() and result() give that time.
class WatchProcess {
public:
    WatchProcess()
    {
        int commands[2];
        int results[2];
        require(pipe(commands) == 0 && pipe(results) == 0, "cannot make pipes");
        pid_ = fork();
        require(pid_ >= 0, "cannot fork the screen watch");
        if (pid_ == 0) {
            ::close(commands[1]);
            ::close(results[0]);
            serve(commands[0], results[1]);
        }
        ::close(commands[0]);
        ::close(results[1]);
        commands_ = commands[1];
        results_ = results[0];
    }
    ~WatchProcess()
    {
        ::close(commands_);
        ::close(results_);
        waitpid(pid_, nullptr, 0);
    }
    WatchProcess(const WatchProcess&) = delete;
    WatchProcess& operator=(const WatchProcess&) = delete;

    void look()
    {
        send('L', 0);
        char ack = 0;
        require(::read(results_, &ack, 1) == 1, "the screen watch ended");
    }
    void begin(Clock::time_point start) { send('S', start.time_since_epoch().count()); }
    bool finished() const
    {
        pollfd fd{results_, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1;
    }
    double result()
    {
        double ms = 0;
        require(::read(results_, &ms, sizeof ms) == sizeof ms, "the screen watch ended");
        return ms;
    }

private:
    struct Command {
        char what;
        Clock::rep start;
    };

    void send(char what, Clock::rep start)
    {
        const Command command{what, start};
        require(::write(commands_, &command, sizeof command) == sizeof command, "the screen watch ended");
    }

    [[noreturn]] static void serve(int commands, int results)
    {
        ScreenWatch watch;
        std::size_t before = 0;
        Command command{};
        while (::read(commands, &command, sizeof command) == sizeof command) {
            if (command.what == 'L') {
                before = watch.look();
                if (::write(results, "k", 1) != 1)
                    break;
            } else {
                const double ms = watch.settle(before, Clock::time_point(Clock::duration(command.start)));
                if (::write(results, &ms, sizeof ms) != sizeof ms)
                    break;
            }
        }
        std::_Exit(0);
    }

    pid_t pid_ = 0;
    int commands_ = -1;
    int results_ = -1;
};

// The main window, its clock off (it would change the screen every second).
class OurWindow {
public:
    explicit OurWindow(const QString& dir)
    {
        QDir::setCurrent(dir);
        window_ = std::make_unique<TQuorvel>();
        window_->Sl1->setShowDate(false);
        window_->Sl1->setShowTime(false);
        window_->resize(1024, 768);
        window_->move(0, 0);
    }

    void show() { window_->show(); settleEvents(); }
    void hide() { window_->hide(); settleEvents(); }

    double open(WatchProcess& watch, const QString& file)
    {
        window_->flb1->setFileName(file);
        require(window_->flb1->FileName() == file, "cannot select " + file.toStdString());
        settleEvents();
        watch.look();
        const auto start = Clock::now();
        watch.begin(start);
        fire(window_->flb1->OnDblClick, window_->flb1);
        while (!watch.finished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double result = watch.result();
        require(!window_->Image1->Picture().isNull(), "nothing shown for " + file.toStdString());
        // Back to an empty pane for the next open.
        window_->Image1->setPicture({});
        settleEvents();
        return result;
    }

private:
    static void settleEvents()
    {
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::unique_ptr<TQuorvel> window_;
};

// A viewer started with file, until the screen has settled; then it is ended.
double viewer(WatchProcess& watch, const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    watch.look();
    const auto start = Clock::now();
    watch.begin(start);
    pid_t pid = 0;
    require(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0,
            "cannot start " + command[0]);
    const double ms = watch.result();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The screen back to what it was.
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    WatchProcess watch;
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::Application app(argc, argv);
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    try {
        require(runQuiet({"gm", "convert", "-size", "1000x1000", "plasma:fractal", d + "tile.png"}) == 0,
                "gm convert plasma");
        require(runQuiet({"gm", "convert", "-size", "6000x4000", "tile:" + d + "tile.png", "-quality", "90",
                          d + "photo.jpg"}) == 0, "gm convert photo.jpg");
        require(runQuiet({"gm", "convert", "-size", "8000x8000", "tile:" + d + "tile.png",
                          "bmp3:" + d + "big.bmp"}) == 0, "gm convert big.bmp");
        OurWindow ours(dir.path());
        std::printf("%-26s %10s %10s %8s %8s %8s\n", "", "ours ms", "theirs ms", "ratio", "min", "max");
        for (const char* name : {"photo.jpg", "big.bmp"}) {
            const std::string file = d + name;
            for (const char* other : {"feh", "sxiv"}) {
                const std::vector<std::string> command = std::string(other) == "feh"
                    ? std::vector<std::string>{"feh", "--geometry", "1024x768+0+0", file}
                    : std::vector<std::string>{"sxiv", "-g", "1024x768+0+0", file};
                // One unmeasured pair warms the page cache and pages the code in.
                ours.show();
                ours.open(watch, QString::fromStdString(file));
                ours.hide();
                viewer(watch, command);
                const PairResult result = runPairs(
                    pairs,
                    [&] {
                        ours.show();
                        const double ms = ours.open(watch, QString::fromStdString(file));
                        ours.hide();
                        require(ms > 0, "the screen did not settle");
                        return ms;
                    },
                    [&] {
                        const double ms = viewer(watch, command);
                        require(ms > 0, "the screen did not settle");
                        return ms;
                    });
                const std::string label = std::string(name) + " vs " + other;
                const double a = PairResult::median(result.ours);
                const double b = PairResult::median(result.reference);
                std::printf("%-26s %10.1f %10.1f %8.3f %8.3f %8.3f\n", label.c_str(), a, b, result.medianRatio(),
                            result.minRatio(), result.maxRatio());
                std::printf("RESULT picture_viewers %s: ours %.1f ms, %s %.1f ms, ratio %.3f (%.3f-%.3f), target 1.0\n",
                            name, a, other, b, result.medianRatio(), result.minRatio(), result.maxRatio());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_viewers_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
