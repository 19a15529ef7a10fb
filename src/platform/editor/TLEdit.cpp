#include "platform/editor/TLEdit.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/Error.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Hints.h"
#include "platform/editor/LEditDialogs.h"
#include "platform/os/FileIO.h"
#include "platform/os/TextFile.h"

#include <Qsci/qsciscintillabase.h>

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string_view>

using Sci = QsciScintillaBase;

namespace {

constexpr int BookmarkMarker = 1;
constexpr int BookmarkMargin = 1;
constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF", 3);

// The line end a text uses first, learned from its pieces in order.
class LineEndDetector {
public:
    void add(QByteArrayView piece)
    {
        if (mode_ >= 0 || piece.isEmpty())
            return;
        if (pendingCR_) {
            mode_ = piece[0] == '\n' ? Sci::SC_EOL_CRLF : Sci::SC_EOL_CR;
            return;
        }
        const qsizetype lf = piece.indexOf('\n');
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

} // namespace

// The editing engine; tells its owner of input that may have changed the text or moved the
// caret.
class TLEdit::Engine final : public QsciScintillaBase {
public:
    explicit Engine(TLEdit* owner) : QsciScintillaBase(owner), owner_(owner) {}

    // The library's own accessibility object counts the characters from the start of the text
    // to the caret on every update, which makes each keystroke near the end of a large text
    // take as long as reading it. The engine is described as a plain editable text instead.
    static QAccessibleInterface* accessible(const QString&, QObject* object)
    {
        if (auto* engine = dynamic_cast<Engine*>(object))
            return new QAccessibleWidget(engine, QAccessible::EditableText);
        return nullptr;
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        owner_->popupContextMenu(event->globalPos());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        QsciScintillaBase::keyPressEvent(event);
        owner_->stateMaybeChanged();
    }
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
    TLEdit* owner_;
};

// Holds one reference to an engine document for its lifetime.
class TLEdit::DocumentRef {
public:
    DocumentRef(const Engine& engine, void* document) : engine_(engine), document_(document)
    {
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
    explicit Quiet(TLEdit& edit) : edit_(edit) { ++edit_.quiet_; }
    ~Quiet() { --edit_.quiet_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    TLEdit& edit_;
};

TLEdit::TLEdit(QWidget* parent) : QWidget(parent), engine_(new Engine(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(engine_);
    setFocusProxy(engine_);
    engine_->setFocusPolicy(Qt::ClickFocus);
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
    connect(engine_, &Sci::SCN_DOUBLECLICK, this,
            [this](int, int, int) { fire(OnDblClick, this); });

    applySettings();
    installDocument(0);
    send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
}

TLEdit::~TLEdit() = default;

long TLEdit::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return engine_->SendScintilla(message, wParam, lParam);
}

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
    send(Sci::SCI_STYLESETSIZEFRACTIONAL, Sci::STYLE_DEFAULT,
         std::lround(points * double{Sci::SC_FONT_SIZE_MULTIPLIER}));
    send(Sci::SCI_STYLESETFORE, Sci::STYLE_DEFAULT, 0x000000);
    send(Sci::SCI_STYLESETBACK, Sci::STYLE_DEFAULT, 0xFFFFFF);
    send(Sci::SCI_STYLECLEARALL);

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

// A new empty document without style bytes (no lexer colours the text), room for capacity
// bytes. Tab stops and line ends belong to the document.
void TLEdit::installDocument(qint64 capacity)
{
    void* document = reinterpret_cast<void*>(static_cast<intptr_t>(
        send(Sci::SCI_CREATEDOCUMENT, static_cast<unsigned long>(capacity),
             Sci::SC_DOCUMENTOPTION_STYLES_NONE)));
    if (!document)
        throw platform::Error(QStringLiteral("Not enough memory for the text"));
    engine_->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, document);
    engine_->SendScintilla(Sci::SCI_RELEASEDOCUMENT, 0UL, document);
    send(Sci::SCI_SETTABWIDTH, 8);
    send(Sci::SCI_SETEOLMODE, Sci::SC_EOL_LF);
    bom_ = false;
}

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
    changed();
    return 0;
}

void TLEdit::readInto(const QString& path)
{
    platform::InputFile file(path);
    if (file.size() > MaxFileSize)
        throw platform::Error(tooLarge(path, file.size()));
    // A system file tells no size; one larger than the limit (/proc/self/pagemap) is refused
    // before any of it is read.
    if (file.size() == 0 && file.extendsPast(MaxFileSize))
        throw platform::Error(tooLarge(path));

    platform::BusyCursor busy;
    Quiet quiet(*this);
    const bool hadBom = bom_;
    const long anchor = send(Sci::SCI_GETANCHOR);
    const long caret = send(Sci::SCI_GETCURRENTPOS);
    const long firstLine = send(Sci::SCI_GETFIRSTVISIBLELINE);
    const DocumentRef previous(*engine_, engine_->SendScintillaPtrResult(Sci::SCI_GETDOCPOINTER));
    try {
        // Room for the file and some typing: a full buffer is copied whole to grow.
        installDocument(file.size() + file.size() / 64 + 65536);
        send(Sci::SCI_SETUNDOCOLLECTION, 0);
        // Sized for the file; a file that tells no size (a system file) is read in large pieces.
        const qint64 bufferSize = std::clamp<qint64>(file.size() + 1, 64 * 1024, ReadChunk);
        QByteArray buffer(bufferSize, Qt::Uninitialized);
        platform::Utf8Check utf8;
        LineEndDetector lineEnd;
        qint64 total = 0;
        bool bom = false;
        bytesRead_ = 0;
        readSize_ = file.size();
        for (bool first = true, more = false;; first = false) {
            if (more) {
                // The window repaints and its clock goes on; input waits for the file.
                bytesRead_ = total;
                fire(OnReadProgress, this);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
            const qsizetype got = file.read(buffer.data(), buffer.size());
            if (got == 0)
                break;
            more = got == buffer.size();   // a full buffer: the file may go on
            total += got;
            if (total > MaxFileSize)
                throw platform::Error(tooLarge(path, total));
            QByteArrayView piece(buffer.constData(), got);
            utf8.add(piece);
            if (first && piece.startsWith(Utf8Bom)) {
                bom = true;
                piece = piece.sliced(Utf8Bom.size());
            }
            lineEnd.add(piece);
            sendText(Sci::SCI_APPENDTEXT, piece);
            if (send(Sci::SCI_GETSTATUS) == Sci::SC_STATUS_BADALLOC)
                throw std::bad_alloc();
        }
        if (!utf8.valid() && bom)
            engine_->SendScintilla(Sci::SCI_INSERTTEXT, uintptr_t{0}, "\xEF\xBB\xBF");
        send(Sci::SCI_SETCODEPAGE, utf8.valid() ? Sci::SC_CP_UTF8 : 0);
        send(Sci::SCI_SETEOLMODE, static_cast<unsigned long>(lineEnd.mode()));
        send(Sci::SCI_SETUNDOCOLLECTION, 1);
        send(Sci::SCI_EMPTYUNDOBUFFER);
        send(Sci::SCI_SETSAVEPOINT);
        send(Sci::SCI_GOTOPOS, 0);
        bom_ = bom && utf8.valid();
    } catch (...) {
        send(Sci::SCI_SETSTATUS, Sci::SC_STATUS_OK);
        engine_->SendScintilla(Sci::SCI_SETDOCPOINTER, 0UL, previous.get());
        bom_ = hadBom;
        send(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(firstLine));
        send(Sci::SCI_SETSEL, static_cast<unsigned long>(anchor), caret);
        throw;
    }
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
    platform::BusyCursor busy;
    const auto* text = reinterpret_cast<const char*>(send(Sci::SCI_GETCHARACTERPOINTER));
    platform::ReplacementFile file(platform::filePath(path), platform::ReplacementFile::Sync::BeforeRename);
    if (bom_)
        file.write(std::span<const char>(Utf8Bom.data(), static_cast<std::size_t>(Utf8Bom.size())));
    file.write(std::span<const char>(text, static_cast<std::size_t>(send(Sci::SCI_GETLENGTH))));
    file.commit();
    send(Sci::SCI_SETSAVEPOINT);
}

bool TLEdit::IsModified() const
{
    return send(Sci::SCI_GETMODIFY) != 0;
}

int TLEdit::LineCount() const
{
    return static_cast<int>(send(Sci::SCI_GETLINECOUNT));
}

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
        if (w != this && w->isWindow())
            break;
        if (w->isHidden() || !w->isEnabled())
            throw platform::Error(QStringLiteral("Cannot focus a disabled or invisible window"));
    }
    engine_->setFocus(Qt::OtherFocusReason);
}

void TLEdit::hideEvent(QHideEvent* event)
{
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

QByteArray TLEdit::encode(const QString& text) const
{
    if (isUtf8())
        return text.toUtf8();
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return {};   // cannot occur in an 8-bit text
    }
    return text.toLatin1();
}

int TLEdit::searchFlags(const TLEditSearch& search) const
{
    return (search.matchCase ? Sci::SCFIND_MATCHCASE : 0)
        | (search.wholeWord ? Sci::SCFIND_WHOLEWORD : 0);
}

std::pair<long, long> TLEdit::searchRange(const QByteArray& needle, int flags, long from,
                                          long to) const
{
    send(Sci::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(flags));
    send(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), to);
    if (sendText(Sci::SCI_SEARCHINTARGET, needle) < 0)
        return {-1, -1};
    return {send(Sci::SCI_GETTARGETSTART), send(Sci::SCI_GETTARGETEND)};
}

void TLEdit::selectRange(long anchor, long caret)
{
    send(Sci::SCI_SETSEL, static_cast<unsigned long>(anchor), caret);
    stateMaybeChanged();
}

bool TLEdit::findNext(const TLEditSearch& search)
{
    const QByteArray needle = encode(search.text);
    if (needle.isEmpty())
        return false;
    const int flags = searchFlags(search);
    const long length = send(Sci::SCI_GETLENGTH);
    const long start = send(Sci::SCI_GETSELECTIONSTART);
    const long end = send(Sci::SCI_GETSELECTIONEND);
    auto found = search.forward ? searchRange(needle, flags, end, length)
                                : searchRange(needle, flags, start, 0);
    if (found.first < 0 && search.wrap)
        found = search.forward ? searchRange(needle, flags, 0, length)
                               : searchRange(needle, flags, length, 0);
    if (found.first < 0)
        return false;
    selectRange(found.first, found.second);
    return true;
}

bool TLEdit::replaceSelection(const TLEditSearch& search, const QString& replacement)
{
    const QByteArray needle = encode(search.text);
    const long start = send(Sci::SCI_GETSELECTIONSTART);
    const long end = send(Sci::SCI_GETSELECTIONEND);
    if (needle.isEmpty() || start == end)
        return false;
    if (searchRange(needle, searchFlags(search), start, end) != std::pair{start, end})
        return false;
    const QByteArray with = isUtf8() ? replacement.toUtf8() : replacement.toLatin1();
    send(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(start), end);
    sendText(Sci::SCI_REPLACETARGET, with);
    const long after = search.forward ? start + with.size() : start;
    send(Sci::SCI_SETSEL, static_cast<unsigned long>(after), after);
    changed();
    return true;
}

int TLEdit::replaceAll(const TLEditSearch& search, const QString& replacement)
{
    const QByteArray needle = encode(search.text);
    if (needle.isEmpty())
        return 0;
    const QByteArray with = isUtf8() ? replacement.toUtf8() : replacement.toLatin1();
    const int flags = searchFlags(search);
    int count = 0;
    {
        Quiet quiet(*this);
        send(Sci::SCI_BEGINUNDOACTION);
        for (long from = 0;;) {
            const auto found = searchRange(needle, flags, from, send(Sci::SCI_GETLENGTH));
            if (found.first < 0)
                break;
            sendText(Sci::SCI_REPLACETARGET, with);
            from = found.first + with.size();
            ++count;
        }
        send(Sci::SCI_ENDUNDOACTION);
    }
    if (count > 0)
        changed();
    return count;
}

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
    return static_cast<int>(send(Sci::SCI_MARKERNEXT, 0, 1L << BookmarkMarker)) + 1;
}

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
    const QByteArray raw = bytes();
    return isUtf8() ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

bool TLEdit::isUtf8() const
{
    return send(Sci::SCI_GETCODEPAGE) == Sci::SC_CP_UTF8;
}

QString TLEdit::selectedLine() const
{
    constexpr long longest = 1000;
    const long start = send(Sci::SCI_GETSELECTIONSTART);
    const long length = send(Sci::SCI_GETSELECTIONEND) - start;
    if (length <= 0 || length > longest)
        return {};
    const auto* text = reinterpret_cast<const char*>(
        send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), length));
    const QByteArray raw(text, length);
    if (raw.contains('\n') || raw.contains('\r'))
        return {};
    return isUtf8() ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

TLEdit::Shape TLEdit::shape() const
{
    return {send(Sci::SCI_GETCURRENTPOS), send(Sci::SCI_GETANCHOR), send(Sci::SCI_GETLENGTH),
            send(Sci::SCI_GETLINECOUNT)};
}

void TLEdit::contentChanged()
{
    if (quiet_ == 0)
        changed();
}

void TLEdit::stateMaybeChanged()
{
    if (quiet_ == 0 && shape() != reported_)
        changed();
}

void TLEdit::changed()
{
    reported_ = shape();
    fire(OnChange, this);
}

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
    contextMenu()->popup(globalPos);
}
