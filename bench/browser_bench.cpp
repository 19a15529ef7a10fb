// A directory change in the main window as the user sees it: opening a directory of 100,000
// and of 1,000,000 files from the directory list (what a double click does) until both lists
// and the figures are updated and the window is painted, against a bare readdir plus a
// case-insensitive sort of the same directory's names, in alternated pairs in one process.
// Also prints the heap the file list holds per listed name.
#include "Pairs.h"
#include "mainwindow/Quorvel.h"
#include "platform/os/Drives.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int envInt(const char* name, int fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toInt();
}

// Makes directory/big holding count empty files of mixed case, lengths and extensions (created
// in random order) and 100 sub-directories.
QString makeBigDirectory(const QString& parent, int count)
{
    const QString path = parent + QStringLiteral("/big");
    if (QDir(path).exists())
        return path;
    std::fprintf(stderr, "making %d files...\n", count);
    QDir().mkpath(path);
    const QByteArray base = QFile::encodeName(path) + '/';
    const char* stems[] = {"Report", "img", "Notes", "data_set", "README", "backup-copy", "x", "Invoice"};
    const char* exts[] = {".txt", ".JPG", ".dat", "", ".tar.gz", ".Ini"};
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    for (const int i : order) {
        const std::string name = std::string(stems[i % 8]) + "-" + std::to_string(i * 7919 % 10000019) + exts[i % 6];
        const int fd = open((base + name.c_str()).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        close(fd);
    }
    for (int i = 0; i < 100; ++i)
        mkdir((base + "Folder-" + QByteArray::number(i)).constData(), 0755);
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

int rowOf(const TDirectoryListBox& list, const QString& path)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.ItemPath(i) == path)
            return i;
    std::fprintf(stderr, "no item %s in the directory list\n", qPrintable(path));
    std::exit(1);
}

void settle(QWidget& window)
{
    QApplication::processEvents();
    window.repaint();
}

// Opening big from its parent in the window, until lists, figures and paint are done.
double timeChange(TQuorvel& window, const QString& parent, const QString& big, int files)
{
    const double ms = millisecondsOf([&] {
        window.dlb1->OpenItem(rowOf(*window.dlb1, big));
        settle(window);
    });
    if (window.dlb1->Directory() != big || window.flb1->Count() != files ||
        window.Label1->text() != QStringLiteral("Files=%1").arg(files)) {
        std::fprintf(stderr, "the change did not show the directory: %s\n", qPrintable(window.Label1->text()));
        std::exit(1);
    }
    window.dlb1->OpenItem(rowOf(*window.dlb1, parent));  // back, untimed
    settle(window);
    return ms;
}

void compareChange(const QString& work, int files, int pairs, const QString& mask)
{
    const QString parent = work + QStringLiteral("/%1").arg(files);
    const QString big = makeBigDirectory(parent, files);
    const QByteArray bigName = QFile::encodeName(big);
    platform::enterDirectory(parent);
    TQuorvel window;
    window.show();
    settle(window);
    window.flb1->setMask(mask);
    const int listed = mask == QLatin1String("*.*") ? files : (files + 5) / 6;  // one name in six ends ".txt"
    timeChange(window, parent, big, listed);  // warm-up: caches and first allocations
    const PairResult result = runPairs(
        pairs, [&] { return timeChange(window, parent, big, listed); },
        [&] {
            std::size_t count = 0;
            const double ms = millisecondsOf([&] { count = bareReadAndSort(bigName).size(); });
            if (count != static_cast<std::size_t>(files) + 100)
                std::exit(1);
            return ms;
        });
    printResult(QStringLiteral("browser: directory change, %1 files, mask %2").arg(files).arg(mask).toStdString(), result,
                "ms", "<= 1.3");
    platform::enterDirectory(work);
}

// The heap the file list holds for a read of big, per listed name (mallinfo2 before and after).
void heapPerName(const QString& big)
{
    TFileListBox list;
    const std::size_t before = mallinfo2().uordblks;
    list.setDirectory(big);
    const std::size_t after = mallinfo2().uordblks;
    std::printf("RESULT browser: file list heap per name | ours %.1f B | reference - | ratio - | target < 150 B\n",
                static_cast<double>(after - before) / list.Count());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's single-copy guard keeps to this run.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::Application app(argc, argv);
    const QString start = platform::currentDirectory();
    const QString base = qEnvironmentVariable("QUORVEL_BENCH_DIR", QDir::tempPath());
    QTemporaryDir work(base + QStringLiteral("/quorvel-browser-bench-XXXXXX"));
    if (!work.isValid())
        return 1;

    // QUORVEL_BROWSER_FILES=N measures one size only (a quick look).
    const int only = envInt("QUORVEL_BROWSER_FILES", 0);
    const struct { int files; int pairs; } sizes[] = {{100'000, 11}, {1'000'000, 5}};
    for (const auto& s : sizes) {
        if (only != 0 && only != s.files)
            continue;
        const int pairs = envInt("QUORVEL_BENCH_PAIRS", s.pairs);
        compareChange(work.path(), s.files, pairs, QStringLiteral("*.*"));
        if (s.files == 100'000) {
            compareChange(work.path(), s.files, pairs, QStringLiteral("*.txt"));
            heapPerName(work.path() + QStringLiteral("/100000/big"));
        }
    }
    if (only != 0 && only != 100'000 && only != 1'000'000) {
        compareChange(work.path(), only, envInt("QUORVEL_BENCH_PAIRS", 7), QStringLiteral("*.*"));
    }
    platform::enterDirectory(start);  // let the work directory be removed
    std::fprintf(stderr, "removing the files...\n");
    return 0;
}
