// Opening a large text in the editor control against its floor: the same editing engine fed
// the way the control feeds it (a document without style bytes made with the control's room,
// the file read in the control's pieces and appended piece by piece, undo collection off) and
// nothing else. Both run until the text is painted and its line count is known, in alternated
// pairs in one process. Also: the resident memory the control's open adds against the file's
// size, whether a 1 GB text opens, and the peak resident size of opening and saving a gigabyte
// of random bytes beside vim's.
#include "Pairs.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/editor/TLEdit.h"
#include "platform/ui/Fonts.h"
#include "platform/os/FileIO.h"

#include <Qsci/qsciscintillabase.h>

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <span>
#include <functional>
#include <memory>
#include <string>

namespace {

using Sci = QsciScintillaBase;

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

// A text of lines of 40 bytes (39 characters and LF).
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

// A shown window that the open fills, made and dropped outside the timing.
struct Stage {
    Stage()
    {
        window->resize(800, 600);
        layout = new QVBoxLayout(window.get());
        window->show();
        QCoreApplication::processEvents();
    }
    ~Stage()
    {
        window.reset();
        QCoreApplication::processEvents();
        malloc_trim(0);
    }
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout* layout = nullptr;
};

// The engine set up as the control sets it up: its font, margins, scrolling and no
// modification notices.
void setUpAsTheControl(QsciScintillaBase& engine)
{
    const QFont face = platform::font(platform::Face::CourierNew, 13);
    const QByteArray family = face.family().toUtf8();
    const double points = face.pixelSize() * 72.0 / engine.logicalDpiY();
    engine.SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(Sci::STYLE_DEFAULT), family.constData());
    engine.SendScintilla(Sci::SCI_STYLESETSIZEFRACTIONAL, static_cast<unsigned long>(Sci::STYLE_DEFAULT),
                         std::lround(points * double{Sci::SC_FONT_SIZE_MULTIPLIER}));
    engine.SendScintilla(Sci::SCI_STYLECLEARALL);
    engine.SendScintilla(Sci::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    engine.SendScintilla(Sci::SCI_SETWRAPMODE, static_cast<unsigned long>(Sci::SC_WRAP_NONE));
    engine.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    engine.SendScintilla(Sci::SCI_SETMARGINWIDTHN, 0UL, 0L);
    engine.SendScintilla(Sci::SCI_SETMARGINTYPEN, 1UL, static_cast<long>(Sci::SC_MARGIN_SYMBOL));
    engine.SendScintilla(Sci::SCI_SETMARGINWIDTHN, 1UL, 12L);
    engine.SendScintilla(Sci::SCI_SETMARGINWIDTHN, 2UL, 0L);
    engine.SendScintilla(Sci::SCI_SETCODEPAGE, static_cast<unsigned long>(Sci::SC_CP_UTF8));
}

// The floor: the engine set up as the control, a document without styles with the room the
// control gives, the file read in the control's pieces and appended one by one with no undo
// record. No checks, no line-end detection, no state kept.
long openFloor(Stage& stage, const QString& path)
{
    auto* engine = new QsciScintillaBase(stage.window.get());
    stage.layout->addWidget(engine);
    engine->show();
    setUpAsTheControl(*engine);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    const qint64 size = QFileInfo(path).size();
    auto* document = reinterpret_cast<void*>(static_cast<intptr_t>(
        engine->SendScintilla(Sci::SCI_CREATEDOCUMENT, static_cast<unsigned long>(size + size / 64 + 65536),
                              static_cast<long>(Sci::SC_DOCUMENTOPTION_STYLES_NONE))));
    engine->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
    engine->SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
    engine->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
    QByteArray buffer(std::clamp<qint64>(size + 1, 64 * 1024, TLEdit::ReadChunk), Qt::Uninitialized);
    for (ssize_t got; (got = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()))) > 0;)
        engine->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(got), buffer.constData());
    ::close(fd);
    engine->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
    const long lines = engine->SendScintilla(Sci::SCI_GETLINECOUNT);
    stage.window->repaint();
    return lines;
}

long openControl(Stage& stage, const QString& path)
{
    auto* edit = new TLEdit(stage.window.get());
    stage.layout->addWidget(edit);
    edit->show();
    silent().told.clear();
    if (edit->LoadFile(path) != 0)
        return -1;
    const long lines = edit->LineCount();
    stage.window->repaint();
    return lines;
}

void compareOpen(const QString& path, qint64 lines, int pairs)
{
    const auto timed = [&](long (*open)(Stage&, const QString&)) {
        Stage stage;
        long got = 0;
        const double seconds = millisecondsOf([&] { got = open(stage, path); }) / 1000;
        if (got != lines + 1)
            std::exit(1);
        return seconds;
    };
    std::vector<double> added;
    const PairResult result = runPairs(
        pairs,
        [&] {
            const qint64 before = residentBytes();
            Stage stage;
            long got = 0;
            const double seconds = millisecondsOf([&] { got = openControl(stage, path); }) / 1000;
            malloc_trim(0);
            added.push_back(static_cast<double>(residentBytes() - before) / static_cast<double>(QFileInfo(path).size()));
            if (got != lines + 1)
                std::exit(1);
            return seconds;
        },
        [&] { return timed(&openFloor); });
    const std::string size = std::to_string(QFileInfo(path).size() / 1'000'000) + " MB";
    printResult("editor: open " + size + " text, TLEdit vs engine fed alike", result, "s", "<= 1.2");
    std::printf("RESULT editor: memory the open adds, %s text | ours %.2f x file size | reference - | ratio - | "
                "target <= 1.3\n",
                size.c_str(), PairResult::median(added));
}

// The highest resident size since the last reset, in bytes.
qint64 peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    }
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A file of size pseudo-random bytes (xorshift), every byte value about as often.
QString makeRandom(const QString& name, qint64 size)
{
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += block.size()) {
        for (qsizetype i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        const qint64 n = std::min<qint64>(block.size(), size - at);
        if (file.write(block.constData(), n) != n)
            std::abort();
    }
    return path;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        if (first.read(1 << 22) != second.read(1 << 22))
            return false;
    }
    return true;
}

// The peak resident size of a run of vim on the file (the whole text in memory, no swap file),
// writing it to out; -1 when vim cannot be run.
qint64 vimPeak(const QString& path, const QString& out, double* seconds)
{
    const QString command = QStringLiteral("/usr/bin/time -f %M vim -u NONE -i NONE -N -n -es "
                                           "-c 'set binary noeol' -c 'w! %1' -c 'q!' '%2' 2>&1 >/dev/null | tail -1")
                                .arg(out, path);
    std::string line;
    *seconds = millisecondsOf([&] {
        FILE* pipe = ::popen(command.toLocal8Bit().constData(), "r");
        if (!pipe)
            return;
        char text[64] = {};
        if (std::fgets(text, sizeof text, pipe))
            line = text;
        ::pclose(pipe);
    }) / 1000;
    return line.empty() ? -1 : std::atoll(line.c_str()) * 1024;
}

// A gigabyte of random bytes (read as 8-bit text) opened and saved: the highest resident size
// over both, against the file's size, beside vim doing the same.
void randomGigabyte()
{
    const qint64 size = qEnvironmentVariableIsSet("QUORVEL_BENCH_RANDOM_MB")
                            ? qint64{qEnvironmentVariableIntValue("QUORVEL_BENCH_RANDOM_MB")} << 20
                            : qint64{1} << 30;
    const QString path = makeRandom(QStringLiteral("random.bin"), size);
    const QString out = workDir().filePath(QStringLiteral("random-out.bin"));
    double ours = 0;
    qint64 peak = 0;
    bool exact = false;
    {
        Stage stage;
        malloc_trim(0);
        const qint64 before = residentBytes();
        resetPeakResident();
        auto* edit = new TLEdit(stage.window.get());
        stage.layout->addWidget(edit);
        edit->show();
        ours = millisecondsOf([&] {
            if (edit->LoadFile(path) == 0) {
                stage.window->repaint();
                edit->SaveFile(out);
            }
        }) / 1000;
        peak = peakResidentBytes() - before;
        exact = silent().told.isEmpty() && edit->encoding() == TLEdit::Encoding::EightBit && sameBytes(path, out);
    }
    QFile::remove(out);
    double vimSeconds = 0;
    const qint64 vim = vimPeak(path, out, &vimSeconds);
    const bool vimExact = vim > 0 && sameBytes(path, out);
    QFile::remove(out);
    QFile::remove(path);
    const double mine = static_cast<double>(peak) / static_cast<double>(size);
    const double theirs = static_cast<double>(vim) / static_cast<double>(size);
    std::printf("RESULT editor: peak resident added, %lld MiB random bytes opened and saved%s | ours %.2f x size "
                "(%.1f s) | reference vim -n %.2f x size (%.1f s)%s | ratio %.2f | target <= 2 x size\n",
                static_cast<long long>(size >> 20), exact ? ", byte-exact" : ", NOT BYTE-EXACT", mine, ours, theirs,
                vimSeconds, vimExact ? "" : " (not byte-exact)", vim > 0 ? mine / theirs : 0.0);
}

// A text of one line: size bytes of words, no line end.
QString makeOneLine(const QString& name, qint64 size)
{
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray block;
    while (block.size() < (1 << 20))
        block += "the quick brown fox jumps over the lazy dog ";
    block.truncate(1 << 20);
    for (qint64 at = 0; at < size; at += block.size()) {
        const qint64 n = std::min<qint64>(block.size(), size - at);
        if (file.write(block.constData(), n) != n)
            std::abort();
    }
    return path;
}

// Shows, scrolls to the end, types one character and saves a text of one long line: the time of
// the whole and the longest hold of the event loop once the text is shown.
struct LongLineRun {
    double seconds = 0;
    double showSeconds = 0;
    double longestHoldMs = 0;
    const char* longestStep = "";
    bool saved = false;
};

LongLineRun longLineInTheControl(const QString& path, const QString& out)
{
    LongLineRun run;
    Stage stage;
    auto* edit = new TLEdit(stage.window.get());
    stage.layout->addWidget(edit);
    edit->show();
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    const auto step = [&](const char* name, const std::function<void()>& action) {
        const double ms = millisecondsOf([&] {
            action();
            stage.window->repaint();
            QCoreApplication::processEvents();
        });
        if (ms > run.longestHoldMs) {
            run.longestHoldMs = ms;
            run.longestStep = name;
        }
    };
    if (edit->LoadFile(path) != 0)
        return run;
    stage.window->repaint();
    QCoreApplication::processEvents();
    run.showSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QWidget* keys = edit->editorWidget();
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(keys, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(keys, &up);
    };
    step("to the end", [&] { press(Qt::Key_End, Qt::ControlModifier, {}); });
    step("a step left", [&] { press(Qt::Key_Left, Qt::NoModifier, {}); });
    step("typing", [&] { press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); });
    step("to the start", [&] { press(Qt::Key_Home, Qt::ControlModifier, {}); });
    step("the save", [&] { run.saved = edit->SaveFile(out) == 0; });
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// vim doing the same from its command line: open, to the end, one character typed, written.
double longLineInVim(const QString& path, const QString& out)
{
    const QString command = QStringLiteral("vim -u NONE -i NONE -N -n -es -c 'set binary noeol' "
                                           "-c 'normal! G$ix' -c 'w! %1' -c 'q!' '%2' >/dev/null 2>&1")
                                .arg(out, path);
    return millisecondsOf([&] {
        if (std::system(command.toLocal8Bit().constData()) != 0)
            std::fprintf(stderr, "vim failed\n");
    }) / 1000;
}

void longLine(int pairs)
{
    const qint64 size = qEnvironmentVariableIsSet("QUORVEL_BENCH_LINE_MB")
                            ? qint64{qEnvironmentVariableIntValue("QUORVEL_BENCH_LINE_MB")} * 1'000'000
                            : 50'000'000;
    const QString path = makeOneLine(QStringLiteral("one-line.txt"), size);
    const QString out = workDir().filePath(QStringLiteral("one-line-out.txt"));
    std::vector<double> holds;
    std::vector<double> shows;
    std::string steps;
    bool allSaved = true;
    const PairResult result = runPairs(
        pairs,
        [&] {
            const LongLineRun run = longLineInTheControl(path, out);
            holds.push_back(run.longestHoldMs);
            steps += std::string(steps.empty() ? "" : ", ") + run.longestStep;
            shows.push_back(run.showSeconds);
            allSaved = allSaved && run.saved && QFileInfo(out).size() == size + 1;
            return run.seconds;
        },
        [&] { return longLineInVim(path, out); });
    QFile::remove(out);
    QFile::remove(path);
    const std::string name = "editor: " + std::to_string(size / 1'000'000)
        + " MB single line shown, scrolled to its end, edited, saved" + (allSaved ? "" : " (NOT SAVED WHOLE)")
        + ", TLEdit vs vim -es";
    printResult(name, result, "s", "<= 3");
    std::printf("RESULT editor: %lld MB single line, longest event-loop hold after it is shown | ours %.0f ms "
                "(max %.0f; in %s; shown after %.2f s) | reference - | ratio - | target <= 250 ms\n",
                static_cast<long long>(size / 1'000'000), PairResult::median(holds),
                *std::max_element(holds.begin(), holds.end()), steps.c_str(), PairResult::median(shows));
}

// A save of a file with a second name goes in place: how long the target is neither its old
// content nor its new one (the kernel's copy of the new content over it and the truncation),
// against the whole save.
void inPlaceWindow(int runs)
{
    for (const qint64 size : {qint64{10} << 20, qint64{200} << 20}) {
        const QString path = makeRandom(QStringLiteral("linked.bin"), size);
        const QString second = workDir().filePath(QStringLiteral("linked-second.bin"));
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) != 0)
            std::abort();
        const std::string content = [&] {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                std::abort();
            QByteArray bytes = in.readAll();
            std::reverse(bytes.begin(), bytes.end());
            return bytes.toStdString();
        }();
        std::vector<double> windows;
        std::vector<double> saves;
        for (int i = 0; i < runs; ++i) {
            std::chrono::nanoseconds window {};
            saves.push_back(millisecondsOf([&] {
                platform::ReplacementFile out(platform::filePath(path), platform::ReplacementFile::Sync::BeforeRename);
                out.write(std::span<const char>(content.data(), content.size()));
                out.commit();
                window = out.inPlaceWindow();
            }));
            windows.push_back(std::chrono::duration<double, std::milli>(window).count());
        }
        std::printf("RESULT editor: save in place of a %lld MiB file with two names, time the target is neither old "
                    "nor new | ours %.1f ms (max %.1f; whole save %.0f ms) | reference - | ratio - | target as short as "
                    "the file system allows\n",
                    static_cast<long long>(size >> 20), PairResult::median(windows),
                    *std::max_element(windows.begin(), windows.end()), PairResult::median(saves));
        QFile::remove(second);
        QFile::remove(path);
    }
}

void tryOneGigabyte()
{
    const QString path = makeText(QStringLiteral("1GB.txt"), 25'000'000);
    Stage stage;
    const double seconds = millisecondsOf([&] { openControl(stage, path); }) / 1000;
    std::printf("RESULT editor: open 1 GB text | ours %.3g s | reference - | ratio - | target %s\n", seconds,
                silent().told.isEmpty() ? "opens" : qPrintable(QStringLiteral("opens (told: %1)").arg(silent().told)));
    QFile::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    platform::setDialogs(&silent());
    // QUORVEL_BENCH_LINES gives another size for a quick look; QUORVEL_BENCH_PAIRS another count.
    const qint64 lines = qEnvironmentVariableIsSet("QUORVEL_BENCH_LINES")
                             ? qEnvironmentVariableIntValue("QUORVEL_BENCH_LINES")
                             : 5'000'000;
    const int pairs = qEnvironmentVariableIsSet("QUORVEL_BENCH_PAIRS") ? qEnvironmentVariableIntValue("QUORVEL_BENCH_PAIRS") : 7;
    if (!qEnvironmentVariableIsSet("QUORVEL_BENCH_SKIP_LINE"))
        longLine(std::min(pairs, 5));
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_ONLY_LINE"))
        return 0;
    inPlaceWindow(5);
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_ONLY_WINDOW"))
        return 0;
    if (!qEnvironmentVariableIsSet("QUORVEL_BENCH_SKIP_RANDOM"))
        randomGigabyte();
    std::fprintf(stderr, "writing the texts...\n");
    const QString text = makeText(QStringLiteral("text-%1.txt").arg(lines), lines);
    compareOpen(text, lines, pairs);
    if (!qEnvironmentVariableIsSet("QUORVEL_BENCH_SKIP_1GB"))
        tryOneGigabyte();
    platform::setDialogs(nullptr);
    return 0;
}
