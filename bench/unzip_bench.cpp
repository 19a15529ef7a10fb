// The unzip binding against Info-ZIP's unzip on the same archives, each measured in the same
// iteration: listing 100,000 entries into the window's list, extracting 10,000 entries one
// library call per entry as the zip window does, and extracting one 1 GB entry. Then the zip
// window itself, shown (offscreen), in alternated pairs with unzip: listing 100,000 entries
// until the window has settled, and extracting 10,000 and 100,000 entries until the outcome
// box, with the memory the window's process grew by.
// The archives are made once in $QUORVEL_BENCH_DIR (default /tmp/quorvel-unzip-bench).
#include "QuietRun.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/unzip/UnzipLib.h"
#include "zip/UnzipBinding.h"
#include "zip/Unzipper.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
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
    const Clock::time_point start = Clock::now();
    const int status = runQuiet(args);
    // unzip exits with 1 when it finished with warnings only, so 0 and 1 both count as a completed
    // run. Anything else ends the whole program, so callers get a time or do not return.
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
    // Each listing line has ListingColumns characters of details before the entry's name. A
    // shorter line would make substr throw. The name is copied into a QString, so it does not
    // depend on the line after the callback returns.
    platform::unzipList(zip.string(), [&](std::string_view line) {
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
        request->ListFiles = 1;
        platform::unzipCloseArchive();  // read the central directory afresh, as unzip does
        const Clock::time_point start = Clock::now();
        // Only this call is timed; making and freeing the request, and destroying the list, stay
        // outside.
        CallUnzipLibrary(*request);
        const double took = since(start);
        FreeUnzipRequest(request);
        // SkipWithError marks the benchmark as failed but does not leave the function, so the rest
        // of this iteration still runs.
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
    // Read once, before the loop, so that listing the archive is not part of the extraction time.
    const std::vector<QString> names = entryNames(zip);
    const fs::path oursDir = benchDir() / "out-ours";
    const fs::path theirDir = benchDir() / "out-unzip";
    const QString target = QFile::decodeName(oursDir.c_str());
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        freshDirectory(oursDir);
        platform::unzipCloseArchive();
        const Clock::time_point start = Clock::now();
        int failures = 0;
        {
            // Spans all the calls of one pass. The inner braces end it before the clock is read,
            // so whatever its end costs counts as ours.
            const platform::UnzipRun run;
            for (const QString& name : names) {
                PUnzipRequest request;
                NewUnzipRequest(request, nullptr, nullptr);
                request->UserBlock->ExtractDir = target;
                request->Options = 0;
                request->NameCount = 1;
                request->ArchivePath = QFile::decodeName(zip.c_str());
                request->NameList = {name};
                // The comparison adds 1 for each call with a nonzero code, so failures counts
                // entries, not codes.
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
        // -o overwrites without asking, so unzip never stops at a question; -q keeps it from
        // printing every name.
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
        platform::unzipCloseArchive();
        const Clock::time_point start = Clock::now();
        const int code = CallUnzipLibrary(*request);
        const double took = since(start);
        // The size is asked for only after a code of 0, since file_size throws when the file is
        // missing. The script writes 1024 blocks of 1 MiB, which makes 1 << 30 bytes.
        if (code != 0 || fs::file_size(oursDir / "big.txt") != (1ULL << 30))
            state.SkipWithError("extraction failed");
        ours += took;
        state.SetIterationTime(took);
        // Removed before unzip runs, so that the two extracted copies of 1 GB never take up disk
        // space together.
        fs::remove_all(oursDir);
        freshDirectory(theirDir);
        reference += timeReference({"unzip", "-q", "-o", zip.string(), "-d", theirDir.string()});
        fs::remove_all(theirDir);
    }
    // Divided by the manual times, this gives the bytes per second of our side alone.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{1} << 30));
    report(state, ours, reference, true);
}

// ---- The window, in alternated pairs with unzip ------------------------------------------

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

// Handles every pending event until none is left: the window has settled.
void settle()
{
    // Needs three passes in a row that handled nothing, as one event may post another: passes that
    // handle something, nothing, something, nothing, nothing, nothing count 0, 1, 0, 1, 2, 3 and
    // end. The passes do not block, so a timer that is not yet due is not waited for.
    for (int quiet = 0; quiet < 3;) {
        QCoreApplication::sendPostedEvents();
        quiet = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

// Keeps the two times of a pair at the same index and their ratio beside them, so that a slow
// spell of the machine that hits both halves of a pair largely cancels out in the ratio.
struct Pairs {
    std::vector<double> ours, theirs, ratios;

    void add(double our, double their)
    {
        ours.push_back(our);
        theirs.push_back(their);
        ratios.push_back(our / their);
    }
    // Takes a copy, so that sorting leaves the samples in pair order. For 5 values it is the one
    // at index 2, for 4 the mean of those at 1 and 2, for none 0.
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    // Needs at least one pair, as the minimum and maximum are dereferenced. The median ratio need
    // not be the quotient of the two medians: ours 2, 3, 10 against 1, 3, 4 has medians 3 and 3,
    // but ratios 2, 1, 2.5 and so a median ratio of 2.
    void report(benchmark::State& state) const
    {
        state.counters["ours_s"] = median(ours);
        state.counters["unzip_s"] = median(theirs);
        state.counters["ratio_median"] = median(ratios);
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
};

// An odd count, so each median is a measured value. Ours goes first in pairs 0, 2 and 4, unzip in
// 1 and 3.
constexpr int pairCount = 5;

// One window shown for the whole benchmark, as the program keeps its one.
struct Window {
    TZipView view;
    Window() { view.ensureControls(); }
    ~Window() { view.hide(); }

    // Opens the window on zip and returns when it has settled; the seconds it took.
    double open(const fs::path& zip)
    {
        platform::unzipCloseArchive();  // read the central directory afresh, as unzip does
        // The window is told its archive only through this variable, so it has to be set before
        // show().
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
        // Handles the events that closing left behind, so that they do not fall into the next
        // timed part.
        settle();
    }
};

void WindowListing(benchmark::State& state)
{
    const fs::path zip = archive("list100k.zip");
    Pairs pairs;
    Window window;
    for (auto _ : state) {
        for (int pair = 0; pair < pairCount; ++pair) {
            double ours = 0;
            double reference = 0;
            const auto runOurs = [&] {
                ours = window.open(zip);
                // Counted before close(), while the list is still as open() left it, and after the
                // clock has stopped.
                if (window.view.Listbox1->count() != 100'000)
                    state.SkipWithError("listing incomplete");
                window.close();
            };
            const auto runTheirs = [&] { reference = timeReference({"unzip", "-l", zip.string()}); };
            // The order changes from pair to pair, so that neither side always profits from a file
            // cache warmed by the other.
            if (pair % 2 == 0) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            pairs.add(ours, reference);
        }
        state.SetIterationTime(Pairs::median(pairs.ours));
    }
    pairs.report(state);
}

void WindowExtraction(benchmark::State& state)
{
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    // The argument picks the archive: 10,000 the small one, anything else the one with 100,000
    // entries.
    const fs::path zip = archive(entries == 10'000 ? "extract10k.zip" : "extract100k.zip");
    const fs::path oursDir = benchDir() / "window-ours";
    const fs::path theirDir = benchDir() / "window-unzip";
    Pairs pairs;
    double grown = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < pairCount; ++pair) {
            double ours = 0;
            double reference = 0;
            const auto runOurs = [&] {
                freshDirectory(oursDir);
                // Taken before the window exists, so the growth covers its controls and its list
                // as well as the extraction.
                const double before = residentMiB();
                {
                    Window window;
                    window.open(zip);
                    window.view.DirName->setText(QFile::decodeName(oursDir.c_str()));
                    window.view.IncAllBtnClick();
                    // Finishes the work of filling in the directory and choosing the entries
                    // before the clock starts.
                    settle();
                    const Clock::time_point start = Clock::now();
                    window.view.Extract1->trigger();  // confirmed; returns after the outcome box
                    ours = since(start);
                    // NoDialogs has kept the text of the outcome box; any other text than this one
                    // becomes the benchmark's error message.
                    if (benchDialogs->last != QLatin1String("Unzip success"))
                        state.SkipWithError(benchDialogs->last.toStdString().c_str());
                    // Read while the window is still open. The largest growth of all pairs is
                    // kept, and as grown starts at 0, a process that shrank reports 0.
                    grown = std::max(grown, residentMiB() - before);
                    window.close();
                }
                // Runs after the inner braces have destroyed the window, so the archive is not
                // held open while unzip has its turn.
                platform::unzipCloseArchive();
            };
            const auto runTheirs = [&] {
                freshDirectory(theirDir);
                reference = timeReference({"unzip", "-q", "-o", zip.string(), "-d", theirDir.string()});
            };
            if (pair % 2 == 0) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            pairs.add(ours, reference);
        }
        state.SetIterationTime(Pairs::median(pairs.ours));
    }
    fs::remove_all(oursDir);
    fs::remove_all(theirDir);
    pairs.report(state);
    state.counters["memory_growth_MiB"] = grown;
}

} // namespace

// One iteration is enough, as the window benchmarks repeat their pairs inside it.
BENCHMARK(WindowListing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Each Arg makes a separate run, which reads its value as state.range(0).
BENCHMARK(WindowExtraction)->Arg(10'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ListArchive)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractEachEntry)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractOneLargeEntry)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform already set in the environment. Qt reads the variable
    // when the application object is made, so this has to come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::Application app(argc, argv);
    NoDialogs dialogs;
    benchDialogs = &dialogs;
    // The provider is a local object registered by pointer, so it is taken out again before main
    // returns.
    platform::setDialogs(&dialogs);
    fs::create_directories(benchDir());
    std::fprintf(stderr, "Making the archives in %s (once)...\n", benchDir().c_str());
    const fs::path script = benchDir() / "make_archives.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 reads it.
    std::ofstream(script) << makeArchives;
    if (timeReference({"python3", script.string(), benchDir().string()}) < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::setDialogs(nullptr);
    return 0;
}
