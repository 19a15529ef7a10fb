#include "platform/editor/TLEdit.h"
#include "platform/ui/Application.h"
#include "platform/core/FileNames.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/Error.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Hints.h"
#include "platform/editor/LEditDialogs.h"
#include "platform/editor/TextSearch.h"
#include "platform/os/FileIO.h"
#include "platform/os/TextFile.h"

#include <Qsci/qsciscintillabase.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QHideEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using Sci = QsciScintillaBase;

namespace {

// The number is also the marker's bit in the margin mask and in marker queries: 1L << 1 is 2.
constexpr int BookmarkMarker = 1;
// What the engine tells while a screen reader reads the text: only the notices before a change.
// Those after it the library turns into a count of the characters up to the change, which
// makes each keystroke near the end of a large text take as long as reading it.
constexpr unsigned long NoticesForReaders = QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;
constexpr int BookmarkMargin = 1;
constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF", 3);
constexpr QByteArrayView Utf16LEBom("\xFF\xFE", 2);
constexpr QByteArrayView Utf16BEBom("\xFE\xFF", 2);
// Text converted or encoded in pieces of this many bytes.
constexpr qsizetype ConvertChunk = qsizetype{1} << 20;

// The line end a text uses first, learned from its pieces in order.
class LineEndDetector {
public:
    // Settles on the first line end met and ignores later pieces. An empty piece is skipped
    // because piece[0] is read below, and a text that is just a byte order mark leaves one.
    void add(QByteArrayView piece)
    {
        if (mode_ >= 0 || piece.isEmpty())
            return;
        // The previous piece ended in a CR, so the first byte here decides: "a\r" then "\nb" is
        // CRLF, "a\r" then "b" is CR.
        if (pendingCR_) {
            mode_ = piece[0] == '\n' ? Sci::SC_EOL_CRLF : Sci::SC_EOL_CR;
            return;
        }
        const qsizetype lf = piece.indexOf('\n');
        // CR is sought only before the first LF, since a later one cannot be the first line end.
        // In "ab\r\n" LF is at 3 and CR at 2, followed by LF: CRLF. In "a\rb\n" CR is at 1,
        // followed by 'b': CR.
        const qsizetype cr = piece.first(lf < 0 ? piece.size() : lf).indexOf('\r');
        if (cr < 0) {
            if (lf >= 0)
                mode_ = Sci::SC_EOL_LF;
            return;
        }
        if (cr + 1 == piece.size())
            pendingCR_ = true;
        else
            mode_ = piece[cr + 1] == '\n' ? Sci::SC_EOL_CRLF : Sci::SC_EOL_CR;
    }
    // A text without line ends gets the system's.
    int mode() const
    {
        if (mode_ >= 0)
            return mode_;
        // A CR that ended the last piece has nothing after it, so it stands alone.
        return pendingCR_ ? Sci::SC_EOL_CR : Sci::SC_EOL_LF;
    }

private:
    int mode_ = -1;
    bool pendingCR_ = false;
};

QString tooLarge(const QString& path, qint64 size)
{
    return QStringLiteral("Cannot open %1: the file is too large to edit (%2 bytes; at most %3)")
        .arg(path).arg(size).arg(TLEdit::MaxFileSize);
}

// For a file that tells no size.
QString tooLarge(const QString& path)
{
    return QStringLiteral("Cannot open %1: the file is too large to edit (more than %2 bytes)")
        .arg(path).arg(TLEdit::MaxFileSize);
}

// A save or copy written in place and killed half way leaves a copy of the file's earlier
// content: offered back before the file is read or written again. Escape or No keeps the file
// as it is and removes the copy.
void offerKeptCopy(const QString& path)
{
    const std::filesystem::path file = platform::filePath(path);
    const std::optional<std::filesystem::path> kept = platform::keptCopyOf(file);
    if (!kept)
        return;
    const QString question = QStringLiteral(
        "An earlier save or copy onto %1 was interrupted; the content from before it is kept in %2.\n"
        "Restore the content from before the interrupted save?")
        .arg(path, platform::decodeFileName(QByteArray::fromStdString(kept->native())));
    if (platform::messageDlg(question, platform::MsgType::Confirmation, platform::MsgButtons::YesNo)
        == platform::MsgResult::Yes) {
        platform::restoreKeptCopy(file);
        return;
    }
    platform::discardKeptCopy(file);
}

// A file whose permissions give nobody the right to write it is written only when the user
// agrees; it can be written at all only by a user the system lets past them (root), as others
// are refused when the file is opened.
void askBeforeWritingReadOnly(const QString& path)
{
    const QByteArray native = platform::encodeFileName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) != 0
        || ::access(native.constData(), W_OK) != 0)
        return;
    if (platform::messageDlg(QStringLiteral("%1 is marked read-only. Write it anyway?").arg(path),
                             platform::MsgType::Warning, platform::MsgButtons::YesNoDefaultNo)
        != platform::MsgResult::Yes)
        throw platform::Error(QStringLiteral("Cannot save %1: it is marked read-only").arg(path));
}

} // namespace

// Cuts the long lines of a text given in pieces: a carriage return after every
// TLEdit::LongLine bytes of a line, before the next byte that starts a character (at most three
// bytes later). A text holding a carriage return of its own is left as it is from there on.
class TLEdit::LineCutter {
public:
    // The piece with its cuts; the piece itself when it needs none.
    QByteArrayView cut(QByteArrayView piece)
    {
        if (refused_ || std::memchr(piece.data(), '\r', static_cast<std::size_t>(piece.size()))) {
            refused_ = true;
            return piece;
        }
        const char* p = piece.data();
        const qsizetype n = piece.size();
        qsizetype from = 0;   // of the piece, not yet in out_
        bool anyHere = false;
        for (qsizetype i = 0; i < n;) {
            if (!cutDue_) {
                const qsizetype span = std::min(TLEdit::LongLine - run_, n - i);
                const void* lf = std::memchr(p + i, '\n', static_cast<std::size_t>(span));
                if (lf) {
                    i = static_cast<const char*>(lf) - p + 1;
                    run_ = 0;
                    continue;
                }
                i += span;
                run_ += span;
                cutDue_ = run_ >= TLEdit::LongLine;
                continue;
            }
            // Inside a character (up to three more bytes of it), or at a line end: no cut yet.
            if ((static_cast<unsigned char>(p[i]) & 0xC0) == 0x80 && run_ < TLEdit::LongLine + 3) {
                ++i;
                ++run_;
                continue;
            }
            cutDue_ = false;
            run_ = 0;
            if (p[i] == '\n')
                continue;
            if (!anyHere)
                out_.clear();
            anyHere = true;
            out_.append(p + from, i - from);
            out_.append('\r');
            from = i;
            made_ = true;
        }
        if (!anyHere)
            return piece;
        out_.append(p + from, n - from);
        return out_;
    }
    // Cuts were made, and the text then proved to hold carriage returns of its own: it must
    // be read again without.
    bool mustUndo() const { return made_ && refused_; }
    bool made() const { return made_ && !refused_; }

private:
    QByteArray out_;
    qsizetype run_ = 0;     // bytes of the current line so far
    bool cutDue_ = false;
    bool made_ = false;
    bool refused_ = false;
};

// The editing engine; tells its owner of input that may have changed the text or moved the
// caret.
class TLEdit::Engine final : public QsciScintillaBase {
public:
    explicit Engine(TLEdit* owner) : QsciScintillaBase(owner), owner_(owner) {}

    // The library's own accessibility object counts the characters from the start of the text
    // to the caret on every update, which makes each keystroke near the end of a large text
    // take as long as reading it. Ours answers each question from the document when asked.
    static QAccessibleInterface* accessible(const QString&, QObject* object);

    TLEdit* owner() const { return owner_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // A keyboard request carries no useful mouse position, so the menu opens at the caret
        // instead.
        owner_->popupContextMenu(event->reason() == QContextMenuEvent::Keyboard ? caretPoint() : event->globalPos());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Tab is typed into the text; Ctrl+Tab and Ctrl+Shift+Tab move the focus on.
        if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            && (event->modifiers() & Qt::ControlModifier)) {
            // Shift+Tab usually arrives as Key_Backtab, but a plain Key_Tab with Shift held means
            // the same direction, so both are tested.
            const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
            // The qualified call runs QWidget's own version and bypasses whatever the engine class
            // does with focusNextPrevChild to keep Tab for typing.
            QWidget::focusNextPrevChild(!back);
            return;
        }
        if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
            owner_->popupContextMenu(caretPoint());
            return;
        }
        // Tried before the engine sees the key, because the engine would delete too much. False
        // means nothing was touched and the key takes its usual way.
        if (deleteInvalidByte(event)) {
            owner_->stateMaybeChanged();
            return;
        }
        QsciScintillaBase::keyPressEvent(event);
        owner_->stateMaybeChanged();
    }
    // The base class goes first, here and in the handlers below, so that the caret and text are
    // already in their new state when stateMaybeChanged compares them. The engine's own update
    // notice comes later, with the repaint.
    void mousePressEvent(QMouseEvent* event) override
    {
        QsciScintillaBase::mousePressEvent(event);
        owner_->stateMaybeChanged();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QsciScintillaBase::mouseMoveEvent(event);
        owner_->stateMaybeChanged();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QsciScintillaBase::mouseReleaseEvent(event);
        owner_->stateMaybeChanged();
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        QsciScintillaBase::inputMethodEvent(event);
        owner_->stateMaybeChanged();
    }
    void dropEvent(QDropEvent* event) override
    {
        QsciScintillaBase::dropEvent(event);
        owner_->stateMaybeChanged();
    }

private:
    // The engine takes the byte that starts no character for the lead of as many bytes as it
    // announces, and Delete would take those with it: such a byte is deleted alone here.
    bool deleteInvalidByte(const QKeyEvent* event)
    {
        // With the bytes 61 E2 62 and the caret at 2, Backspace gives from = 1. E2 is not ASCII,
        // no well-formed character covers it, and the scan stops at once because E2 is no
        // continuation byte; that one byte is deleted and 'b' stays.
        const bool forward = event->key() == Qt::Key_Delete;
        if ((!forward && event->key() != Qt::Key_Backspace) || event->modifiers() != Qt::NoModifier
            || SendScintilla(SCI_GETSELECTIONEMPTY) == 0)
            return false;
        const long pos = SendScintilla(SCI_GETCURRENTPOS);
        const long length = SendScintilla(SCI_GETLENGTH);
        const long from = forward ? pos : pos - 1;
        // Backspace at the start gives -1 and Delete at the end gives length; neither has a byte
        // to remove.
        if (from < 0 || from >= length)
            return false;
        // The bytes up to 3 before and after the one that would go.
        const long begin = std::max(0L, from - 3);
        // A UTF-8 character has at most 4 bytes, so one covering this byte starts at most 3 before
        // it and ends at most 3 after it.
        const long end = std::min(length, from + 4);
        const auto* bytes = reinterpret_cast<const char*>(
            SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(begin), end - begin));
        const QByteArrayView around(bytes, end - begin);
        const qsizetype at = from - begin;
        if (static_cast<unsigned char>(around[at]) < 0x80)
            return false;
        // A well-formed character that the byte is part of goes whole, as the engine does it.
        for (qsizetype start = at; start >= 0 && start >= at - 3; --start) {
            // For C3 A9 with the caret behind it, Backspace aims at A9. Nothing starts there, but
            // one step back a character of length 2 covers it, so the engine is left to delete
            // both bytes.
            const qsizetype n = platform::utf8CharLength(around.sliced(start));
            if (n > 0 && start + n > at)
                return false;
            // A byte that is not of the form 10xxxxxx ends the scan: a character that began
            // further back could not run across it.
            if ((static_cast<unsigned char>(around[start]) & 0xC0) != 0x80)
                break;
        }
        SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(from), 1L);
        return true;
    }

    // Below the caret, on the screen: where a menu asked for from the keyboard opens.
    QPoint caretPoint() const
    {
        // The point is the caret's top left corner moved down by one line height, so the menu does
        // not cover the line being edited.
        const long pos = SendScintilla(SCI_GETCURRENTPOS);
        const long x = SendScintilla(SCI_POINTXFROMPOSITION, 0UL, pos);
        const long y = SendScintilla(SCI_POINTYFROMPOSITION, 0UL, pos) + SendScintilla(SCI_TEXTHEIGHT, 0UL, 0L);
        return viewport()->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y)));
    }

    TLEdit* owner_;
};

// The text as assistive technology reads it. Offsets are characters of the decoded text;
// every answer comes from the document at the moment it is asked.
class TLEdit::TextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextAccessible(Engine* engine)
        : QAccessibleWidget(engine, QAccessible::EditableText), edit_(engine->owner())
    {
        // Qt makes this object on the first show even with no reader about; the edits are told
        // (and the line index kept) only once the bridge is on, or a client asks for the text.
        if (QAccessible::isActive())
            edit_->startAccessibility();
    }

    // Handing out the text interface starts the bookkeeping first, so the line index and the
    // change notices are in place before questions arrive through it.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            edit_->startAccessibility();
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.editable = true;
        result.multiLine = true;
        result.selectableText = true;
        return result;
    }

    QString text(QAccessible::Text t) const override
    {
        // The value would be the whole text; it is read through the text interface instead.
        if (t == QAccessible::Value)
            return {};
        return QAccessibleWidget::text(t);
    }

    // Both offsets are zeroed first, so the caller gets an empty range for a wrong index or when
    // nothing is selected.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = edit_->offsetOf(edit_->send(Sci::SCI_GETSELECTIONSTART));
        *endOffset = edit_->offsetOf(edit_->send(Sci::SCI_GETSELECTIONEND));
    }
    int selectionCount() const override { return edit_->send(Sci::SCI_GETSELECTIONEMPTY) != 0 ? 0 : 1; }
    // Readers are offered a single selection with index 0. Adding one therefore replaces the
    // current one, and removing it collapses it to the caret.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            setCursorPosition(cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit_->selectRange(edit_->positionOf(startOffset), edit_->positionOf(endOffset));
    }

    int cursorPosition() const override { return edit_->offsetOf(edit_->send(Sci::SCI_GETCURRENTPOS)); }
    void setCursorPosition(int position) override
    {
        const long at = edit_->positionOf(position);
        edit_->selectRange(at, at);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return textOfRange(edit_->positionOf(startOffset), edit_->positionOf(endOffset));
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override
    {
        const auto [from, to] = boundaryAt(edit_->positionOf(offset), boundary);
        *startOffset = edit_->offsetOf(from);
        *endOffset = edit_->offsetOf(to);
        return textOfRange(from, to);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
        // Finds where the unit holding the offset starts, steps back one character and returns the
        // unit there. By characters in "one" with offset 2, the start is 2, the step gives 1, and
        // the answer is "n" with offsets 1 and 2. At the start of the text there is nothing
        // before, so the result is empty.
        const long here = boundaryAt(edit_->positionOf(offset), boundary).first;
        if (here <= 0 || boundary == QAccessible::NoBoundary) {
            *startOffset = *endOffset = 0;
            return {};
        }
        const long before = edit_->send(Sci::SCI_POSITIONBEFORE, static_cast<unsigned long>(here));
        return textAtOffset(edit_->offsetOf(before), boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override
    {
        const long length = edit_->send(Sci::SCI_GETLENGTH);
        // The end of the unit at the offset is where the next one is looked up. When that end is
        // the end of the text, the answer is empty and both offsets are the character count.
        const long next = boundaryAt(edit_->positionOf(offset), boundary).second;
        if (next >= length || boundary == QAccessible::NoBoundary) {
            *startOffset = *endOffset = edit_->offsetOf(length);
            return {};
        }
        return textAtOffset(edit_->offsetOf(next), boundary, startOffset, endOffset);
    }

    int characterCount() const override { return edit_->offsetOf(edit_->send(Sci::SCI_GETLENGTH)); }

    QRect characterRect(int offset) const override
    {
        const auto position = static_cast<unsigned long>(edit_->positionOf(offset));
        const long x = edit_->send(Sci::SCI_POINTXFROMPOSITION, 0, static_cast<long>(position));
        const long y = edit_->send(Sci::SCI_POINTYFROMPOSITION, 0, static_cast<long>(position));
        const long next = edit_->send(Sci::SCI_POSITIONAFTER, position);
        // At a line's end the next position lies on the following line, usually further left,
        // which would make the width negative; at least 1 pixel is reported instead.
        const long width = std::max(1L, edit_->send(Sci::SCI_POINTXFROMPOSITION, 0, next) - x);
        const long line = edit_->send(Sci::SCI_LINEFROMPOSITION, position);
        const long height = edit_->send(Sci::SCI_TEXTHEIGHT, static_cast<unsigned long>(line));
        const QWidget* viewport = static_cast<const QsciScintillaBase*>(widget())->viewport();
        const QPoint topLeft = viewport->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y)));
        return {topLeft, QSize(static_cast<int>(width), static_cast<int>(height))};
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QWidget* viewport = static_cast<const QsciScintillaBase*>(widget())->viewport();
        const QPoint local = viewport->mapFromGlobal(point);
        const long position = edit_->send(Sci::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(local.x()),
                                          local.y());
        // The engine answers a negative position when the point is not close to text, and this is
        // passed on as -1.
        return position < 0 ? -1 : edit_->offsetOf(position);
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The engine takes the less important end first and the one to favour second, so the start
        // of the range stays in view when both do not fit.
        edit_->send(Sci::SCI_SCROLLRANGE, static_cast<unsigned long>(edit_->positionOf(endIndex)),
                    edit_->positionOf(startIndex));
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // One run of plain text: no attributes anywhere.
        *startOffset = 0;
        *endOffset = characterCount();
        (void)offset;
        return {};
    }

private:
    QString textOfRange(long from, long to) const { return edit_->textOfRange(from, to); }

    // The byte range of the character, word, line or whole text holding position.
    std::pair<long, long> boundaryAt(long position, QAccessible::TextBoundaryType boundary) const
    {
        const long length = edit_->send(Sci::SCI_GETLENGTH);
        const auto at = static_cast<unsigned long>(position);
        switch (boundary) {
        case QAccessible::CharBoundary:
            return {position, std::min(length, edit_->send(Sci::SCI_POSITIONAFTER, at))};
        case QAccessible::WordBoundary: {
            const long start = edit_->send(Sci::SCI_WORDSTARTPOSITION, at, 1);
            const long end = edit_->send(Sci::SCI_WORDENDPOSITION, at, 1);
            if (start < end)
                return {start, end};
            // Between words: the run of blanks or punctuation there.
            return {edit_->send(Sci::SCI_WORDSTARTPOSITION, at, 0), edit_->send(Sci::SCI_WORDENDPOSITION, at, 0)};
        }
        case QAccessible::NoBoundary:
            return {0, length};
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
        default: {
            const long line = edit_->send(Sci::SCI_LINEFROMPOSITION, at);
            // A line's range includes its line end. In "ab\ncd" position 1 gives 0 to 3 and
            // position 4 gives 3 to 5. A negative answer means there is no following line, and the
            // range then runs to the end of the text.
            const long next = edit_->send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
            return {edit_->send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)),
                    next < 0 ? length : next};
        }
        }
    }

    TLEdit* edit_;
};

// The bridge goes on when the session says assistive technology is about, which may be well
// after the editor was made, and a client that only listens (a braille driver, a logger)
// never asks for the text: the edits are told from the moment the bridge is on.
class TLEdit::BridgeWatch final : public QAccessible::ActivationObserver {
public:
    explicit BridgeWatch(TLEdit* edit) : edit_(edit) { QAccessible::installActivationObserver(this); }
    ~BridgeWatch() override { QAccessible::removeActivationObserver(this); }
    BridgeWatch(const BridgeWatch&) = delete;
    BridgeWatch& operator=(const BridgeWatch&) = delete;

    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            edit_->startAccessibility();
    }

private:
    TLEdit* edit_;
};

namespace {

// The editor's container and the engine's viewport hand the focus on to the engine, and Qt
// reads a widget as focused when the widget it hands the focus to has it: three objects
// would say they have the focus. Only the engine does.
class FocusPasserAccessible final : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.focused = false;
        return result;
    }
};

} // namespace

QAccessibleInterface* TLEdit::Engine::accessible(const QString&, QObject* object)
{
    if (auto* engine = dynamic_cast<Engine*>(object))
        return new TextAccessible(engine);
    if (auto* edit = qobject_cast<TLEdit*>(object))
        return new FocusPasserAccessible(edit);
    auto* widget = qobject_cast<QWidget*>(object);
    if (auto* engine = widget ? dynamic_cast<Engine*>(widget->parentWidget()) : nullptr;
        engine && widget == engine->viewport())
        return new FocusPasserAccessible(widget);
    return nullptr;
}

// Holds one reference to an engine document for its lifetime.
class TLEdit::DocumentRef {
public:
    DocumentRef(const Engine& engine, void* document) : engine_(engine), document_(document)
    {
        // The engine drops its own reference when another document is set, which frees the old one
        // unless a reference like this is held. Pointers from view() into that document also stay
        // good while it lives.
        engine_.SendScintilla(Sci::SCI_ADDREFDOCUMENT, 0UL, document_);
    }
    ~DocumentRef() { engine_.SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document_); }
    DocumentRef(const DocumentRef&) = delete;
    DocumentRef& operator=(const DocumentRef&) = delete;
    void* get() const { return document_; }

private:
    const Engine& engine_;
    void* document_;
};

// While one lives, changes are not raised one by one; the caller raises OnChange once after.
struct TLEdit::Quiet {
    // A counter instead of a flag, so nested ones work: notices resume when the outermost ends.
    // contentChanged and stateMaybeChanged look at the counter; changed() itself does not, so it
    // raises OnChange even while one lives.
    explicit Quiet(TLEdit& edit) : edit_(edit) { ++edit_.quiet_; }
    ~Quiet() { --edit_.quiet_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    TLEdit& edit_;
};

// The file the text belongs to on disk, as it was when read or written, and as it was when a
// difference was last told.
struct TLEdit::DiskFile {
    QString path;
    std::optional<platform::FileIdentity> stamp;
    std::optional<std::optional<platform::FileIdentity>> noticed;
};

TLEdit::TLEdit(QWidget* parent)
    : QWidget(parent), engine_(new Engine(this)), disk_(std::make_unique<DiskFile>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(engine_);
    setFocusProxy(engine_);
    engine_->setFocusPolicy(Qt::StrongFocus);
    platform::setShowHint(this, false);

    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&Engine::accessible);   // asked before the library's own
        return true;
    }();
    (void)accessibleInstalled;

    // Changes the engine reports when it repaints; those of input and of the operations here
    // are raised at once.
    connect(engine_, &Sci::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & Sci::SC_UPDATE_CONTENT)
            contentChanged();
        else
            stateMaybeChanged();
    });
    connect(engine_, &Sci::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length) { textModified(position, type, length); });
    connect(engine_, &Sci::SCN_DOUBLECLICK, this,
            [this](int, int, int) { fire(OnDblClick, this); });

    applySettings();
    installDocument(0);
    send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);

    bridgeWatch_ = std::make_unique<BridgeWatch>(this);
    if (QAccessible::isActive())
        startAccessibility();
}

// Defined here because destroying the unique_ptr needs the complete DiskFile, which this file
// defines.
TLEdit::~TLEdit() = default;

long TLEdit::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return engine_->SendScintilla(message, wParam, lParam);
}

// The length goes along with the pointer, so the text may hold zero bytes and needs no terminator.
// It suits messages that take a byte count first, such as append and replace target.
long TLEdit::sendText(unsigned int message, QByteArrayView text) const
{
    return engine_->SendScintilla(message, static_cast<uintptr_t>(text.size()), text.data());
}

QWidget* TLEdit::editorWidget() const
{
    return engine_;
}

void TLEdit::applySettings()
{
    const QFont face = platform::font(platform::Face::CourierNew, 13);
    const QByteArray family = face.family().toUtf8();
    // The engine sizes fonts in points.
    const double points = face.pixelSize() * 72.0 / logicalDpiY();
    engine_->SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(Sci::STYLE_DEFAULT),
                           family.constData());
    // Sizes are sent in hundredths of a point: 13 pixels at 96 dpi are 13 * 72 / 96 = 9.75 points,
    // sent as 975. Rounding to whole points would change the pixel size.
    send(Sci::SCI_STYLESETSIZEFRACTIONAL, Sci::STYLE_DEFAULT,
         std::lround(points * double{Sci::SC_FONT_SIZE_MULTIPLIER}));
    // Runs after the font has been set on the default style, because applyColours copies that
    // style to the others.
    applyColours();

    send(Sci::SCI_SETHSCROLLBAR, 1);
    send(Sci::SCI_SETVSCROLLBAR, 1);
    send(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
    send(Sci::SCI_SETWRAPMODE, Sci::SC_WRAP_NONE);
    send(Sci::SCI_USEPOPUP, 0);
    // No modification notices: the library turns each into a copy of the inserted text and a
    // count of the characters before it.
    send(Sci::SCI_SETMODEVENTMASK, 0);

    // The one bookmark, shown in a narrow margin.
    send(Sci::SCI_SETMARGINWIDTHN, 0, 0);
    send(Sci::SCI_SETMARGINTYPEN, BookmarkMargin, Sci::SC_MARGIN_SYMBOL);
    send(Sci::SCI_SETMARGINMASKN, BookmarkMargin, 1L << BookmarkMarker);
    send(Sci::SCI_SETMARGINWIDTHN, BookmarkMargin, 12);
    send(Sci::SCI_SETMARGINWIDTHN, 2, 0);
    send(Sci::SCI_MARKERDEFINE, BookmarkMarker, Sci::SC_MARK_BOOKMARK);
    send(Sci::SCI_MARKERSETFORE, BookmarkMarker, 0x800000);
    send(Sci::SCI_MARKERSETBACK, BookmarkMarker, 0x800000);
}

// The text, the caret, the selection and the margin in the palette's colours, so that they
// follow the colour scheme (black on white in the usual one).
void TLEdit::applyColours()
{
    // The engine wants blue in the high byte and red in the low one, the reverse of the usual RGB
    // order: red 255, green 128, blue 0 becomes 255 + 128 * 256 = 33023.
    const auto bgr = [](const QColor& c) { return static_cast<long>(c.red() | (c.green() << 8) | (c.blue() << 16)); };
    const QPalette colours = engine_->palette();
    send(Sci::SCI_STYLESETFORE, Sci::STYLE_DEFAULT, bgr(colours.color(QPalette::Text)));
    send(Sci::SCI_STYLESETBACK, Sci::STYLE_DEFAULT, bgr(colours.color(QPalette::Base)));
    // Copies the default style over the others, so the default colours must be set before it and
    // the line number style after it, or its background would be overwritten.
    send(Sci::SCI_STYLECLEARALL);
    send(Sci::SCI_STYLESETBACK, Sci::STYLE_LINENUMBER, bgr(colours.color(QPalette::Window)));
    send(Sci::SCI_SETCARETFORE, static_cast<unsigned long>(bgr(colours.color(QPalette::Text))));
    send(Sci::SCI_SETSELFORE, 1, bgr(colours.color(QPalette::HighlightedText)));
    send(Sci::SCI_SETSELBACK, 1, bgr(colours.color(QPalette::Highlight)));
}

void TLEdit::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// A new empty document without style bytes (no lexer colours the text), room for capacity
// bytes. Tab stops and line ends belong to the document.
void TLEdit::installDocument(qint64 capacity)
{
    // Creating a document returns it with one reference that belongs to the caller; a zero result
    // means it could not be made, and the current document is then still in place.
    void* document = reinterpret_cast<void*>(static_cast<intptr_t>(
        send(Sci::SCI_CREATEDOCUMENT, static_cast<unsigned long>(capacity),
             Sci::SC_DOCUMENTOPTION_STYLES_NONE)));
    if (!document)
        throw platform::Error(QStringLiteral("Not enough memory for the text"));
    // Setting the document adds the engine's reference and drops the one on the old document.
    // Releasing ours leaves the engine as sole owner. The old text, its undo history and its
    // bookmark go with the old document unless a DocumentRef holds it.
    engine_->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
    engine_->SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
    send(Sci::SCI_SETTABWIDTH, 8);
    send(Sci::SCI_SETEOLMODE, Sci::SC_EOL_LF);
    // Callers that know of a mark must set bom_ after this call. encoding_ is left alone and is
    // theirs to set as well.
    bom_ = false;
}

// Returns 0 on success and also for an empty path, which leaves the text as it is. A failure has
// been shown in a box when 1 comes back, and the earlier text is still there.
int TLEdit::LoadFile(const QString& path)
{
    if (path.isEmpty())
        return 0;
    try {
        readInto(path);
    } catch (const platform::Error& e) {
        platform::errorBox(e.message());
        return 1;
    } catch (const std::bad_alloc&) {
        platform::errorBox(QStringLiteral("Cannot open %1: not enough memory").arg(path));
        return 1;
    }
    // Raised after readInto has returned, so its Quiet has ended and the handler sees the finished
    // text, not a part of it.
    changed();
    return 0;
}

// Puts the editor back as it was (its document, encoding, mark, cuts, view and selection)
// unless keep() is called: a file that cannot be read leaves the text shown before.
class TLEdit::ReadRollback {
public:
    explicit ReadRollback(TLEdit& edit)
        : edit_(edit), encoding_(edit.encoding_), bom_(edit.bom_), cutLines_(edit.cutLines_),
          anchor_(edit.send(Sci::SCI_GETANCHOR)), caret_(edit.send(Sci::SCI_GETCURRENTPOS)),
          firstLine_(edit.send(Sci::SCI_GETFIRSTVISIBLELINE)),
          previous_(*edit.engine_, edit.engine_->SendScintillaPtrResult(Sci::SCI_GETDOCPOINTER))
    {
    }
    ~ReadRollback()
    {
        if (kept_)
            return;
        edit_.send(Sci::SCI_SETSTATUS, Sci::SC_STATUS_OK);
        edit_.engine_->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, previous_.get());
        edit_.encoding_ = encoding_;
        edit_.bom_ = bom_;
        edit_.cutLines_ = cutLines_;
        edit_.send(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(firstLine_));
        edit_.send(Sci::SCI_SETSEL, static_cast<unsigned long>(anchor_), caret_);
    }
    ReadRollback(const ReadRollback&) = delete;
    ReadRollback& operator=(const ReadRollback&) = delete;

    void keep() { kept_ = true; }

private:
    TLEdit& edit_;
    const Encoding encoding_;
    const bool bom_;
    const bool cutLines_;
    const long anchor_;
    const long caret_;
    const long firstLine_;
    const DocumentRef previous_;
    bool kept_ = false;
};

// Reads a file into a new document in pieces, between which the window repaints, and finds on
// the way the text's byte order mark, its line ends and whether it is UTF-8.
class TLEdit::TextReader {
public:
    TextReader(TLEdit& edit, platform::InputFile& file, const QString& path)
        : edit_(edit), file_(file), path_(path)
    {
    }

    // Leaves the whole text in the document, its encoding, mark and cuts in the editor.
    void read();

private:
    // What one reading of the file finds.
    struct Findings {
        platform::Utf8Check utf8;
        LineEndDetector lineEnd;
        bool utf8Mark = false;
        bool utf16Mark = false;
        // Bytes that prove a text without a mark no UTF-8 stop the reading into the document:
        // the rest is only counted, to choose between damaged UTF-8 and 8-bit text, and the
        // file is then read again into a document of that kind, so that only one text is ever
        // held.
        bool counting = false;
        platform::Utf8Tally tally;
        qint64 asUtf8 = 0; // the size of the text read as 8-bit characters
    };

    // Room for the text and some typing: a full buffer is copied whole to grow.
    static qint64 room(qint64 bytes) { return bytes + bytes / 64 + 65536; }
    void startDocument(qint64 capacity)
    {
        edit_.installDocument(capacity);
        edit_.send(Sci::SCI_SETUNDOCOLLECTION, 0);
    }
    // Reads the file from where it stands to its end, handing each piece on; the count.
    template <typename Take>
    qint64 readPieces(const Take& take);
    void betweenPieces(qint64 total);
    void take(QByteArrayView piece, bool first);
    void count(QByteArrayView bytes);
    void readConverted(qint64 total);
    void settleEncoding();

    TLEdit& edit_;
    platform::InputFile& file_;
    const QString& path_;
    QByteArray buffer_;
    QElapsedTimer sinceEvents_;
    bool handledEvents_ = false;
    Findings found_;
    LineCutter cutter_;
    bool cut_ = true; // long lines are cut as they come in
};

void TLEdit::TextReader::read()
{
    startDocument(room(file_.size()));
    // Sized for the file; a file that tells no size (a system file) is read in large pieces.
    buffer_ = QByteArray(std::clamp<qint64>(file_.size() + 1, 64 * 1024, ReadChunk), Qt::Uninitialized);
    edit_.bytesRead_ = 0;
    edit_.readSize_ = file_.size();
    qint64 total = 0;
    // A text holding carriage returns of its own is read once more without cuts.
    for (cut_ = true;; cut_ = false) {
        cutter_ = LineCutter();
        found_ = {};
        total = readPieces([this](QByteArrayView piece, bool first) { take(piece, first); });
        if (found_.counting)
            readConverted(total);
        if (!cutter_.mustUndo()) {
            edit_.cutLines_ = cutter_.made();
            break;
        }
        file_.rewind();
        startDocument(room(file_.size()));
    }
    edit_.bytesRead_ = total;
    settleEncoding();
    edit_.send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
    edit_.send(Sci::SCI_SETUNDOCOLLECTION, 1);
    edit_.send(Sci::SCI_EMPTYUNDOBUFFER);
    edit_.send(Sci::SCI_SETSAVEPOINT);
    edit_.send(Sci::SCI_GOTOPOS, 0);
    if (edit_.accessible_)
        edit_.ensureCharacterIndex();
}

template <typename Take>
qint64 TLEdit::TextReader::readPieces(const Take& take)
{
    qint64 total = 0;
    for (bool first = true, more = false;; first = false) {
        if (more)
            betweenPieces(total);
        const qsizetype got = file_.read(buffer_.data(), buffer_.size());
        if (got == 0)
            return total;
        more = got == buffer_.size(); // a full buffer: the file may go on
        total += got;
        if (total > MaxFileSize)
            throw platform::Error(tooLarge(path_, total));
        take(QByteArrayView(buffer_.constData(), got), first);
    }
}

// The window repaints and its clock goes on; input waits for the file. Events are handled
// after the first piece and then every tenth of a second: each round repaints the view of the
// growing text, which costs as much as a piece.
void TLEdit::TextReader::betweenPieces(qint64 total)
{
    edit_.bytesRead_ = total;
    fire(edit_.OnReadProgress, &edit_);
    if (!handledEvents_ || sinceEvents_.hasExpired(100)) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        handledEvents_ = true;
        sinceEvents_.start();
    }
}

// A piece of the first reading: into the document while the text may be UTF-8, else counted.
void TLEdit::TextReader::take(QByteArrayView piece, bool first)
{
    Findings& f = found_;
    if (f.counting) {
        count(piece);
        return;
    }
    if (first && piece.startsWith(Utf8Bom)) {
        f.utf8Mark = true;
        piece = piece.sliced(Utf8Bom.size());
    } else if (first && (piece.startsWith(Utf16LEBom) || piece.startsWith(Utf16BEBom))) {
        // The mark stays in the text until the rest has proved to be UTF-16; the raw bytes are
        // not cut.
        f.utf16Mark = true;
        cut_ = false;
    }
    f.utf8.add(piece);
    if (f.utf8.broken() && !f.utf8Mark && !f.utf16Mark) {
        f.counting = true;
        count(edit_.view());
        count(piece);
        edit_.installDocument(0); // lets the bytes read so far go
        return;
    }
    f.lineEnd.add(piece);
    edit_.appendPiece(piece, cut_ ? &cutter_ : nullptr);
}

void TLEdit::TextReader::count(QByteArrayView bytes)
{
    const platform::Utf8Tally more = platform::tallyUtf8(bytes);
    found_.tally.multibyte += more.multibyte;
    found_.tally.invalid += more.invalid;
    found_.asUtf8 += platform::eightBitAsUtf8Size(bytes);
}

// The text proved to be no UTF-8 without damage: reads it again, as damaged UTF-8 or as 8-bit
// characters by what the count found.
void TLEdit::TextReader::readConverted(qint64 total)
{
    file_.rewind();
    cutter_ = LineCutter();
    const bool damagedUtf8 = found_.tally.mostlyUtf8();
    startDocument(room(damagedUtf8 ? total : found_.asUtf8));
    QByteArray converted;
    const qint64 again = readPieces([&](QByteArrayView piece, bool) {
        if (!damagedUtf8) {
            converted.clear();
            platform::appendEightBitAsUtf8(piece, converted);
            piece = converted;
        }
        found_.lineEnd.add(piece);
        edit_.appendPiece(piece, cut_ ? &cutter_ : nullptr);
    });
    if (again != total)
        throw platform::Error(QStringLiteral("Cannot open %1: the file changed while it was read").arg(path_));
    edit_.send(Sci::SCI_SETEOLMODE, static_cast<unsigned long>(found_.lineEnd.mode()));
}

void TLEdit::TextReader::settleEncoding()
{
    const Findings& f = found_;
    edit_.encoding_ = Encoding::Utf8;
    edit_.bom_ = f.utf8Mark;
    if (f.counting)
        edit_.encoding_ = f.tally.mostlyUtf8() ? Encoding::Utf8 : Encoding::EightBit;
    else if (f.utf16Mark || !f.utf8.valid())
        edit_.decodeDocument(f.utf16Mark, f.utf8Mark);
    else
        edit_.send(Sci::SCI_SETEOLMODE, static_cast<unsigned long>(f.lineEnd.mode()));
}

void TLEdit::readInto(const QString& path)
{
    if (reading_)
        throw platform::Error(QStringLiteral("Cannot open %1 while another file is being read").arg(path));
    offerKeptCopy(path);
    platform::InputFile file(path);
    if (file.size() > MaxFileSize)
        throw platform::Error(tooLarge(path, file.size()));
    // A system file tells no size; one larger than the limit (/proc/self/pagemap) is refused
    // before any of it is read.
    if (file.size() == 0 && file.extendsPast(MaxFileSize))
        throw platform::Error(tooLarge(path));

    reading_ = true;
    const auto doneReading = qScopeGuard([this] { reading_ = false; });
    platform::BusyCursor busy;
    Quiet quiet(*this);
    // The notices of a screen reader's edits would copy the whole text as it is appended.
    send(Sci::SCI_SETMODEVENTMASK, 0);
    const auto restoreNotices = qScopeGuard([this] {
        if (accessible_)
            send(Sci::SCI_SETMODEVENTMASK, NoticesForReaders);
    });
    ReadRollback rollback(*this);
    TextReader(*this, file, path).read();
    rollback.keep();
    *disk_ = DiskFile{path, file.identity(), std::nullopt};
}

// The document holds the file's bytes (less a UTF-8 mark); decides how they are edited.
void TLEdit::decodeDocument(bool utf16Mark, bool utf8Mark)
{
    const QByteArrayView raw = view();
    if (utf16Mark) {
        const Encoding order = raw.startsWith(Utf16LEBom) ? Encoding::Utf16LE : Encoding::Utf16BE;
        if (platform::isValidUtf16(raw.sliced(2), order == Encoding::Utf16BE)) {
            convertDocument(order, true);
            bom_ = true;
            return;
        }
    }
    // A UTF-8 mark, or more well-formed characters than stray bytes: UTF-8 with damage, shown
    // as it is. A UTF-16 mark that was no such text stays part of the text.
    if (utf8Mark || (!utf16Mark && platform::tallyUtf8(raw).mostlyUtf8())) {
        LineEndDetector lineEnd;
        lineEnd.add(raw);
        send(Sci::SCI_SETEOLMODE, static_cast<unsigned long>(lineEnd.mode()));
        return;
    }
    convertDocument(Encoding::EightBit, true);
    bom_ = false;
}

void TLEdit::appendPiece(QByteArrayView piece, LineCutter* cutter)
{
    if (cutter)
        piece = cutter->cut(piece);
    sendText(Sci::SCI_APPENDTEXT, piece);
    if (send(Sci::SCI_GETSTATUS) == Sci::SC_STATUS_BADALLOC)
        throw std::bad_alloc();
}

// Replaces the document of raw bytes by one of their characters in UTF-8.
void TLEdit::convertDocument(Encoding from, bool cut)
{
    const QByteArrayView raw = view();
    const DocumentRef rawDocument(*engine_, engine_->SendScintillaPtrResult(Sci::SCI_GETDOCPOINTER));
    // Room for the characters in UTF-8 and some typing, as for a file read as it is.
    const qsizetype size = from == Encoding::EightBit ? platform::eightBitAsUtf8Size(raw) : raw.size() / 2 * 3;
    const qsizetype begin = from == Encoding::EightBit ? 0 : 2;
    encoding_ = from;
    // Once more without cuts when the text proves to hold carriage returns of its own.
    for (;; cut = false) {
        installDocument(size + size / 64 + 65536);
        send(Sci::SCI_SETUNDOCOLLECTION, 0);
        QStringDecoder utf16(from == Encoding::Utf16BE ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                             QStringConverter::Flag::ConvertInitialBom);
        LineEndDetector lineEnd;
        LineCutter cutter;
        QByteArray piece;
        for (qsizetype at = begin; at < raw.size(); at += ConvertChunk) {
            const QByteArrayView part = raw.sliced(at, std::min(ConvertChunk, raw.size() - at));
            piece.clear();
            if (from == Encoding::EightBit)
                platform::appendEightBitAsUtf8(part, piece);
            else
                piece = QString(utf16.decode(part)).toUtf8();
            lineEnd.add(piece);
            appendPiece(piece, cut ? &cutter : nullptr);
        }
        send(Sci::SCI_SETEOLMODE, static_cast<unsigned long>(lineEnd.mode()));
        if (!cutter.mustUndo()) {
            cutLines_ = cutter.made();
            return;
        }
    }
}

// Asking for the character pointer makes the engine lay its buffer out in one piece. The view
// copies nothing and is good until the text next changes or its document is released, so it must
// be fetched again after an edit.
QByteArrayView TLEdit::view() const
{
    const auto* text = reinterpret_cast<const char*>(send(Sci::SCI_GETCHARACTERPOINTER));
    return QByteArrayView(text, send(Sci::SCI_GETLENGTH));
}

int TLEdit::SaveFile(const QString& path)
{
    try {
        saveToFile(path);
    } catch (const platform::Error& e) {
        platform::errorBox(e.message());
        return 1;
    } catch (const std::bad_alloc&) {
        platform::errorBox(QStringLiteral("Cannot save %1: not enough memory").arg(path));
        return 1;
    }
    return 0;
}

void TLEdit::saveToFile(const QString& path)
{
    if (path.isEmpty())
        throw platform::Error(QStringLiteral("Cannot save: no file name"));
    if (encoding_ == Encoding::EightBit) {
        const QByteArrayView text = view();
        const qsizetype at = platform::firstNotEightBit(text);
        if (at >= 0) {
            const QString what = platform::describeCharacter(text, at);
            const long line = send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at)) + 1;
            const QString question = QStringLiteral(
                "Line %1 holds %2, which the text's 8-bit character set (Windows-1252) cannot hold.\n"
                "Save the whole text as UTF-8 instead? Its other characters outside ASCII then "
                "take other bytes than before.").arg(line).arg(what);
            if (platform::messageDlg(question, platform::MsgType::Confirmation, platform::MsgButtons::YesNoDefaultNo)
                != platform::MsgResult::Yes)
                throw platform::Error(QStringLiteral("Cannot save %1: line %2 holds %3, which the text's "
                                                     "8-bit character set cannot hold").arg(path).arg(line).arg(what));
            encoding_ = Encoding::Utf8;
        }
    }
    offerKeptCopy(path);
    askBeforeWritingReadOnly(path);
    platform::BusyCursor busy;
    const QByteArrayView text = view();
    platform::ReplacementFile file(platform::filePath(path), platform::ReplacementFile::Sync::BeforeRename);
    writeEncoded(file, text.data(), text.size());
    file.commit();
    send(Sci::SCI_SETSAVEPOINT);
    *disk_ = DiskFile{path, platform::fileIdentity(path), std::nullopt};
}

// Writes the text in the file's encoding, with the byte order mark it was read with, and
// without the cuts of its long lines.
void TLEdit::writeEncoded(platform::ReplacementFile& file, const char* text, qsizetype length) const
{
    auto put = [&file](QByteArrayView bytes) {
        file.write(std::span<const char>(bytes.data(), static_cast<std::size_t>(bytes.size())));
    };
    // ASCII text with the carriage returns of the cuts left out.
    auto putUncut = [&](QByteArrayView bytes) {
        if (!cutLines_) {
            put(bytes);
            return;
        }
        for (qsizetype at = 0; at < bytes.size();) {
            const void* cr = std::memchr(bytes.data() + at, '\r', static_cast<std::size_t>(bytes.size() - at));
            const qsizetype end = cr ? static_cast<const char*>(cr) - bytes.data() : bytes.size();
            put(bytes.sliced(at, end - at));
            at = end + 1;
        }
    };
    const QByteArrayView all(text, length);
    switch (encoding_) {
    case Encoding::Utf8:
        if (bom_)
            put(Utf8Bom);
        putUncut(all);
        return;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        put(encoding_ == Encoding::Utf16LE ? Utf16LEBom : Utf16BEBom);
        break;
    case Encoding::EightBit:
        break;
    }
    QStringEncoder utf16(encoding_ == Encoding::Utf16BE ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QByteArray piece;
    for (qsizetype at = 0; at < length;) {
        const QByteArrayView part = all.sliced(at, platform::utf8CutBefore(all.sliced(at), ConvertChunk));
        at += part.size();
        if (encoding_ == Encoding::EightBit) {
            piece.clear();
            platform::appendUtf8AsEightBit(part, piece);
            putUncut(piece);
            continue;
        }
        QString characters = utf8.decode(part);
        if (cutLines_)
            characters.remove(QLatin1Char('\r'));
        piece = utf16.encode(characters);
        put(piece);
    }
}

QString TLEdit::diskPath() const
{
    return disk_->path;
}

TLEdit::DiskState TLEdit::diskState() const
{
    if (disk_->path.isEmpty())
        return DiskState::Same;
    const std::optional<platform::FileIdentity> now = platform::fileIdentity(disk_->path);
    if (!now)
        return DiskState::Missing;
    return now == disk_->stamp ? DiskState::Same : DiskState::Changed;
}

bool TLEdit::takeDiskNotice()
{
    if (diskState() == DiskState::Same)
        return false;
    const std::optional<platform::FileIdentity> now = platform::fileIdentity(disk_->path);
    if (disk_->noticed && *disk_->noticed == now)
        return false;
    disk_->noticed = now;
    return true;
}

bool TLEdit::IsModified() const
{
    return send(Sci::SCI_GETMODIFY) != 0;
}

int TLEdit::LineCount() const
{
    return static_cast<int>(send(Sci::SCI_GETLINECOUNT));
}

// Lines count from 1 and columns from 0, with tabs widened to stops of 8: after "a\t" the column
// is 8. The start is the anchor, which lies behind the end when the selection was made backwards.
// The reference is to a member that the next call overwrites.
const TLEditCaret& TLEdit::ReadCaret()
{
    const long caret = send(Sci::SCI_GETCURRENTPOS);
    const long anchor = send(Sci::SCI_GETANCHOR);
    auto line = [this](long pos) {
        return static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos))) + 1;
    };
    auto column = [this](long pos) {
        return static_cast<int>(send(Sci::SCI_GETCOLUMN, static_cast<unsigned long>(pos)));
    };
    caret_ = {column(anchor), column(caret), line(anchor), line(caret)};
    return caret_;
}

void TLEdit::ClearText()
{
    {
        Quiet quiet(*this);
        installDocument(0);
        send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
        encoding_ = Encoding::Utf8;
        cutLines_ = false;
        *disk_ = DiskFile{};
    }
    changed();
}

void TLEdit::CutToClipboard()
{
    send(Sci::SCI_CUT);
    stateMaybeChanged();
}

void TLEdit::CopyToClipboard()
{
    send(Sci::SCI_COPY);
}

void TLEdit::PasteFromClipboard()
{
    send(Sci::SCI_PASTE);
    stateMaybeChanged();
}

void TLEdit::ShowFindDialog()
{
    // The dialog is made on first use and kept, a child of the editor, so its options and last
    // search text are still there at the next opening.
    if (!findDialog_)
        findDialog_ = new platform::SearchDialog(this, false);
    findDialog_->present(selectedLine());
}

void TLEdit::ShowReplaceDialog()
{
    if (!replaceDialog_)
        replaceDialog_ = new platform::SearchDialog(this, true);
    replaceDialog_->present(selectedLine());
}

void TLEdit::ShowGotoLineDialog()
{
    if (!gotoDialog_)
        gotoDialog_ = new platform::GotoLineDialog(this);
    gotoDialog_->present(ReadCaret().EndLine, LineCount());
}

void TLEdit::SetFocus()
{
    // The control and its parents up to its window must be shown and enabled.
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        // The walk ends at the window without testing it. isHidden is true for widgets hidden
        // themselves, not for those whose window is not shown yet, so focus can be set before the
        // window appears. Disabling an ancestor also disables its children, so isEnabled sees that
        // at the first step.
        if (w != this && w->isWindow())
            break;
        if (w->isHidden() || !w->isEnabled())
            throw platform::Error(QStringLiteral("Cannot focus a disabled or invisible window"));
    }
    engine_->setFocus(Qt::OtherFocusReason);
}

void TLEdit::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, as when the window is minimised. The
    // dialogs are windows of their own and do not vanish with a hidden parent widget, so they are
    // hidden here.
    if (!event->spontaneous()) {
        for (QDialog* dialog : {static_cast<QDialog*>(findDialog_), static_cast<QDialog*>(replaceDialog_),
                                static_cast<QDialog*>(gotoDialog_)}) {
            if (dialog)
                dialog->hide();
        }
    }
    QWidget::hideEvent(event);
}

QString TLEdit::Hint() const
{
    return platform::hint(this);
}

void TLEdit::setHint(const QString& value)
{
    platform::setHint(this, value);
}

void TLEdit::selectRange(long anchor, long caret)
{
    send(Sci::SCI_SETSEL, static_cast<unsigned long>(anchor), caret);
    stateMaybeChanged();
}

// Searching starts at the selection's far side, so repeating it moves on. In "ab ab" with 0 to 2
// selected, "ab" is found at 3 to 5; the next search from 5 finds nothing and, with wrap, returns
// to 0 to 2.
bool TLEdit::findNext(const TLEditSearch& search)
{
    const platform::TextMatcher matcher(search.text, search.matchCase, search.wholeWord);
    if (matcher.empty())
        return false;
    const QByteArrayView text = view();
    const qsizetype length = text.size();
    const qsizetype start = send(Sci::SCI_GETSELECTIONSTART);
    const qsizetype end = send(Sci::SCI_GETSELECTIONEND);
    auto found = search.forward ? matcher.findForward(text, end, length) : matcher.findBackward(text, start, 0);
    // The second pass covers the whole text, the current selection too, so a sole match that is
    // already selected is found again and counts as success.
    if (found.first < 0 && search.wrap)
        found = search.forward ? matcher.findForward(text, 0, length) : matcher.findBackward(text, length, 0);
    if (found.first < 0)
        return false;
    selectRange(static_cast<long>(found.first), static_cast<long>(found.second));
    return true;
}

bool TLEdit::replaceSelection(const TLEditSearch& search, const QString& replacement)
{
    const platform::TextMatcher matcher(search.text, search.matchCase, search.wholeWord);
    const long start = send(Sci::SCI_GETSELECTIONSTART);
    const long end = send(Sci::SCI_GETSELECTIONEND);
    // The selection must be a match from its first byte to its last. Text the user merely selected
    // is not replaced, and false tells the caller that nothing happened.
    if (matcher.empty() || start == end || matcher.matchAt(view(), start, end) != end)
        return false;
    if (!mayInsert(replacement))
        return false;
    const QByteArray with = replacement.toUtf8();
    send(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(start), end);
    sendText(Sci::SCI_REPLACETARGET, with);
    // Forward, the caret goes behind the new text, so replacing "a" with "aa" does not find its
    // own result again; backward, it stays at the start, where the next search begins.
    const long after = search.forward ? start + static_cast<long>(with.size()) : start;
    send(Sci::SCI_SETSEL, static_cast<unsigned long>(after), after);
    changed();
    return true;
}

int TLEdit::replaceAll(const TLEditSearch& search, const QString& replacement)
{
    const platform::TextMatcher matcher(search.text, search.matchCase, search.wholeWord);
    if (matcher.empty())
        return 0;
    // The places are collected before the first edit, because edits invalidate the view; the inner
    // scope ends its life. Each search goes on from the end of the last match, so matches do not
    // overlap: "aa" in "aaa" counts once.
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    {
        const QByteArrayView text = view();
        for (qsizetype from = 0;;) {
            const auto found = matcher.findForward(text, from, text.size());
            if (found.first < 0)
                break;
            matches.push_back(found);
            from = found.second;
        }
    }
    if (matches.empty() || !mayInsert(replacement))
        return 0;
    const QByteArray with = replacement.toUtf8();
    {
        // The replacements form one undo step, and OnChange is raised once after them. For "a b a"
        // the match at 4 goes first, so the one at 0 still lies where it was found, whatever the
        // length of the replacement.
        Quiet quiet(*this);
        send(Sci::SCI_BEGINUNDOACTION);
        // From the last, so that the places of the others stay where they were found.
        for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
            send(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(match->first), static_cast<long>(match->second));
            sendText(Sci::SCI_REPLACETARGET, with);
        }
        send(Sci::SCI_ENDUNDOACTION);
    }
    changed();
    return static_cast<int>(matches.size());
}

// Asks just when the file is 8-bit and the new text does not fit, naming the first such character.
// Without consent nothing changes.
bool TLEdit::mayInsert(const QString& text)
{
    if (encoding_ != Encoding::EightBit)
        return true;
    const QByteArray utf8 = text.toUtf8();
    const qsizetype at = platform::firstNotEightBit(utf8);
    if (at < 0)
        return true;
    const QString question = QStringLiteral(
        "%1 cannot be written in the text's 8-bit character set (Windows-1252).\n"
        "Convert the text to UTF-8? It is then saved as UTF-8, and its other characters outside "
        "ASCII take other bytes than before.").arg(platform::describeCharacter(utf8, at));
    if (platform::messageDlg(question, platform::MsgType::Confirmation, platform::MsgButtons::YesNoDefaultNo)
        != platform::MsgResult::Yes)
        return false;
    // The document is UTF-8 inside already, so no text is converted; what changes is how
    // saveToFile writes it. A second call for the same text now returns true without asking again.
    encoding_ = Encoding::Utf8;
    return true;
}

// Lines count from 1 here and from 0 in the engine; a line out of range leaves the caret where it
// is.
bool TLEdit::gotoLine(int line)
{
    if (line < 1 || line > LineCount())
        return false;
    send(Sci::SCI_GOTOLINE, static_cast<unsigned long>(line - 1));
    stateMaybeChanged();
    return true;
}

void TLEdit::toggleBookmark()
{
    const long line = send(Sci::SCI_LINEFROMPOSITION,
                           static_cast<unsigned long>(send(Sci::SCI_GETCURRENTPOS)));
    const bool here = (send(Sci::SCI_MARKERGET, static_cast<unsigned long>(line))
                       & (1L << BookmarkMarker)) != 0;
    send(Sci::SCI_MARKERDELETEALL, BookmarkMarker);
    if (!here)
        send(Sci::SCI_MARKERADD, static_cast<unsigned long>(line), BookmarkMarker);
}

bool TLEdit::gotoBookmark()
{
    const int line = bookmarkLine();
    return line > 0 && gotoLine(line);
}

int TLEdit::bookmarkLine() const
{
    // The engine answers -1 when no line has the marker, which becomes 0, the value gotoBookmark
    // takes for none.
    return static_cast<int>(send(Sci::SCI_MARKERNEXT, 0, 1L << BookmarkMarker)) + 1;
}

// A selection of nothing but blanks, tabs and line ends counts as no text. The range pointer is
// used at once and nothing is copied.
bool TLEdit::hasSelectedText() const
{
    const long start = send(Sci::SCI_GETSELECTIONSTART);
    const long length = send(Sci::SCI_GETSELECTIONEND) - start;
    if (length <= 0)
        return false;
    const auto* text = reinterpret_cast<const char*>(
        send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), length));
    const std::string_view selected(text, static_cast<std::size_t>(length));
    return selected.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

void TLEdit::selectAll()
{
    send(Sci::SCI_SELECTALL);
    stateMaybeChanged();
}

QByteArray TLEdit::bytes() const
{
    const auto* text = reinterpret_cast<const char*>(send(Sci::SCI_GETCHARACTERPOINTER));
    return QByteArray(text, send(Sci::SCI_GETLENGTH));
}

QString TLEdit::text() const
{
    // A mark at the start of the text is a character of it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(view());
}

QString TLEdit::selectedLine() const
{
    constexpr long longest = 1000;
    const long start = send(Sci::SCI_GETSELECTIONSTART);
    const long length = send(Sci::SCI_GETSELECTIONEND) - start;
    // The limit is in bytes, so text outside ASCII reaches it with fewer characters. An empty
    // result makes the dialog keep its earlier search text.
    if (length <= 0 || length > longest)
        return {};
    const auto* text = reinterpret_cast<const char*>(
        send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), length));
    const QByteArray raw(text, length);
    if (raw.contains('\n') || raw.contains('\r'))
        return {};
    return QString::fromUtf8(raw);
}

// Cheap to take after every input, but blind to an edit that keeps all four values, such as
// undoing a replacement of equal length. Those come through contentChanged or a direct call of
// changed().
TLEdit::Shape TLEdit::shape() const
{
    return {send(Sci::SCI_GETCURRENTPOS), send(Sci::SCI_GETANCHOR), send(Sci::SCI_GETLENGTH),
            send(Sci::SCI_GETLINECOUNT)};
}

// The engine says that the text changed, so the shape is not compared. It reports this when
// repainting, after the input handler may have raised the event already, so one keystroke can
// raise OnChange twice.
void TLEdit::contentChanged()
{
    flushInsertion();
    if (quiet_ == 0)
        changed();
}

void TLEdit::stateMaybeChanged()
{
    flushInsertion();
    if (quiet_ == 0 && shape() != reported_)
        changed();
}

// The order matters: a waiting insertion is told before the caret that moved because of it, and
// reported_ is brought up to date before OnChange, so a handler that calls back into the editor
// does not raise the event again for the same state.
void TLEdit::changed()
{
    flushInsertion();
    reported_ = shape();
    announceCaret();
    fire(OnChange, this);
}

void TLEdit::startAccessibility()
{
    if (accessible_)
        return;
    accessible_ = true;
    // A file being read gets its index and its notices once it is in.
    if (reading_)
        return;
    ensureCharacterIndex();
    send(Sci::SCI_SETMODEVENTMASK, NoticesForReaders);
}

void TLEdit::ensureCharacterIndex() const
{
    // The engine counts allocations of the index, so it is tested first to hold just one. It is
    // kept up to date by the engine from then on.
    if ((send(Sci::SCI_GETLINECHARACTERINDEX) & Sci::SC_LINECHARACTERINDEX_UTF16) == 0)
        send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
}

int TLEdit::offsetOf(long position) const
{
    ensureCharacterIndex();
    const auto line = static_cast<unsigned long>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    const long lineStart = send(Sci::SCI_POSITIONFROMLINE, line);
    return static_cast<int>(send(Sci::SCI_INDEXPOSITIONFROMLINE, line, Sci::SC_LINECHARACTERINDEX_UTF16)
                            + send(Sci::SCI_COUNTCODEUNITS, static_cast<unsigned long>(lineStart), position));
}

long TLEdit::positionOf(int offset) const
{
    const long length = send(Sci::SCI_GETLENGTH);
    if (offset <= 0)
        return 0;
    ensureCharacterIndex();
    const auto line = static_cast<unsigned long>(
        send(Sci::SCI_LINEFROMINDEXPOSITION, static_cast<unsigned long>(offset), Sci::SC_LINECHARACTERINDEX_UTF16));
    const long lineStart = send(Sci::SCI_POSITIONFROMLINE, line);
    const long lineOffset = send(Sci::SCI_INDEXPOSITIONFROMLINE, line, Sci::SC_LINECHARACTERINDEX_UTF16);
    const long position = send(Sci::SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(lineStart),
                               offset - lineOffset);
    // The engine answers 0 for a place beyond the end.
    return position == 0 && offset > lineOffset ? length : position;
}

void TLEdit::textModified(int position, int type, int length)
{
    if (!accessible_ || !QAccessible::isActive())
        return;
    // An earlier insertion is told before the text changes again; afterwards its stored position
    // could point at other bytes.
    flushInsertion();
    if (type & Sci::SC_MOD_BEFOREDELETE) {
        // Told before it goes, while the text and the offsets still hold it.
        const long from = position;
        QAccessibleTextRemoveEvent event(engine_, offsetOf(from), textOfRange(from, from + length));
        QAccessible::updateAccessibility(&event);
    } else if (type & Sci::SC_MOD_BEFOREINSERT) {
        // Told once it is in the text: at the next notice or the next change.
        pendingInsertion_ = {position, length, offsetOf(position)};
    }
}

// A negative length means that nothing waits. The offset was worked out before the insertion and
// still holds, because the text in front of it has not changed since.
void TLEdit::flushInsertion()
{
    if (pendingInsertion_.length < 0)
        return;
    // Cleared before the event goes out, so a reader that calls back in response cannot have the
    // same insertion told twice.
    const Insertion insertion = std::exchange(pendingInsertion_, Insertion{});
    if (!QAccessible::isActive())
        return;
    QAccessibleTextInsertEvent event(engine_, insertion.offset,
                                     textOfRange(insertion.position, insertion.position + insertion.length));
    QAccessible::updateAccessibility(&event);
}

// An empty or reversed range gives an empty string. Bytes that are not UTF-8 come out as
// replacement characters.
QString TLEdit::textOfRange(long from, long to) const
{
    if (to <= from)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(
        send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    return QString::fromUtf8(QByteArrayView(bytes, to - from));
}

void TLEdit::announceCaret()
{
    if (!accessible_ || !QAccessible::isActive())
        return;
    const long caret = send(Sci::SCI_GETCURRENTPOS);
    const long anchor = send(Sci::SCI_GETANCHOR);
    if (caret == announcedCaret_ && anchor == announcedAnchor_)
        return;
    // Stored before the event is sent, so that a call made in answer to it finds nothing new to
    // tell.
    announcedCaret_ = caret;
    announcedAnchor_ = anchor;
    const int caretOffset = offsetOf(caret);
    if (anchor == caret) {
        QAccessibleTextCursorEvent event(engine_, caretOffset);
        QAccessible::updateAccessibility(&event);
        return;
    }
    const int anchorOffset = offsetOf(anchor);
    // The range is given in ascending order, so the caret, which may be at either end, is set
    // separately.
    QAccessibleTextSelectionEvent event(engine_, std::min(caretOffset, anchorOffset), std::max(caretOffset, anchorOffset));
    event.setCursorPosition(caretOffset);
    QAccessible::updateAccessibility(&event);
}

// The items whose state can vary are kept in members, because contextMenu() sets them on every
// call; the others are usable at any time. Commands sent straight to the engine call changed()
// themselves.
void TLEdit::buildContextMenu()
{
    menu_ = new QMenu(this);
    auto add = [this](const QString& caption, auto action) {
        QAction* item = menu_->addAction(caption);
        connect(item, &QAction::triggered, this, [action] { platform::guarded(action); });
        return item;
    };
    // An editing command of the engine; the text may change without moving the caret.
    auto command = [this](unsigned int message) {
        return [this, message] {
            send(message);
            changed();
        };
    };
    undo_ = add(QStringLiteral("&Undo"), command(Sci::SCI_UNDO));
    redo_ = add(QStringLiteral("&Redo"), command(Sci::SCI_REDO));
    menu_->addSeparator();
    cut_ = add(QStringLiteral("Cu&t"), [this] { CutToClipboard(); });
    copy_ = add(QStringLiteral("&Copy"), [this] { CopyToClipboard(); });
    paste_ = add(QStringLiteral("&Paste"), [this] { PasteFromClipboard(); });
    delete_ = add(QStringLiteral("&Delete"), command(Sci::SCI_CLEAR));
    menu_->addSeparator();
    selectAll_ = add(QStringLiteral("Select &All"), [this] { selectAll(); });
    menu_->addSeparator();
    add(QStringLiteral("&Find..."), [this] { ShowFindDialog(); });
    add(QStringLiteral("R&eplace..."), [this] { ShowReplaceDialog(); });
    add(QStringLiteral("&Go to Line..."), [this] { ShowGotoLineDialog(); });
    menu_->addSeparator();
    add(QStringLiteral("Toggle &Bookmark"), [this] { toggleBookmark(); });
    gotoBookmark_ = add(QStringLiteral("G&o to Bookmark"), [this] { gotoBookmark(); });
}

// Builds the menu on the first call and works out the states anew on every call, since nothing
// updates them while the menu is closed.
QMenu* TLEdit::contextMenu()
{
    if (!menu_)
        buildContextMenu();
    const bool selection = send(Sci::SCI_GETSELECTIONEMPTY) == 0;
    undo_->setEnabled(send(Sci::SCI_CANUNDO) != 0);
    redo_->setEnabled(send(Sci::SCI_CANREDO) != 0);
    cut_->setEnabled(selection);
    copy_->setEnabled(selection);
    paste_->setEnabled(send(Sci::SCI_CANPASTE) != 0);
    delete_->setEnabled(selection);
    selectAll_->setEnabled(send(Sci::SCI_GETLENGTH) > 0);
    gotoBookmark_->setEnabled(bookmarkLine() > 0);
    return menu_;
}

void TLEdit::popupContextMenu(const QPoint& globalPos)
{
    // popup returns at once, so the event handlers that call this do not wait for a choice; the
    // chosen item runs later from its triggered signal.
    contextMenu()->popup(globalPos);
}
