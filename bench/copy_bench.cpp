// Copies a large file with TxFileCopy (default block size) and with cp, as alternated pairs on
// the same file system with the page cache warm: one row for a dense file, one for a sparse
// file of the same size holding one written byte. Each row gives the median of the per-pair
// time ratios (ours / cp) with their spread, and checks that both copies take the same room on
// disk. During our copy a 10 ms timer keeps re-arming itself; its worst lateness shows how long
// the user interface may go without handling events.
//
// Every run starts after a sync, so that the writeback of the runs before does not disturb it.
//
// Environment: QUORVEL_COPY_BENCH_MIB (size, default 1024), QUORVEL_COPY_BENCH_DIR (where the
// files go, default the current directory), QUORVEL_COPY_BENCH_PAIRS (default 7).
#include "Pairs.h"
#include "QuietRun.h"
#include "components/xFCopy.h"

#include <QApplication>
#include <QTimer>
#include <sys/stat.h>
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

std::int64_t envNumber(const char* name, std::int64_t fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoll(value) : fallback;
}

fs::path benchDir()
{
    const char* dir = std::getenv("QUORVEL_COPY_BENCH_DIR");
    return fs::absolute(dir ? fs::path(dir) : fs::current_path()) / "copy-bench-data";
}

void makeDense(const fs::path& path, std::int64_t bytes)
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

// One byte in the middle, holes around it.
void makeSparse(const fs::path& path, std::int64_t bytes)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.seekp(bytes / 2);
        out.put('x');
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    fs::resize_file(path, static_cast<std::uintmax_t>(bytes));
}

void warm(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    }
}

std::int64_t allocatedBytes(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return static_cast<std::int64_t>(st.st_blocks) * 512;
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
            arm();
        });
        arm();
    }
    ~LatenessProbe() { timer_.stop(); }

    // Worst lateness so far, counting an expiry still waiting at the time of the call.
    double worstMs() const { return std::max(worst_, std::max(0.0, Ms(Clock::now() - due_).count())); }

private:
    void arm()
    {
        due_ = Clock::now() + timerInterval;
        timer_.start(timerInterval);
    }

    QTimer timer_;
    Clock::time_point due_;
    double worst_ = 0;
};

// One row: pairs of cp and TxFileCopy onto fresh targets beside the source.
bool compare(const std::string& name, const fs::path& source, std::int64_t bytes, int pairs)
{
    const fs::path ours = source.parent_path() / "ours.bin";
    const fs::path theirs = source.parent_path() / "cp.bin";
    warm(source);
    TxFileCopy copier;
    copier.setSourceFile(QString::fromStdString(source.string()));
    copier.setTargetFile(QString::fromStdString(ours.string()));
    std::vector<double> lateness;
    std::int64_t oursAllocated = 0;
    std::int64_t cpAllocated = 0;
    bool failed = false;
    const PairResult result = runPairs(
        pairs,
        [&] {
            fs::remove(ours);
            ::sync();
            LatenessProbe probe;
            const double ms = millisecondsOf([&] { failed = !copier.Execute() || failed; });
            lateness.push_back(probe.worstMs());
            failed = failed || fs::file_size(ours) != static_cast<std::uintmax_t>(bytes);
            oursAllocated = std::max(oursAllocated, allocatedBytes(ours));
            return ms;
        },
        [&] {
            fs::remove(theirs);
            ::sync();
            int status = 0;
            const double ms = millisecondsOf([&] { status = runQuiet({"cp", source.string(), theirs.string()}); });
            failed = failed || status != 0;
            cpAllocated = std::max(cpAllocated, allocatedBytes(theirs));
            return ms;
        });
    fs::remove(ours);
    fs::remove(theirs);
    if (failed) {
        std::printf("%s: a copy failed: %s\n", name.c_str(), qPrintable(copier.ErrorText()));
        return false;
    }
    printResult(name, result, "ms", "<= 1.00");
    std::printf("  allocated: ours %lld KiB, cp %lld KiB%s; worst timer lateness per run (target <= 50 ms):",
                static_cast<long long>(oursAllocated >> 10), static_cast<long long>(cpAllocated >> 10),
                oursAllocated == cpAllocated ? " (same)" : " (DIFFERENT)");
    for (const double ms : lateness)
        std::printf(" %.1f", ms);
    std::printf("\n");
    return oursAllocated == cpAllocated;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::int64_t bytes = envNumber("QUORVEL_COPY_BENCH_MIB", 1024) << 20;
    const int pairs = static_cast<int>(envNumber("QUORVEL_COPY_BENCH_PAIRS", 7));
    const fs::path dir = benchDir();
    fs::create_directories(dir);
    const fs::path source = dir / "source.bin";
    const std::string size = std::to_string(bytes >> 20) + " MiB";
    bool ok = true;
    try {
        makeDense(source, bytes);
        ok = compare("copy dense " + size + " vs cp", source, bytes, pairs) && ok;
        fs::remove(source);
        makeSparse(source, bytes);
        ok = compare("copy sparse " + size + " (one byte written) vs cp", source, bytes, pairs) && ok;
    } catch (const std::exception& e) {
        std::printf("copy_bench: %s\n", e.what());
        ok = false;
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
