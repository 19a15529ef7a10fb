// One keystroke at the end of a 200 MB, 5-million-line text with the platform's accessibility
// bridge on and a screen reader listening to the text's events (a11y_keystroke_bench.sh sets
// both up): TLEdit, whose accessibility object answers from the document and tells each edit
// in a small event, against the engine described as a bare editable text (what TLEdit did
// before it exposed its text). Alternated pairs in one run; each keystroke is timed until it
// is painted and the events are posted.
#include "Pairs.h"

#include "platform/ui/Application.h"
#include "platform/editor/TLEdit.h"

#include <Qsci/qsciscintillabase.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Sci = QsciScintillaBase;
constexpr qint64 Lines = 5'000'000;  // of 40 bytes: 200 MB

// The engine as TLEdit had it: no modification notices, a bare accessibility object.
class BareEngine final : public QsciScintillaBase {
public:
    using QsciScintillaBase::QsciScintillaBase;
    static QAccessibleInterface* accessible(const QString&, QObject* object)
    {
        if (auto* engine = dynamic_cast<BareEngine*>(object))
            return new QAccessibleWidget(engine, QAccessible::EditableText);
        return nullptr;
    }
};

QString makeText(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("200MB.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray block;
    for (qint64 line = 0; line < Lines;) {
        block.clear();
        for (int i = 0; i < 100000 && line < Lines; ++i, ++line) {
            block.append(QByteArray::number(line).rightJustified(8, '0'));
            block.append(" the quick brown fox jumps over\n");
        }
        if (file.write(block) != block.size())
            std::abort();
    }
    return path;
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &up);
}

// Milliseconds for one typed character at the caret, until painted and the events posted.
double keystroke(QWidget& window, QWidget* target)
{
    const auto started = std::chrono::steady_clock::now();
    press(target, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    window.repaint();
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 31;
    // The bridge switches on once it has asked the session bus whether a reader is about.
    for (int wait = 0; wait < 200 && !QAccessible::isActive(); ++wait) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "the accessibility bridge is not active: run a11y_keystroke_bench.sh\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString path = makeText(dir);

    QWidget ours;
    ours.resize(800, 600);
    auto* ourLayout = new QVBoxLayout(&ours);
    auto* edit = new TLEdit(&ours);
    ourLayout->addWidget(edit);
    ours.show();
    if (edit->LoadFile(path) != 0)
        return 1;

    QWidget reference;
    reference.resize(800, 600);
    auto* referenceLayout = new QVBoxLayout(&reference);
    auto* engine = new BareEngine(&reference);
    // Asked before the library's own, which the first engine installed.
    QAccessible::installFactory(&BareEngine::accessible);
    referenceLayout->addWidget(engine);
    reference.show();
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        engine->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
        engine->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
        engine->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        engine->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
        engine->SendScintilla(Sci::SCI_SETCODEPAGE, static_cast<unsigned long>(Sci::SC_CP_UTF8));
    }
    QCoreApplication::processEvents();

    // A screen reader reaches the text the way the bridge does.
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(edit->editorWidget());
    if (!text || !text->textInterface())
        return 1;
    std::printf("text: %d characters, %lld lines\n", text->textInterface()->characterCount(), Lines);

    press(edit->editorWidget(), Qt::Key_End, Qt::ControlModifier, {});
    press(engine, Qt::Key_End, Qt::ControlModifier, {});
    for (int i = 0; i < 3; ++i) {  // warm up both
        keystroke(ours, edit->editorWidget());
        keystroke(reference, engine);
    }
    const PairResult result = runPairs(
        pairs, [&] { return keystroke(ours, edit->editorWidget()); }, [&] { return keystroke(reference, engine); });
    const auto [minOurs, maxOurs] = std::minmax_element(result.ours.begin(), result.ours.end());
    const auto [minRef, maxRef] = std::minmax_element(result.reference.begin(), result.reference.end());
    std::printf("keystroke at the end, bridge on, %d pairs\n", pairs);
    std::printf("  TLEdit (text exposed): median %.3f ms (min %.3f, max %.3f); target < 5 ms\n",
                PairResult::median(result.ours), *minOurs, *maxOurs);
    std::printf("  bare engine:           median %.3f ms (min %.3f, max %.3f)\n", PairResult::median(result.reference),
                *minRef, *maxRef);
    printResult("a11y keystroke at the end of 200 MB", result, "ms", "ours < 5 ms");
    return 0;
}
