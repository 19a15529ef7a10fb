// Copies one large file with TxFileCopy (default block size) and with cp, alternately, on the
// same file system with the page cache warm, and prints both throughputs and their ratio.
// During our copy a 10 ms timer keeps re-arming itself; its worst lateness shows how long the
// user interface may go without handling events.
//
// Every run starts after a sync, so that the writeback of the runs before does not disturb it.
//
// Environment: QUORVEL_COPY_BENCH_MIB (size, default 1024), QUORVEL_COPY_BENCH_DIR (where the
// files go, default the current directory).
#include "QuietRun.h"
#include "components/xFCopy.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto timerInterval = std::chrono::milliseconds(10);

std::int64_t benchBytes()
{
    const char* mib = std::getenv("QUORVEL_COPY_BENCH_MIB");
    return (mib ? std::atoll(mib) : 1024) << 20;
}

fs::path benchDir()
{
    const char* dir = std::getenv("QUORVEL_COPY_BENCH_DIR");
    return fs::absolute(dir ? fs::path(dir) : fs::current_path()) / "copy-bench-data";
}

void makeSource(const fs::path& path, std::int64_t bytes)
{
    std::vector<char> chunk(1 << 20);
    unsigned x = 12345;
    for (char& c : chunk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(chunk.size()))
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()))));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void warm(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    }
}

double runCp(const fs::path& source, const fs::path& target)
{
    const Clock::time_point start = Clock::now();
    const int status = runQuiet({"cp", source.string(), target.string()});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0)
        throw std::runtime_error("cp failed");
    return seconds;
}

// A timer that re-arms itself and records how late each expiry is handled.
class LatenessProbe {
public:
    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            worst_ = std::max(worst_, Ms(Clock::now() - due_).count());
            ++fired_;
            arm();
        });
        arm();
    }
    ~LatenessProbe() { timer_.stop(); }

    // Worst lateness so far, counting an expiry still waiting at the time of the call.
    double worstMs() const { return std::max(worst_, std::max(0.0, Ms(Clock::now() - due_).count())); }
    int fired() const { return fired_; }

private:
    void arm()
    {
        due_ = Clock::now() + timerInterval;
        timer_.start(timerInterval);
    }

    QTimer timer_;
    Clock::time_point due_;
    double worst_ = 0;
    int fired_ = 0;
};

void BM_CopyVersusCp(benchmark::State& state)
{
    const std::int64_t bytes = benchBytes();
    const fs::path dir = benchDir();
    fs::create_directories(dir);
    const fs::path source = dir / "source.bin";
    const fs::path ours = dir / "ours.bin";
    const fs::path theirs = dir / "cp.bin";
    makeSource(source, bytes);
    warm(source);

    TxFileCopy copier;
    copier.setSourceFile(QString::fromStdString(source.string()));
    copier.setTargetFile(QString::fromStdString(ours.string()));
    std::vector<double> oursSeconds;
    std::vector<double> cpSeconds;
    std::vector<double> lateness;
    int fired = 0;
    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(theirs);
        // Each run starts with no dirty pages of the runs before it: their writeback would
        // slow down and stall the writes of whichever side runs next.
        ::sync();
        cpSeconds.push_back(runCp(source, theirs));

        ::sync();
        LatenessProbe probe;
        const Clock::time_point start = Clock::now();
        const bool copied = copier.Execute();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        lateness.push_back(probe.worstMs());
        fired += probe.fired();
        if (!copied || fs::file_size(ours) != static_cast<std::uintmax_t>(bytes)) {
            state.SkipWithError("copy failed");
            break;
        }
        oursSeconds.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    fs::remove_all(dir);
    if (oursSeconds.empty())
        return;

    // Each run of ours is compared with the cp run just before it, and the median of those
    // ratios taken: the machine's load shifts both alike within a pair, not across pairs.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> ratios;
    for (std::size_t i = 0; i < oursSeconds.size(); ++i)
        ratios.push_back(cpSeconds[i] / oursSeconds[i]);
    const double mib = static_cast<double>(bytes) / (1 << 20);
    const double oursRate = mib / median(oursSeconds);
    const double cpRate = mib / median(cpSeconds);
    const double ratio = median(ratios);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ours_MiB/s"] = oursRate;
    state.counters["cp_MiB/s"] = cpRate;
    state.counters["ratio"] = ratio;
    state.counters["worst_late_ms"] = *std::max_element(lateness.begin(), lateness.end());
    state.counters["timer_fired"] = fired;
    std::printf("TxFileCopy %.0f MiB/s, cp %.0f MiB/s (medians of %zu runs), ratio %.2f "
                "(median per pair, min %.2f, max %.2f; target >= 0.90)\n",
                oursRate, cpRate, oursSeconds.size(), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("10 ms timer fired %d times; worst lateness per run (target <= 50 ms):", fired);
    for (const double ms : lateness)
        std::printf(" %.1f", ms);
    std::printf("\n");
}
BENCHMARK(BM_CopyVersusCp)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
