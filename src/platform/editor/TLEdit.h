#pragma once
#include "platform/core/NotifyEvent.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

class QAction;
class QMenu;

namespace platform {
class ReplacementFile;
class SearchDialog;
class GotoLineDialog;
} // namespace platform

// Where the selection stands: Start is its anchor, End the caret. Columns count from 0 (a tab
// reaches the next tab stop), lines from 1.
struct TLEditCaret {
    int StartPos = 0;
    int EndPos = 0;
    int StartLine = 1;
    int EndLine = 1;
};

// What to look for and how.
struct TLEditSearch {
    QString text;
    bool matchCase = false;
    bool wholeWord = false;
    bool forward = true;
    bool wrap = true;
};

// The multi-line text editor control: the one wrapper over the editing engine. A text is written
// back byte for byte as read. UTF-8 is edited as UTF-8, also with a few invalid bytes, which are
// shown as markers and kept; UTF-16 with a byte order mark as UTF-16 of its byte order; anything
// else as 8-bit characters of the Windows-1252 set. New line ends follow the first one of the
// file.
class TLEdit : public QWidget {
    Q_OBJECT
public:
    explicit TLEdit(QWidget* parent = nullptr);
    ~TLEdit() override;

    enum class Encoding { Utf8, EightBit, Utf16LE, Utf16BE };
    // How the file the text was read from or saved to stands now against what the text holds.
    enum class DiskState { Same, Changed, Missing };

    // Files larger than this are refused with a message.
    static constexpr qint64 MaxFileSize = (qint64{1} << 31) - 1;
    // Files are read in pieces of this size.
    static constexpr qsizetype ReadChunk = qsizetype{4} << 20;
    // The engine lays out a whole line at each change or first paint of it, which takes seconds
    // for a line of some megabytes. Lines longer than this many bytes are shown cut into lines
    // of about this length (at the start of a character), the cuts made by carriage returns,
    // which a text without any of its own then holds only there: they are left out again when
    // it is saved. A text holding carriage returns of its own is shown as it is.
    static constexpr qsizetype LongLine = 10000;

    // Replaces the text with the file's contents; 0 on success. A failure is told in the error
    // box and leaves the text as it was. An empty path loads nothing.
    int LoadFile(const QString& path);
    // Writes the whole text to the file; 0 on success. A failure is told in the error box and
    // leaves the earlier file as it was.
    int SaveFile(const QString& path);
    // SaveFile that raises its failure as a platform::Error instead of telling it. A character
    // the text's encoding cannot hold is told, with the offer to save the text as UTF-8.
    void saveToFile(const QString& path);

    // The file the text was last read from or written to; empty for a new text.
    QString diskPath() const;
    DiskState diskState() const;
    // True once for each state of diskPath() on disk that differs from what the text holds.
    bool takeDiskNotice();
    // True when the text changed since it was last loaded, saved or cleared.
    bool IsModified() const;
    int LineCount() const;
    // Refreshes the caret record and gives it.
    const TLEditCaret& ReadCaret();
    const TLEditCaret& Caret() const { return caret_; }
    // Empties the text for a new file.
    void ClearText();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    // The control's own dialogs; they stay open beside the text (non-modal).
    void ShowFindDialog();
    void ShowReplaceDialog();
    void ShowGotoLineDialog();

    bool Visible() const { return !isHidden(); }
    // Gives the text the focus; refused with an error while the control is hidden or disabled.
    void SetFocus();
    QString Hint() const;
    void setHint(const QString& value);

    // Raised on every change of the text and every move of the caret or the selection.
    TNotifyEvent OnChange;
    TNotifyEvent OnDblClick;
    // Raised after each piece of a file that LoadFile reads in more than one; ReadSize is 0
    // for a file that tells no size. Meanwhile the application repaints and runs its timers,
    // but takes no input until the file is in.
    TNotifyEvent OnReadProgress;
    qint64 BytesRead() const { return bytesRead_; }
    qint64 ReadSize() const { return readSize_; }
    // True while LoadFile reads: what would load another text (or this one again) waits.
    bool isReading() const { return reading_; }

    // What the dialogs and the context menu carry out.
    // Selects the next match; false when there is none.
    bool findNext(const TLEditSearch& search);
    // Replaces the selection when it is a match; true when it did.
    bool replaceSelection(const TLEditSearch& search, const QString& replacement);
    // Replaces every match in the text as one undoable step; gives the count.
    int replaceAll(const TLEditSearch& search, const QString& replacement);
    // True when the text's encoding holds every character of text, or the user agreed to
    // convert the text to UTF-8; the refusal is told. The replace commands ask it first.
    bool mayInsert(const QString& text);
    // Puts the caret at the start of a line (from 1); false, and nothing moves, when out of range.
    bool gotoLine(int line);
    // One bookmark: set on the caret's line, or removed when it is there already.
    void toggleBookmark();
    // Moves to the bookmark; false when there is none.
    bool gotoBookmark();
    // Line of the bookmark (from 1), 0 when none is set.
    int bookmarkLine() const;
    void selectAll();
    // True when the selection holds more than blanks and line ends.
    bool hasSelectedText() const;

    // The text as the engine holds it: UTF-8, with the invalid bytes of a UTF-8 file kept.
    QByteArray bytes() const;
    // The text as characters.
    QString text() const;
    Encoding encoding() const { return encoding_; }
    // Whether the file began with a byte order mark (UTF-16 always does).
    bool hasByteOrderMark() const { return bom_; }
    // True when the text's long lines are shown cut (see LongLine); bytes() and text() then
    // hold the cuts, and line numbers count the lines shown.
    bool longLinesCut() const { return cutLines_; }

    // The context menu, its items enabled for the current state.
    QMenu* contextMenu();
    platform::SearchDialog* findDialog() const { return findDialog_; }
    platform::SearchDialog* replaceDialog() const { return replaceDialog_; }
    platform::GotoLineDialog* gotoLineDialog() const { return gotoDialog_; }
    // The widget that takes the keyboard and the mouse.
    QWidget* editorWidget() const;

protected:
    // Hidden with the text, its dialogs go too.
    void hideEvent(QHideEvent* event) override;
    // A new palette recolours the text.
    void changeEvent(QEvent* event) override;

private:
    // One letter from SetFocus, which refuses a hidden or disabled control; this one would not.
    using QWidget::setFocus;

    class Engine;
    class DocumentRef;
    class LineCutter;
    class ReadRollback;
    class TextReader;
    class TextAccessible;
    class BridgeWatch;
    struct Quiet;
    struct DiskFile;
    friend class Engine;
    friend class TextAccessible;

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    long sendText(unsigned int message, QByteArrayView text) const;
    void applySettings();
    void applyColours();
    void installDocument(qint64 capacity);
    void readInto(const QString& path);
    // Moves the text read as raw bytes into a document of its own encoding.
    void decodeDocument(bool utf16Mark, bool utf8Mark);
    // Appends a piece of the text, cut where cutter says (none when null).
    void appendPiece(QByteArrayView piece, LineCutter* cutter);
    // Long lines are cut when cut is true and the text allows it.
    void convertDocument(Encoding from, bool cut);
    void writeEncoded(platform::ReplacementFile& file, const char* text, qsizetype length) const;
    QByteArrayView view() const;
    void selectRange(long anchor, long caret);
    QString selectedLine() const;
    // What OnChange reports: caret, anchor, length and line count.
    struct Shape {
        long caret = -1;
        long anchor = -1;
        long length = -1;
        long lines = -1;
        bool operator==(const Shape&) const = default;
    };
    Shape shape() const;
    void contentChanged();
    void stateMaybeChanged();
    void changed();
    void popupContextMenu(const QPoint& globalPos);
    void buildContextMenu();

    // Assistive technology reads the text in characters (UTF-16 code units of the decoded
    // text); the engine counts bytes. Both conversions go through a per-line index that the
    // engine keeps up to date, made once the accessibility bridge is on or a client asks.
    void startAccessibility();
    void ensureCharacterIndex() const;
    int offsetOf(long position) const;
    long positionOf(int offset) const;
    // One small event per insertion or deletion, and one when the caret or selection moved.
    void textModified(int position, int type, int length);
    void flushInsertion();
    void announceCaret();
    QString textOfRange(long from, long to) const;

    Engine* engine_ = nullptr;
    TLEditCaret caret_;
    Encoding encoding_ = Encoding::Utf8;
    bool bom_ = false;
    bool cutLines_ = false;
    std::unique_ptr<DiskFile> disk_;
    qint64 bytesRead_ = 0;
    qint64 readSize_ = 0;
    bool reading_ = false;
    int quiet_ = 0;            // while positive, OnChange waits for the end of a bulk change
    Shape reported_;           // when OnChange was last raised
    bool accessible_ = false;  // the bridge is on or a client asked: edits are told to it
    std::unique_ptr<BridgeWatch> bridgeWatch_;
    long announcedCaret_ = -1; // caret and anchor last told to it
    long announcedAnchor_ = -1;
    struct Insertion {
        long position = -1;
        long length = -1;
        int offset = -1;
    };
    Insertion pendingInsertion_;  // made, not yet told
    QMenu* menu_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* cut_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* gotoBookmark_ = nullptr;
    platform::SearchDialog* findDialog_ = nullptr;
    platform::SearchDialog* replaceDialog_ = nullptr;
    platform::GotoLineDialog* gotoDialog_ = nullptr;
};
