// What the user waits for when a large picture is opened: in the real main window from the
// double click on its name, and for feh and sxiv from their start with the file, until the
// screen stops changing. Alternated pairs in one run for each viewer and picture (a 6000 x 4000
// JPEG and an 8000 x 8000 24-bit bitmap); prints both medians and the median, lowest and
// highest of the per-pair ratios (ours / theirs). Target: at most 1.0.
//
// Run it under an X server of its own without a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/picture_viewers_bench [PAIRS]
// The screen is watched from a thread of its own over a connection of its own: the whole
// screen is read again and again, and the time of the last change counts once it has not
// changed for 800 ms.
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

#include <atomic>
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

#include <spawn.h>
#include <sys/wait.h>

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

    double open(ScreenWatch& watch, const QString& file)
    {
        window_->flb1->setFileName(file);
        require(window_->flb1->FileName() == file, "cannot select " + file.toStdString());
        settleEvents();
        const std::size_t before = watch.look();
        std::atomic<double> result{0};
        std::atomic<bool> done{false};
        const auto start = Clock::now();
        std::thread watching([&] {
            result = watch.settle(before, start);
            done = true;
        });
        fire(window_->flb1->OnDblClick, window_->flb1);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watching.join();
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
double viewer(ScreenWatch& watch, const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::size_t before = watch.look();
    const auto start = Clock::now();
    pid_t pid = 0;
    require(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0,
            "cannot start " + command[0]);
    const double ms = watch.settle(before, start);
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
        ScreenWatch watch;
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
                std::vector<double> a, b, ratios;
                for (int i = 0; i < pairs; ++i) {
                    double x = 0, y = 0;
                    if (i % 2 == 0) {
                        ours.show();
                        x = ours.open(watch, QString::fromStdString(file));
                        ours.hide();
                        y = viewer(watch, command);
                    } else {
                        y = viewer(watch, command);
                        ours.show();
                        x = ours.open(watch, QString::fromStdString(file));
                        ours.hide();
                    }
                    require(x > 0 && y > 0, "the screen did not settle");
                    a.push_back(x);
                    b.push_back(y);
                    ratios.push_back(x / y);
                }
                const std::string label = std::string(name) + " vs " + other;
                std::printf("%-26s %10.1f %10.1f %8.3f %8.3f %8.3f\n", label.c_str(),
                            PairResult::median(a), PairResult::median(b), PairResult::median(ratios),
                            *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()));
                std::printf("RESULT picture_viewers %s: ours %.1f ms, %s %.1f ms, ratio %.3f (%.3f-%.3f), target 1.0\n",
                            name, PairResult::median(a), other, PairResult::median(b),
                            PairResult::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_viewers_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
