// Showing a large JPEG in the real main window, from the double click on its name until the
// screen has it, against djpeg decoding the same file, in alternated pairs in one run. Prints
// both medians and the median, lowest and highest of the per-pair ratios (ours / djpeg), and
// the longest time the window's event loop was held up meanwhile (a 2 ms timer's largest gap),
// also for an 8000 x 8000 bitmap (target: under 50 ms).
//
// Run it under an X server (bench/README.md); with QT_QPA_PLATFORM=offscreen it runs without
// one. QUORVEL_SHOW_BENCH_PAIRS sets the number of pairs per picture (default 11).
#include "Pairs.h"
#include "QuietRun.h"
#include "mainwindow/Quorvel.h"
#include "platform/core/NotifyEvent.h"
#include "platform/pictures/PictureLib.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Image.h"
#include "support/PaintCounter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kTarget = 1.15;

void require(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Waits until the X server has handled every request sent so far (the picture put on the
// screen among them); nothing to wait for without one.
void syncWithServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr)
        return;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Shower {
public:
    explicit Shower(const QString& dir)
    {
        QDir::setCurrent(dir);
        window_ = std::make_unique<TQuorvel>();
        window_->resize(1024, 768);
        window_->show();
        window_->Image1->installEventFilter(&counter_);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!(window_->windowHandle() && window_->windowHandle()->isExposed())
               && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        require(window_->windowHandle()->isExposed(), "the window was not shown");
    }

    // Milliseconds from the double click on file until the pane has painted it and the
    // server has it.
    double show(const QString& file)
    {
        window_->flb1->setFileName(file);
        require(window_->flb1->FileName() == file, "cannot select " + file.toStdString());
        QCoreApplication::processEvents();
        syncWithServer();
        const int before = counter_.paints;
        // The event loop's longest stall while the picture loads.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        auto lastTick = Clock::now();
        double stall = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            stall = std::max(stall, Ms(now - lastTick).count());
            lastTick = now;
        });
        ticker.start(2);
        const auto start = Clock::now();
        lastTick = start;
        fire(window_->flb1->OnDblClick, window_->flb1);
        stall = std::max(stall, Ms(Clock::now() - lastTick).count());
        lastTick = Clock::now();
        while (window_->pictureLoading() || counter_.paints == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        syncWithServer();
        const double ms = Ms(Clock::now() - start).count();
        stall = std::max(stall, Ms(Clock::now() - lastTick).count());
        longestStall_ = std::max(longestStall_, stall);
        require(!window_->Image1->Picture().isNull(), "nothing shown for " + file.toStdString());
        return ms;
    }

    // The longest stall since the last call, in milliseconds.
    double takeLongestStall() { return std::exchange(longestStall_, 0.0); }

private:
    std::unique_ptr<TQuorvel> window_;
    PaintCounter counter_;
    double longestStall_ = 0;
};

// Milliseconds NViewLibLoad takes to decode file, the image released afterwards.
double decodeOnly(const QString& file)
{
    const auto start = Clock::now();
    const QImage image = NViewLibLoad(file, 1);
    const double ms = Ms(Clock::now() - start).count();
    require(!image.isNull(), "cannot decode " + file.toStdString());
    return ms;
}

double djpeg(const std::string& file)
{
    const auto start = Clock::now();
    require(runQuiet({"djpeg", "-outfile", "/dev/null", file}) == 0, "djpeg " + file);
    return Ms(Clock::now() - start).count();
}

int pairs()
{
    const char* n = std::getenv("QUORVEL_SHOW_BENCH_PAIRS");
    return n != nullptr ? std::max(1, std::atoi(n)) : 11;
}

} // namespace

int main(int argc, char** argv)
{
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::Application app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Quorvel"));
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    struct Picture {
        const char* label;
        const char* size;
        std::string file;
    };
    std::vector<Picture> pictures{{"24 MP", "6000x4000", d + "photo24.jpg"},
                                  {"64 MP", "8000x8000", d + "photo64.jpg"}};
    try {
        require(runQuiet({"gm", "convert", "-size", "1000x1000", "plasma:fractal", d + "tile.png"}) == 0,
                "gm convert plasma");
        for (const Picture& p : pictures)
            require(runQuiet({"gm", "convert", "-size", p.size, "tile:" + d + "tile.png", "-quality",
                              "90", p.file}) == 0,
                    "gm convert " + p.file);
        require(runQuiet({"gm", "convert", "-size", "8000x8000", "tile:" + d + "tile.png",
                          "bmp3:" + d + "big.bmp"}) == 0, "gm convert big.bmp");
        Shower shower(dir.path());
        shower.show(QString::fromStdString(d + "big.bmp"));
        shower.takeLongestStall();
        std::vector<double> bitmapShown;
        for (int i = 0; i < 5; ++i)
            bitmapShown.push_back(shower.show(QString::fromStdString(d + "big.bmp")));
        const double bitmapStall = shower.takeLongestStall();
        std::printf("8000 x 8000 bitmap: shown in %.1f ms (median of 5), event loop held up at most %.1f ms\n",
                    median(bitmapShown), bitmapStall);
        std::printf("RESULT picture: 8000 x 8000 bitmap shown, longest event-loop stall | ours %.1f ms | reference - | "
                    "ratio - | target < 50 ms\n", bitmapStall);
        std::printf("%-6s %10s %10s %10s %8s %8s %8s %7s %9s\n", "", "shown ms", "decode ms",
                    "djpeg ms", "ratio", "min", "max", "target", "stall ms");
        for (const Picture& p : pictures) {
            const QString file = QString::fromStdString(p.file);
            // The first open of each picture warms the page cache and pages the code in; it is
            // printed, not counted.
            const double first = shower.show(file);
            const double firstDjpeg = djpeg(p.file);
            shower.takeLongestStall();
            std::vector<double> ours, decoding, theirs, ratios;
            for (int i = 0; i < pairs(); ++i) {
                double a = 0;
                double b = 0;
                if (i % 2 == 0) {
                    a = shower.show(file);
                    b = djpeg(p.file);
                } else {
                    b = djpeg(p.file);
                    a = shower.show(file);
                }
                decoding.push_back(decodeOnly(file));
                ours.push_back(a);
                theirs.push_back(b);
                ratios.push_back(a / b);
            }
            const double stall = shower.takeLongestStall();
            std::printf("%-6s %10.1f %10.1f %10.1f %8.3f %8.3f %8.3f %7.2f %9.1f\n", p.label,
                        median(ours), median(decoding), median(theirs), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()), kTarget,
                        stall);
            std::printf("%-6s first open %.1f ms, djpeg %.1f ms\n", "", first, firstDjpeg);
            printResult(std::string("picture: ") + p.label + " JPEG shown in the window, vs djpeg's decode",
                        PairResult{ours, theirs, ratios}, "ms", "<= 1.15");
            std::printf("RESULT picture: %s JPEG shown, longest event-loop stall | ours %.1f ms | reference - | ratio - | "
                        "target < 50 ms\n", p.label, stall);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_show_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
