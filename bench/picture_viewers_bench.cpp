// What the user waits for when a large picture is opened: in the real main window from the
// double click on its name, and for feh and sxiv from their start with the file, until the
// screen stops changing. Alternated pairs in one run for each viewer and picture (a 6000 x 4000
// JPEG and an 8000 x 8000 24-bit bitmap); prints both medians and the median, lowest and
// highest of the per-pair ratios (ours / theirs). Target: at most 1.0.
//
// Run it under an X server of its own without a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/picture_viewers_bench [PAIRS]
// The screen is watched from a process of its own (ScreenWatch.h).
#include "Pairs.h"
#include "QuietRun.h"
#include "ScreenWatch.h"
#include "StillWindow.h"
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
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using screenwatch::require;
using screenwatch::timeProgram;
using screenwatch::WatchProcess;

// The main window, shown only while it is timed.
class OurWindow {
public:
    explicit OurWindow(const QString& dir) : window_(makeStillWindow(dir)) {}

    void show() { window_->show(); handleEventsFor(300); }
    void hide() { window_->hide(); handleEventsFor(300); }

    double open(WatchProcess& watch, const QString& file)
    {
        window_->flb1->setFileName(file);
        require(window_->flb1->FileName() == file, "cannot select " + file.toStdString());
        handleEventsFor(300);
        const double result = timeInWindow(watch, [this] { fire(window_->flb1->OnDblClick, window_->flb1); });
        require(!window_->Image1->Picture().isNull(), "nothing shown for " + file.toStdString());
        // Back to an empty pane for the next open.
        window_->Image1->setPicture({});
        handleEventsFor(300);
        return result;
    }

private:
    std::unique_ptr<TQuorvel> window_;
};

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
                timeProgram(watch, command);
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
                        const double ms = timeProgram(watch, command);
                        require(ms > 0, "the screen did not settle");
                        return ms;
                    });
                const std::string label = std::string(name) + " vs " + other;
                const double a = PairResult::median(result.ours);
                const double b = PairResult::median(result.reference);
                std::printf("%-26s %10.1f %10.1f %8.3f %8.3f %8.3f\n", label.c_str(), a, b, result.medianRatio(),
                            result.minRatio(), result.maxRatio());
                printPeerResult(std::string("picture viewers: ") + name + " opened until the screen settles", result,
                                "ms", "<= 1.0", other);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_viewers_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
