// Opening a large text in the editor control against the editing engine's own floor: a
// document without style bytes, the whole file appended in one call, undo collection off.
// Times run until the text is painted and the line count is known; memory is the resident
// size the open adds, against the file's size.
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/editor/TLEdit.h"

#include <Qsci/qsciscintillabase.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Records what would be shown, so no box waits for a click.
class SilentDialogs final : public platform::DialogProvider {
public:
    platform::MsgResult messageDlg(const QString& text, platform::MsgType, platform::MsgButtons) override
    {
        told = text;
        return platform::MsgResult::Ok;
    }
    void errorBox(const QString&, const QString& text) override { told = text; }
    platform::MsgResult messageBox(const QString&, const QString& text, platform::MsgType,
                                   platform::MsgButtons) override
    {
        told = text;
        return platform::MsgResult::Ok;
    }
    platform::MsgResult askReplace(const QString&) override { return platform::MsgResult::No; }
    std::optional<QString> inputBox(const platform::InputRequest&) override { return {}; }
    std::optional<QString> saveFileName(const platform::SaveDialogRequest&) override { return {}; }
    void beep() override {}
    QString told;
};

SilentDialogs& silent()
{
    static SilentDialogs instance;
    return instance;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvel-bench-XXXXXX"));
    return dir;
}

// A text of lines of 40 bytes (39 characters and LF) of the given total size.
QString makeText(const QString& name, qint64 lines)
{
    const QString path = workDir().filePath(name);
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray block;
    block.reserve(40 * 100000);
    for (qint64 line = 0; line < lines;) {
        block.clear();
        for (int i = 0; i < 100000 && line < lines; ++i, ++line) {
            // Eight digits and 32 letters: 40 bytes a line while line < 10^8.
            block.append(QByteArray::number(line).rightJustified(8, '0'));
            block.append(" the quick brown fox jumps over\n");
        }
        if (file.write(block) != block.size())
            std::abort();
    }
    return path;
}

qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

qint64 peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long long value = 0;
        if (key == "VmHWM:" && status >> value)
            return value * 1024;
    }
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figures {
    double seconds = 0;
    double added = 0;   // resident bytes the open added, per byte of the file
    double peak = 0;    // highest resident bytes during the open, per byte of the file
};
std::map<std::string, Figures>& results()
{
    static std::map<std::string, Figures> value;
    return value;
}

// Runs open() in a shown window each iteration; keeps the median-free mean of the figures.
template <typename Open>
void measure(benchmark::State& state, const std::string& name, const QString& path, Open open)
{
    const qint64 size = QFileInfo(path).size();
    Figures total;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        window->show();
        QCoreApplication::processEvents();
        malloc_trim(0);
        const qint64 before = residentBytes();
        resetPeak();
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        const long lines = open(*window, *layout);
        window->repaint();
        benchmark::DoNotOptimize(lines);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        state.PauseTiming();
        malloc_trim(0);
        total.seconds += seconds;
        total.added += static_cast<double>(residentBytes() - before) / static_cast<double>(size);
        total.peak += static_cast<double>(peakResidentBytes() - before) / static_cast<double>(size);
        ++runs;
        state.counters["lines"] = static_cast<double>(lines);
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    total.seconds /= runs;
    total.added /= runs;
    total.peak /= runs;
    state.counters["added_x_size"] = total.added;
    state.counters["peak_x_size"] = total.peak;
    state.counters["file_MB"] = static_cast<double>(size) / MiB;
    results()[name] = total;
}

using Sci = QsciScintillaBase;

// The whole file; aborts when it cannot be read.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// A bare engine placed in layout and shown.
QsciScintillaBase* newEngine(QWidget& window, QVBoxLayout& layout)
{
    auto* engine = new QsciScintillaBase(&window);
    layout.addWidget(engine);
    engine->show();
    return engine;
}

// Gives engine a new document without styles whose buffer first holds `room` bytes, then
// appends bytes in one go with no undo record.
void loadIntoNewDocument(QsciScintillaBase& engine, const QByteArray& bytes, qsizetype room)
{
    auto* document = reinterpret_cast<void*>(static_cast<intptr_t>(engine.SendScintilla(
        Sci::SCI_CREATEDOCUMENT, static_cast<unsigned long>(room),
        static_cast<long>(Sci::SC_DOCUMENTOPTION_STYLES_NONE))));
    engine.SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
    engine.SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
    engine.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
    engine.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
    engine.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
}

// The engine's floor: a document without styles, the file in one append, no undo record.
long openFloor(QWidget& window, QVBoxLayout& layout, const QString& path)
{
    auto* engine = newEngine(window, layout);
    // The library copies every inserted text for its notices and converts it for
    // accessibility; without notices neither happens.
    engine->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    QByteArray bytes = fileBytes(path);
    // One byte more than the text: a buffer filled exactly is doubled by the append.
    loadIntoNewDocument(*engine, bytes, bytes.size() + 1);
    bytes = QByteArray();
    return engine->SendScintilla(Sci::SCI_GETLINECOUNT);
}

// The floor as first written: the buffer made exactly the text's size and the library's
// modification notices on.
long openFloorExact(QWidget& window, QVBoxLayout& layout, const QString& path)
{
    auto* engine = newEngine(window, layout);
    QByteArray bytes = fileBytes(path);
    loadIntoNewDocument(*engine, bytes, bytes.size());
    bytes = QByteArray();
    return engine->SendScintilla(Sci::SCI_GETLINECOUNT);
}

// The engine's default document: style bytes and an undo record of the load.
long openDefault(QWidget& window, QVBoxLayout& layout, const QString& path)
{
    auto* engine = newEngine(window, layout);
    QByteArray bytes = fileBytes(path);
    engine->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
    bytes = QByteArray();
    return engine->SendScintilla(Sci::SCI_GETLINECOUNT);
}

long openEditor(QWidget& window, QVBoxLayout& layout, const QString& path)
{
    auto* edit = new TLEdit(&window);
    layout.addWidget(edit);
    edit->show();
    silent().told.clear();
    if (edit->LoadFile(path) != 0)
        return -1;
    return edit->LineCount();
}

const QString& text200()
{
    // QUORVEL_BENCH_LINES gives another size for a quick look.
    static const qint64 lines = qEnvironmentVariableIsSet("QUORVEL_BENCH_LINES")
        ? qEnvironmentVariableIntValue("QUORVEL_BENCH_LINES") : 5'000'000;
    static const QString path = makeText(QStringLiteral("text-%1.txt").arg(lines), lines);
    return path;
}

void BM_Floor200MB(benchmark::State& state)
{
    measure(state, "floor", text200(), [](QWidget& w, QVBoxLayout& l) { return openFloor(w, l, text200()); });
}

void BM_FloorExactSize200MB(benchmark::State& state)
{
    measure(state, "floor, exact size", text200(),
            [](QWidget& w, QVBoxLayout& l) { return openFloorExact(w, l, text200()); });
}

void BM_DefaultDocument200MB(benchmark::State& state)
{
    measure(state, "default document", text200(),
            [](QWidget& w, QVBoxLayout& l) { return openDefault(w, l, text200()); });
}

void BM_TLEdit200MB(benchmark::State& state)
{
    measure(state, "TLEdit", text200(), [](QWidget& w, QVBoxLayout& l) { return openEditor(w, l, text200()); });
}

void BM_TLEdit1GB(benchmark::State& state)
{
    static const QString path = makeText(QStringLiteral("1GB.txt"), 25'000'000);
    measure(state, "TLEdit 1 GB", path, [](QWidget& w, QVBoxLayout& l) { return openEditor(w, l, path); });
    state.counters["opened"] = silent().told.isEmpty() ? 1 : 0;
    if (!silent().told.isEmpty())
        state.SetLabel(silent().told.toStdString());
}

// A keystroke at the end of the 200 MB text, until it is painted: the control against the
// library's engine as it comes (modification notices and its accessibility object on).
template <typename Make>
void typeAtEnd(benchmark::State& state, Make make)
{
    QWidget window;
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    window.show();
    QWidget* target = make(window, *layout);
    QCoreApplication::processEvents();
    auto press = [target](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &up);
    };
    press(Qt::Key_End, Qt::ControlModifier, {});
    window.repaint();
    for (auto _ : state) {
        press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        window.repaint();
    }
}

void BM_TypeAtEndEngine200MB(benchmark::State& state)
{
    typeAtEnd(state, [](QWidget& window, QVBoxLayout& layout) -> QWidget* {
        auto* engine = newEngine(window, layout);
        const QByteArray bytes = fileBytes(text200());
        engine->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
        engine->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        engine->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
        engine->SendScintilla(Sci::SCI_SETCODEPAGE, static_cast<unsigned long>(Sci::SC_CP_UTF8));
        return engine;
    });
}

void BM_TypeAtEndTLEdit200MB(benchmark::State& state)
{
    typeAtEnd(state, [](QWidget& window, QVBoxLayout& layout) -> QWidget* {
        auto* edit = new TLEdit(&window);
        layout.addWidget(edit);
        edit->show();
        if (edit->LoadFile(text200()) != 0)
            std::abort();
        return edit->editorWidget();
    });
}

BENCHMARK(BM_Floor200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloorExactSize200MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DefaultDocument200MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TLEdit200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TypeAtEndEngine200MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TypeAtEndTLEdit200MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TLEdit1GB)->Unit(benchmark::kMillisecond)->Iterations(1);

void printComparison()
{
    const auto& r = results();
    const auto floor = r.find("floor");
    if (floor == r.end())
        return;
    std::printf("\n%-18s %10s %14s %14s %12s\n", "open", "seconds", "added x size",
                "peak x size", "time x floor");
    for (const auto& [name, f] : r) {
        // The 1 GB text is not compared with the 200 MB floor.
        const bool sameText = name.find("1 GB") == std::string::npos;
        std::printf("%-18s %10.3f %14.3f %14.3f %12s\n", name.c_str(), f.seconds, f.added, f.peak,
                    sameText ? std::to_string(f.seconds / floor->second.seconds).substr(0, 5).c_str() : "-");
    }
    if (const auto ours = r.find("TLEdit"); ours != r.end()) {
        std::printf("\nTLEdit / floor: time %.3f (target <= 1.2), added memory %.3f x file size "
                    "(target <= 1.3)\n",
                    ours->second.seconds / floor->second.seconds, ours->second.added);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    platform::setDialogs(&silent());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printComparison();
    platform::setDialogs(nullptr);
    return 0;
}
