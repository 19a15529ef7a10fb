// Re-reading a directory of 100,000 files in the file list, against a bare readdir and a
// case-insensitive sort of the same names in the same process. Prints the time ratio and the
// memory the list holds per listed name.
#include "RatioReporter.h"
#include "platform/ui/Application.h"
#include "platform/os/Drives.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int fileCount = 100'000;

// Names of mixed case, lengths and extensions, created in random order.
const QString& bigDirectory()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.path();
        const char* stems[] = {"Report", "img", "Notes", "data_set", "README", "backup-copy", "x", "Invoice"};
        const char* exts[] = {".txt", ".JPG", ".dat", "", ".tar.gz", ".Ini"};
        std::vector<int> order(fileCount);
        for (int i = 0; i < fileCount; ++i)
            order[static_cast<std::size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        for (const int i : order) {
            const std::string name = std::string(stems[i % 8]) + "-" + std::to_string(i * 7919 % 1000003) + exts[i % 6];
            const int fd = open((base + name.c_str()).constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                close(fd);
        }
    }
    return path;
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

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void BM_BareReaddirAndSort(benchmark::State& state)
{
    const QByteArray dir = QFile::encodeName(bigDirectory());
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<std::string> names = bareReadAndSort(dir);
        count = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    const std::size_t before = heapInUse();
    const std::vector<std::string> held = bareReadAndSort(dir);
    state.counters["names"] = static_cast<double>(count);
    state.counters["bytes_per_name"] = static_cast<double>(heapInUse() - before) / static_cast<double>(held.size());
}

void rereadFileList(benchmark::State& state, const QString& mask, bool shown)
{
    const QString dir = bigDirectory();
    const std::size_t before = heapInUse();
    TFileListBox list;
    list.resize(113, 300);
    if (shown)
        list.show();
    list.setMask(mask);
    const std::size_t empty = heapInUse();
    list.setDirectory(dir);
    const std::size_t held = heapInUse();
    for (auto _ : state) {
        list.Update();
        benchmark::DoNotOptimize(list.Count());
        if (shown)
            QApplication::processEvents();  // lays out and paints the view
    }
    state.counters["names"] = list.Count();
    state.counters["bytes_per_name"] = static_cast<double>(held - empty) / list.Count();
    state.counters["widget_bytes"] = static_cast<double>(empty - before);
}

void BM_FileListReread(benchmark::State& state) { rereadFileList(state, QStringLiteral("*.*"), false); }
void BM_FileListRereadShown(benchmark::State& state) { rereadFileList(state, QStringLiteral("*.*"), true); }
void BM_FileListRereadMasked(benchmark::State& state) { rereadFileList(state, QStringLiteral("*.txt"), false); }

BENCHMARK(BM_BareReaddirAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileListReread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileListRereadShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileListRereadMasked)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    const QString start = platform::currentDirectory();
    benchmark::Initialize(&argc, argv);
    std::fprintf(stderr, "making %d files...\n", fileCount);
    bigDirectory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    QDir::setCurrent(start);  // the list entered the directory; let it be removed

    const auto bare = reporter.times.find("BM_BareReaddirAndSort");
    if (bare != reporter.times.end())
        for (const auto& [name, time] : reporter.times)
            if (name != bare->first)
                std::printf("%-28s %8.2f ms vs bare %8.2f ms: ratio %.2f (target <= 2)\n", name.c_str(), time,
                            bare->second, time / bare->second);
    benchmark::Shutdown();
    return 0;
}
