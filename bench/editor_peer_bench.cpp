// What the user waits for when a large text is opened: in the real main window from the double
// click on its name until the text and its line count are on the screen, and for Geany from
// its start with the file, until the screen stops changing (ScreenWatch.h). Alternated pairs in
// one run; prints both medians and the median, lowest and highest of the per-pair ratios
// (ours / Geany). Target: at most 1.0.
//
// Run it under an X server of its own without a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/editor_peer_bench [PAIRS] [MEGABYTES]
#include "Pairs.h"
#include "ScreenWatch.h"
#include "StillWindow.h"
#include "platform/core/NotifyEvent.h"
#include "platform/editor/TLEdit.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using screenwatch::require;
using screenwatch::timeProgram;
using screenwatch::WatchProcess;

// No box may come up while a text is timed: one that did would be a failure of the run.
class NoDialogs final : public platform::DialogProvider {
public:
    platform::MsgResult messageDlg(const QString& text, platform::MsgType, platform::MsgButtons) override
    {
        return fail(text);
    }
    void errorBox(const QString&, const QString& text) override { fail(text); }
    platform::MsgResult messageBox(const QString&, const QString& text, platform::MsgType, platform::MsgButtons) override
    {
        return fail(text);
    }
    platform::MsgResult askReplace(const QString& text) override { return fail(text); }
    std::optional<QString> inputBox(const platform::InputRequest&) override
    {
        fail(QStringLiteral("an input box"));
        return std::nullopt;
    }
    std::optional<QString> saveFileName(const platform::SaveDialogRequest&) override
    {
        fail(QStringLiteral("a save dialog"));
        return std::nullopt;
    }
    void beep() override {}

private:
    [[noreturn]] static platform::MsgResult fail(const QString& text)
    {
        std::fprintf(stderr, "editor_peer_bench: a box came up: %s\n", qPrintable(text));
        std::exit(1);
    }
};

// A text of lines of 40 bytes (39 characters and LF), megabytes long.
void writeText(const QString& path, int megabytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly), "cannot write " + path.toStdString());
    const qint64 lines = qint64{megabytes} * (1 << 20) / 40;
    QByteArray block;
    for (qint64 line = 0; line < lines;) {
        block.clear();
        for (int i = 0; i < 100000 && line < lines; ++i, ++line) {
            block.append(QByteArray::number(line).rightJustified(8, '0'));
            block.append(" the quick brown fox jumps over\n");
        }
        require(file.write(block) == block.size(), "cannot write " + path.toStdString());
    }
}

// The main window, shown only while it is timed: the peer starts on an empty screen.
class OurWindow {
public:
    explicit OurWindow(const QString& dir) : window_(makeStillWindow(dir)) {}

    void show() { window_->show(); handleEventsFor(300); }
    void hide() { window_->hide(); handleEventsFor(300); }

    // From the double click on file until the screen settles; a small text is opened after it,
    // untimed, so that the next open reads the big one again.
    double open(WatchProcess& watch, const QString& file, const QString& small, qint64 lines)
    {
        select(file);
        const double result = timeInWindow(watch, [this] { fire(window_->flb1->OnDblClick, window_->flb1); });
        require(window_->LEdit1->LineCount() >= lines, "the text was not opened whole");
        select(small);
        fire(window_->flb1->OnDblClick, window_->flb1);
        handleEventsFor(300);
        return result;
    }

private:
    void select(const QString& file)
    {
        window_->flb1->setFileName(file);
        require(window_->flb1->FileName() == file, "cannot select " + file.toStdString());
        handleEventsFor(300);
    }
    std::unique_ptr<TQuorvel> window_;
};

// Geany started with file (a new instance, a configuration of its own, no session, plugins or
// tags), until the screen has settled; then it is ended and its configuration goes.
double geany(WatchProcess& watch, const std::string& file, const std::string& config)
{
    const double ms = timeProgram(watch, {"geany", "-i", "-s", "-p", "-n", "-m", "-t", "-c", config, file});
    QDir(QString::fromStdString(config)).removeRecursively();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    WatchProcess watch;
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Geany's caret still too: GTK reads its blinking from the settings under XDG_CONFIG_HOME.
    const QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("gtk-3.0"));
    QFile settings(home.filePath(QStringLiteral("gtk-3.0/settings.ini")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[Settings]\ngtk-cursor-blink=false\n") < 0)
        return 1;
    settings.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    platform::Application app(argc, argv);
    NoDialogs noDialogs;
    platform::setDialogs(&noDialogs);
    QTemporaryDir dir;
    try {
        const QString big = dir.filePath(QStringLiteral("big.txt"));
        const QString small = dir.filePath(QStringLiteral("small.txt"));
        std::fprintf(stderr, "writing %d MB...\n", megabytes);
        writeText(big, megabytes);
        writeText(small, 1);
        const qint64 lines = qint64{megabytes} * (1 << 20) / 40;
        const std::string config = dir.filePath(QStringLiteral("geany-config")).toStdString();
        OurWindow ours(dir.path());
        // One unmeasured pair warms the page cache and pages the code in.
        ours.show();
        ours.open(watch, big, small, lines);
        ours.hide();
        geany(watch, big.toStdString(), config);
        const PairResult result = runPairs(
            pairs,
            [&] {
                ours.show();
                const double ms = ours.open(watch, big, small, lines);
                ours.hide();
                require(ms > 0, "the screen did not settle");
                return ms;
            },
            [&] {
                const double ms = geany(watch, big.toStdString(), config);
                require(ms > 0, "the screen did not settle");
                return ms;
            });
        printPeerResult("editor: " + std::to_string(megabytes) + " MB text opened until the screen settles", result,
                        "ms", "<= 1.0", "Geany");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "editor_peer_bench: %s\n", e.what());
        platform::setDialogs(nullptr);
        return 1;
    }
    platform::setDialogs(nullptr);
    return 0;
}
