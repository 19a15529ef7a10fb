// The unzip binding against Info-ZIP's unzip on the same archives, each measured in the same
// iteration: listing 100,000 entries into the window's list, extracting 10,000 entries one
// library call per entry as the zip window does, and extracting one 1 GB entry. Then the zip
// window itself, shown on screen (run under an X server; offscreen without one), in
// alternated pairs with the reference tools, from the action until the window has settled:
// listing 100,000 entries against unzip -l, extracting 10,000 and 100,000 entries until the
// outcome box against unzip -q -o, and one 1 GiB entry against bsdtar; each as the median of
// the per-pair ratios with their spread. TZ is unset, as on a desktop.
// The archives are made once in $QUORVEL_BENCH_DIR (default /tmp/quorvel-unzip-bench).
// --window-only skips the measurements without the window.
#include "Pairs.h"
#include "QuietRun.h"
#include "platform/os/TimeZone.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/unzip/UnzipLib.h"
#include "zip/UnzipBinding.h"
#include "zip/Unzipper.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <algorithm>

#include <QFile>
#include <QListWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* makeArchives = R"(
import os, random, sys, zipfile
out = sys.argv[1]
random.seed(1)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(random.choice(letters) for _ in range(random.randint(2, 10))) for _ in range(5000)]
def text(size):
    return " ".join(random.choice(words) for _ in range(size // 5)).encode()[:size]
path = os.path.join(out, "list100k.zip")
if not os.path.exists(path):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(100000):
            z.writestr("dir%03d/file%06d.txt" % (i // 1000, i), b"x")
    os.rename(path + ".part", path)
path = os.path.join(out, "extract10k.zip")
if not os.path.exists(path):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(10000):
            z.writestr("dir%02d/file%05d.txt" % (i // 100, i), text(random.randint(1000, 8000)))
    os.rename(path + ".part", path)
path = os.path.join(out, "extract100k.zip")
if not os.path.exists(path):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(100000):
            z.writestr("dir%03d/file%06d.txt" % (i // 100, i), text(random.randint(200, 2000)))
    os.rename(path + ".part", path)
path = os.path.join(out, "big1g.zip")
if not os.path.exists(path):
    block = text(1 << 20)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("big.txt", "w", force_zip64=True) as f:
            for i in range(1024):
                f.write(block)
    os.rename(path + ".part", path)
)";

// Answers every question with No, so a stray one never waits; the window's confirmation
// before an extraction with Yes. Keeps the last text shown.
class NoDialogs final : public platform::DialogProvider {
public:
    // Written only by messageDlg; WindowExtraction reads it to learn how an extraction ended.
    QString last;

    platform::MsgResult messageDlg(const QString& text, platform::MsgType type, platform::MsgButtons) override
    {
        last = text;
        return type == platform::MsgType::Confirmation ? platform::MsgResult::Yes : platform::MsgResult::No;
    }
    void errorBox(const QString&, const QString&) override {}
    platform::MsgResult messageBox(const QString&, const QString&, platform::MsgType, platform::MsgButtons) override
    {
        return platform::MsgResult::No;
    }
    platform::MsgResult askReplace(const QString&) override { return platform::MsgResult::No; }
    std::optional<QString> inputBox(const platform::InputRequest&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const platform::SaveDialogRequest&) override { return std::nullopt; }
    void beep() override {}
};

// The archives, the script that makes them and the directories extracted into all live below this
// one.
fs::path benchDir()
{
    const char* dir = std::getenv("QUORVEL_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path("/tmp/quorvel-unzip-bench");
}

fs::path archive(const char* name)
{
    return benchDir() / name;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds that args (a program on PATH) takes to run, its output thrown away.
double timeReference(const std::vector<std::string>& args)
{
    // The reference tools run as from a desktop's shell: without the TZ our start-up names.
    static std::vector<char*> environment = platform::programEnvironment();
    const Clock::time_point start = Clock::now();
    const int status = runQuiet(args, environment.data());
    if (status < 0 || status > 1) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    return since(start);
}

// Call it outside the timed part. The sync writes out what earlier runs left in the page cache, so
// that their pending writes are not charged to the run that follows.
void freshDirectory(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    sync();
}

std::vector<QString> entryNames(const fs::path& zip)
{
    std::vector<QString> names;
    platform::UnzipArchive opened;
    opened.list(zip.string(), [&](std::string_view line) {
        names.push_back(QString::fromUtf8(line.substr(platform::unzip::ListingColumns).data(),
                                          static_cast<qsizetype>(line.size() - platform::unzip::ListingColumns)));
    });
    return names;
}

// Takes the sums over all iterations. With 6 s for ours and 4 s for unzip over 5 iterations it
// reports 1.2 s and 0.8 s, and a time ratio of 1.5. Throughput is the inverse of time for equal
// data, so there the quotient is turned round: 4 / 6 = 0.67.
void report(benchmark::State& state, double ours, double reference, bool throughput = false)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["unzip_s"] = reference / n;
    // Time ratio (at most 1.5 wanted), or for throughput ours over unzip's (at least 0.9).
    state.counters[throughput ? "throughput_ratio" : "time_ratio"] = throughput ? reference / ours : ours / reference;
}

void ListArchive(benchmark::State& state)
{
    const fs::path zip = archive("list100k.zip");
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        QListWidget list;
        PUnzipRequest request;
        NewUnzipRequest(request, nullptr, &list);
        request->ArchivePath = QFile::decodeName(zip.c_str());
        request->ListFiles = 1;  // no archive kept: the central directory is read afresh, as unzip does
        const Clock::time_point start = Clock::now();
        CallUnzipLibrary(*request);
        const double took = since(start);
        FreeUnzipRequest(request);
        if (list.count() != 100'000)
            state.SkipWithError("listing incomplete");
        ours += took;
        state.SetIterationTime(took);
        reference += timeReference({"unzip", "-l", zip.string()});
    }
    report(state, ours, reference);
}

void ExtractEachEntry(benchmark::State& state)
{
    const fs::path zip = archive("extract10k.zip");
    const std::vector<QString> names = entryNames(zip);
    const fs::path oursDir = benchDir() / "out-ours";
    const fs::path theirDir = benchDir() / "out-unzip";
    const QString target = QFile::decodeName(oursDir.c_str());
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        freshDirectory(oursDir);
        TUnzipArchive opened;
        const Clock::time_point start = Clock::now();
        int failures = 0;
        {
            const TUnzipRun run(opened);
            for (const QString& name : names) {
                PUnzipRequest request;
                NewUnzipRequest(request, nullptr, nullptr);
                request->UserBlock->ExtractDir = target;
                request->Options = 0;
                request->NameCount = 1;
                request->ArchivePath = QFile::decodeName(zip.c_str());
                request->NameList = {name};
                request->Archive = &opened;
                failures += CallUnzipLibrary(*request) != 0;
                FreeUnzipRequest(request);
            }
        }
        const double took = since(start);
        if (failures != 0 || names.size() != 10'000)
            state.SkipWithError("extraction failed");
        ours += took;
        state.SetIterationTime(took);
        freshDirectory(theirDir);
        reference += timeReference({"unzip", "-q", "-o", zip.string(), "-d", theirDir.string()});
    }
    fs::remove_all(oursDir);
    fs::remove_all(theirDir);
    report(state, ours, reference);
}

void ExtractOneLargeEntry(benchmark::State& state)
{
    const fs::path zip = archive("big1g.zip");
    const fs::path oursDir = benchDir() / "big-ours";
    const fs::path theirDir = benchDir() / "big-unzip";
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        freshDirectory(oursDir);
        PUnzipRequest request;
        NewUnzipRequest(request, nullptr, nullptr);
        request->UserBlock->ExtractDir = QFile::decodeName(oursDir.c_str());
        request->NameCount = 1;
        request->ArchivePath = QFile::decodeName(zip.c_str());
        request->NameList = {QStringLiteral("big.txt")};
        const Clock::time_point start = Clock::now();
        const int code = CallUnzipLibrary(*request);
        const double took = since(start);
        if (code != 0 || fs::file_size(oursDir / "big.txt") != (1ULL << 30))
            state.SkipWithError("extraction failed");
        ours += took;
        state.SetIterationTime(took);
        fs::remove_all(oursDir);
        freshDirectory(theirDir);
        reference += timeReference({"unzip", "-q", "-o", zip.string(), "-d", theirDir.string()});
        fs::remove_all(theirDir);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{1} << 30));
    report(state, ours, reference, true);
}

// ---- The window, in alternated pairs with the reference tools ---------------------------

NoDialogs* benchDialogs = nullptr;

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the first word of each line and drops the rest. "VmRSS: 204800 kB" gives 204800 / 1024
    // = 200 MiB; without that line the result is 0.
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Handles every pending event until none is left, then waits until the X server has drawn
// what was sent: the window has settled on screen.
void settle()
{
    for (int quiet = 0; quiet < 3;) {
        QCoreApplication::sendPostedEvents();
        quiet = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
    QGuiApplication::sync();
}

// An odd count, so each median is a measured value. Ours goes first in pairs 0, 2 and 4, unzip in
// 1 and 3.
constexpr int pairCount = 5;

// One window shown for the whole comparison, as the program keeps its one.
struct Window {
    TZipView view;
    Window() { view.ensureControls(); }
    ~Window() { view.hide(); }
    // Opens the window on zip; the seconds until it has settled on screen.
    double open(const fs::path& zip)
    {
        ZipFileName = QFile::decodeName(zip.c_str());
        const Clock::time_point start = Clock::now();
        view.show();
        settle();
        return since(start);
    }
    void close()
    {
        view.FormClose();
        view.hide();
        settle();
    }
};

bool failed = false;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        failed = true;
    }
}

void windowListing()
{
    const fs::path zip = archive("list100k.zip");
    Window window;
    const PairResult result = runPairs(
        pairCount,
        [&] {
            const double took = window.open(zip);
            check(window.view.Listbox1->count() == 100'000, "listing incomplete");
            window.close();
            return took;
        },
        [&] { return timeReference({"unzip", "-l", zip.string()}); });
    printResult("window: list 100,000 entries, on screen", result, "s", "<= 1.0");
}

// From Extract Files until the outcome box has been answered and the window has settled.
double extractInWindow(const fs::path& zip, const fs::path& into, const QString& success, double* grown = nullptr)
{
    freshDirectory(into);
    const double before = residentMiB();
    double took = 0;
    {
        Window window;
        window.open(zip);
        window.view.DirName->setText(QFile::decodeName(into.c_str()));
        window.view.IncAllBtnClick();
        settle();
        const Clock::time_point start = Clock::now();
        window.view.Extract1->trigger();  // confirmed; returns after the outcome box
        settle();
        took = since(start);
        check(benchDialogs->last == success, benchDialogs->last.toStdString());
        if (grown)
            *grown = std::max(*grown, residentMiB() - before);
        window.close();
    }
    return took;
}

void windowExtraction(std::size_t entries)
{
    const fs::path zip = archive(entries == 10'000 ? "extract10k.zip" : "extract100k.zip");
    const fs::path oursDir = benchDir() / "window-ours";
    const fs::path theirDir = benchDir() / "window-unzip";
    double grown = 0;
    const PairResult result = runPairs(
        pairCount, [&] { return extractInWindow(zip, oursDir, QStringLiteral("Unzip success"), &grown); },
        [&] {
            freshDirectory(theirDir);
            return timeReference({"unzip", "-q", "-o", zip.string(), "-d", theirDir.string()});
        });
    fs::remove_all(oursDir);
    fs::remove_all(theirDir);
    printResult("window: extract " + std::to_string(entries) + " entries, on screen", result, "s", "<= 1.0");
    std::printf("memory the window grew by, extracting %zu entries: %.1f MiB\n", entries, grown);
}

void windowLargeEntry()
{
    const fs::path zip = archive("big1g.zip");
    const fs::path oursDir = benchDir() / "big-window-ours";
    const fs::path theirDir = benchDir() / "big-bsdtar";
    const PairResult result = runPairs(
        pairCount,
        [&] {
            const double took = extractInWindow(zip, oursDir, QStringLiteral("Unzip success"));
            check(fs::file_size(oursDir / "big.txt") == (1ULL << 30), "1 GiB entry incomplete");
            fs::remove_all(oursDir);
            return took;
        },
        [&] {
            freshDirectory(theirDir);
            const double took = timeReference({"bsdtar", "-x", "-f", zip.string(), "-C", theirDir.string()});
            fs::remove_all(theirDir);
            return took;
        });
    printResult("window: extract one 1 GiB entry, on screen", result, "s", "<= 1.0 (bsdtar)");
}

} // namespace

BENCHMARK(ListArchive)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractEachEntry)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractOneLargeEntry)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // As on a desktop: no TZ, so the local zone comes from /etc/localtime; the program names
    // it at start-up, and so does the bench.
    unsetenv("TZ");
    platform::nameLocalTimeZone();
    setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 0);
    platform::Application app(argc, argv);
    NoDialogs dialogs;
    benchDialogs = &dialogs;
    platform::setDialogs(&dialogs);
    fs::create_directories(benchDir());
    std::fprintf(stderr, "Making the archives in %s (once)...\n", benchDir().c_str());
    const fs::path script = benchDir() / "make_archives.py";
    std::ofstream(script) << makeArchives;
    if (timeReference({"python3", script.string(), benchDir().string()}) < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    const bool windowOnly = argc > 1 && std::string(argv[1]) == "--window-only";
    if (!windowOnly)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // What the user waits for: the window on screen (run it under an X server), in pairs.
    windowListing();
    windowExtraction(10'000);
    windowExtraction(100'000);
    windowLargeEntry();
    platform::setDialogs(nullptr);
    return failed ? 1 : 0;
}
