/*
 * Drives the text editing control through real key, mouse and context menu events and through its
 * own methods, and compares the result with bytes on disk. A test usually writes a file, loads it
 * into the control, edits it by events sent to the inner editor widget, and then checks the text,
 * the caret record, the saved bytes or the boxes told. Message boxes are answered from a script,
 * so an answer has to be queued before the act that asks. Many tests run a table of cases on one
 * control, and some of those tables rely on the state the case before left. Failures are brought
 * about with real system means such as FIFOs, sparse files, process limits and mounts.
 */
#include "platform/core/Error.h"
#include "platform/core/FileNames.h"
#include "platform/editor/LEditDialogs.h"
#include "platform/editor/TLEdit.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrint.h"
#include "support/ScriptedDialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

#include <functional>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using platform::MsgButtons;
using platform::MsgResult;

// The address sanitizer reserves its shadow memory in the address space and ends the process
// when an allocation fails, so a limit on the address space cannot be tested under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// __has_feature stands in an #if of its own, inside the check that it exists, because a
// preprocessor without it could not parse the call even behind a false defined().
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A file that cannot be opened gives a marker text and not an empty array, so a comparison can
// tell a file that is missing from one that is there and empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Opening for writing alone empties a file that exists, which keeps its identity on disk. The file
// is closed on return, so the bytes are there for the next reader. A failed ASSERT leaves this
// helper alone; the calling test runs on with the failure recorded.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sends press and release straight to the widget. sendEvent returns after the event was handled,
// so the outcome can be checked on the next line, and the widget need not have the keyboard focus.
// The key and the text are separate: an arrow key has no text, a typed letter needs it.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &up);
}

// Qt's key codes for plain letters are those of the capitals, hence toUpper for the key while the
// text keeps the letter as given. A line end goes as the Return key, so the control chooses which
// bytes it inserts. The loop steps by UTF-16 unit, so a character made of a surrogate pair would
// arrive as two key presses.
void type(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            press(target, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else
            press(target, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

// Each test gets a new control, shown in a window, with no file loaded and an empty directory of
// its own. The window owns the control and deletes it, so edit is a plain pointer. The window is
// declared after the boxes and the directory and so is destroyed before them.
class TLEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.resize(600, 400);
        edit = new TLEdit(&window);
        edit->resize(600, 400);
        window.show();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Loads bytes through a file of the given name.
    void load(const QByteArray& bytes, const QString& name = QStringLiteral("text.txt"))
    {
        // The file stays in the directory after the load, which tests counting the directory's
        // entries have to allow for. Loading again under the same name writes over it.
        writeAll(path(name), bytes);
        ASSERT_EQ(edit->LoadFile(path(name)), 0);
    }

    // The inner widget that handles keys; events sent to the control itself would go to its outer
    // frame instead.
    QWidget* keys() const { return edit->editorWidget(); }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    QWidget window;
    TLEdit* edit = nullptr;
};

// ---- files ----

using Encoding = TLEdit::Encoding;

// The name goes into the failure trace, and encoding is what the loader must decide on for these
// bytes.
struct RoundTrip {
    const char* name;
    QByteArray bytes;
    Encoding encoding;
};

// The encoding is chosen from the bytes, and whatever is chosen, saving must give the same bytes.
// One stray byte does not settle it: among valid multi-byte characters, or after a byte order
// mark, the text stays UTF-8, while a stray byte with no valid multi-byte character beside it
// makes it 8-bit. A UTF-16 mark counts only if what follows is valid UTF-16, so an odd length or a
// lone surrogate also falls back to 8-bit.
TEST_F(TLEditTest, TextLoadedAndSavedUnchangedComesBackByteForByte)
{
    // Exactly one read piece of short lines, ending in a line end.
    QByteArray big;
    // Lines of 64 bytes fill the piece exactly, provided ReadChunk is a multiple of 64, which the
    // assertion below checks. Taking off the last byte and adding the euro sign's E2 82 AC then
    // puts E2 at the end of the first piece and 82 AC at the start of the second.
    while (big.size() < TLEdit::ReadChunk)
        big += QByteArray(63, 'x') + '\n';
    ASSERT_EQ(big.size(), TLEdit::ReadChunk);
    // Literals are split after some escapes, as in "\xBF" "abc", because a hex escape takes in the
    // hex digits that follow it and would swallow the letters a, b and c. Texts with zero bytes
    // give their length, since a plain literal would end at the first zero: the binary case is 5
    // and 5 bytes, so 10.
    const RoundTrip cases[] = {
        {"empty", "", Encoding::Utf8},
        {"ascii LF", "one\ntwo\n", Encoding::Utf8},
        {"UTF-8", "h\xC3\xA9llo \xE2\x82\xAC w\xC3\xB6rld\n", Encoding::Utf8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" "abc\r\n\xC3\xA9\r\n", Encoding::Utf8},
        {"UTF-8 with an invalid byte", "d\xC3\xA9j\xC3\xA0 \xFF caf\xC3\xA9\n", Encoding::Utf8},
        {"BOM then invalid byte", "\xEF\xBB\xBF" "ok\xFF\n", Encoding::Utf8},
        {"Latin-1", "caf\xE9 na\xEFve\n", Encoding::EightBit},
        {"CP1252", "\x93quoted\x94 \x80 5\r\n", Encoding::EightBit},
        {"CP1252 unassigned bytes", "\x81\x8D\x8F\x90\x9D\n", Encoding::EightBit},
        {"every byte", [] {
             // Built by a loop run in place: 256 bytes from 00 to FF, zero and both line end bytes
             // included.
             QByteArray all;
             for (int b = 0; b < 256; ++b)
                 all += static_cast<char>(b);
             return all;
         }(), Encoding::EightBit},
        {"binary with NULs", QByteArray("\x00\x01\x02\xFF\x00" "abc\n\x00", 10), Encoding::EightBit},
        {"UTF-16LE", QByteArray("\xFF\xFE" "a\0\xE9\0\r\0\n\0\xAC\x20", 12), Encoding::Utf16LE},
        {"UTF-16BE with a pair", QByteArray("\xFE\xFF" "\0a\xD8\x3D\xDE\x00\0\n", 10), Encoding::Utf16BE},
        {"UTF-16LE starting with a second mark", QByteArray("\xFF\xFE\xFF\xFE" "a\0", 6), Encoding::Utf16LE},
        {"UTF-16 mark, odd length", QByteArray("\xFF\xFE" "a\0b", 5), Encoding::EightBit},
        {"UTF-16 mark, lone surrogate", QByteArray("\xFF\xFE" "\x00\xD8" "a\0", 6), Encoding::EightBit},
        {"CRLF", "a\r\nb\r\n", Encoding::Utf8},
        {"CR", "a\rb\r", Encoding::Utf8},
        {"mixed line ends", "a\r\nb\nc\rd\n\r", Encoding::Utf8},
        {"no final line end", "first\nlast", Encoding::Utf8},
        {"overlong encoding", "\xC0\xAF", Encoding::EightBit},
        {"encoded surrogate", "\xED\xA0\x80", Encoding::EightBit},
        {"truncated character at the end", "abc\xE2\x82", Encoding::EightBit},
        {"character across a read boundary", big.left(big.size() - 1) + "\xE2\x82\xAC" "end", Encoding::Utf8},
        {"invalid byte after a read boundary", big + "\xA9", Encoding::EightBit},
        {"damaged UTF-8 after a read boundary", big + "\xC3\xA9t\xC3\xA9 \xFF \xC3\xA0", Encoding::Utf8},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes, QStringLiteral("in.txt"));
        EXPECT_EQ(edit->encoding(), c.encoding);
        EXPECT_FALSE(edit->IsModified());
        // Saved once under another name and once over the file it was loaded from, because writing
        // a new file and writing an existing one are different tasks for the save.
        ASSERT_EQ(edit->SaveFile(path(QStringLiteral("out.txt"))), 0);
        EXPECT_TRUE(readAll(path(QStringLiteral("out.txt"))) == c.bytes);
        ASSERT_EQ(edit->SaveFile(path(QStringLiteral("in.txt"))), 0);
        EXPECT_TRUE(readAll(path(QStringLiteral("in.txt"))) == c.bytes);
    }
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();

    // Read again as characters once a later piece proves it no UTF-8.
    load(big + "caf\xE9", QStringLiteral("in.txt"));
    EXPECT_TRUE(edit->text().endsWith(QStringLiteral("x\ncaf\u00E9")));
    // The long part is plain ASCII and gives a character for each byte, and c, a, f and the byte
    // E9 add four. A count that differs would mean that part of the first piece was kept twice or
    // lost when the text was read again.
    EXPECT_EQ(edit->text().size(), big.size() + 4);
}

// The first line end in the file decides what Return inserts, even if later ones differ:
// "a\nb\r\n" gets LF. A text without a line end gets LF as well.
TEST_F(TLEditTest, NewLineEndsFollowTheFilesFirstLineEnd)
{
    // In the last case ReadChunk - 1 letters put the CR on the last byte of the first piece and
    // its LF on the first byte of the second. Judged piece by piece this would look like a lone
    // CR, but CR LF is expected.
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray typedLineEnd;
    } const cases[] = {
        {"LF", "a\nb\r\n", "\n"},
        {"CRLF", "a\r\nb\n", "\r\n"},
        {"CR", "a\rb\n", "\r"},
        {"none", "a", "\n"},
        {"CR ending a read piece", QByteArray(TLEdit::ReadChunk - 1, 'x') + "\r\n", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes);
        // Return is pressed at the very end of the text, so the expected bytes are the loaded ones
        // with just the line end added.
        press(keys(), Qt::Key_End, Qt::ControlModifier);
        press(keys(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // On failure just the last eight bytes are printed, because one case is a whole read piece
        // long.
        EXPECT_TRUE(edit->bytes() == c.bytes + c.typedLineEnd) << edit->bytes().right(8).toHex().toStdString();
        EXPECT_TRUE(edit->IsModified());
    }
}

// Typed characters must be stored in the file's own encoding, and the caret column must count
// characters whatever their length in bytes. In the Windows-1252 case the line shows six
// characters, the dash and the euro sign are typed as 97 and 80, and the column becomes 8.
TEST_F(TLEditTest, EditsEachEncodingAsCharactersAndSavesItInThatEncoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;        // the text as characters
        QString typed;        // at the end of the first line
        QByteArray saved;
        int column;           // of the caret after typing
    } const cases[] = {
        {"UTF-8", "caf\xC3\xA9\n", QStringLiteral("caf\u00E9\n"), QStringLiteral("\u00FC"),
         "caf\xC3\xA9\xC3\xBC\n", 5},
        {"UTF-8, an invalid byte kept as it is", "d\xC3\xA9j\xC3\xA0 \xFF\n",
         QStringLiteral("d\u00E9j\u00E0 \uFFFD\n"), QStringLiteral("\u00FC"),
         "d\xC3\xA9j\xC3\xA0 \xFF\xC3\xBC\n", 7},
        {"8-bit", "caf\xE9\n", QStringLiteral("caf\u00E9\n"), QStringLiteral("\u00FC"), "caf\xE9\xFC\n", 5},
        {"8-bit, 0x80-0x9F as Windows-1252", "\x93q\x94 \x80\x81\n",
         QStringLiteral("\u201Cq\u201D \u20AC\u0081\n"), QStringLiteral("\u2014\u20AC"),
         "\x93q\x94 \x80\x81\x97\x80\n", 8},
        {"UTF-16LE", QByteArray("\xFF\xFE" "a\0\n\0", 6), QStringLiteral("a\n"), QStringLiteral("\u00E9"),
         QByteArray("\xFF\xFE" "a\0\xE9\0\n\0", 8), 2},
        {"UTF-16BE", QByteArray("\xFE\xFF" "\0a\0\n", 6), QStringLiteral("a\n"), QStringLiteral("\u20AC"),
         QByteArray("\xFE\xFF" "\0a\x20\xAC\0\n", 8), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes);
        EXPECT_EQ(edit->text(), c.shown);
        // A load leaves the caret at the start of the text, so End goes to the end of the first
        // line, before its line end.
        press(keys(), Qt::Key_End);
        type(keys(), c.typed);
        EXPECT_EQ(edit->ReadCaret().EndPos, c.column);
        ASSERT_EQ(edit->SaveFile(path(QStringLiteral("out.txt"))), 0);
        // Compared as hex text so that a failure shows which bytes differ, even those that cannot
        // be printed.
        EXPECT_EQ(readAll(path(QStringLiteral("out.txt"))).toHex(' ').toStdString(), c.saved.toHex(' ').toStdString());
    }
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(TLEditTest, AnInvalidByteInUtf8IsOneMarkerTheCaretStepsOver)
{
    load("caf\xC3\xA9 \xE9 \xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(edit->encoding(), Encoding::Utf8);
    // The braces fill a TLEditSearch in its order: the text sought, match case, whole words,
    // search downwards, wrap around.
    EXPECT_TRUE(edit->findNext({QStringLiteral("\u00E9t\u00E9"), true, false, true, true}));
    EXPECT_EQ(edit->ReadCaret().StartPos, 7);   // "café", a blank, the marker, a blank
    press(keys(), Qt::Key_Home);
    // Five steps pass c, a, f, é and the blank, which leaves the caret just before the marker. A
    // marker stored as several characters would show in the column or in what Delete removes.
    for (int i = 0; i < 5; ++i)
        press(keys(), Qt::Key_Right);
    EXPECT_EQ(edit->ReadCaret().EndPos, 5);
    press(keys(), Qt::Key_Delete);   // the marker goes as one character
    EXPECT_TRUE(edit->bytes() == "caf\xC3\xA9  \xC3\xA9t\xC3\xA9\n") << edit->bytes().toHex(' ').toStdString();
    // Here one stray byte follows a letter and the other follows a whole é, so deleting must not
    // take the neighbour along with it. The first Backspace removes A9 alone, the second both
    // bytes of the é.
    load("\xC3\xA9\xC3\xA9 a\xE9 b\xC3\xA9\xA9\n");
    ASSERT_EQ(edit->encoding(), Encoding::Utf8);
    press(keys(), Qt::Key_End);
    press(keys(), Qt::Key_Backspace);
    press(keys(), Qt::Key_Backspace);   // the character before it goes whole
    press(keys(), Qt::Key_Home);
    // From the start of the line the four steps pass é, é, the blank and a, so Delete takes the
    // byte E9.
    for (int i = 0; i < 4; ++i)
        press(keys(), Qt::Key_Right);
    press(keys(), Qt::Key_Delete);
    EXPECT_TRUE(edit->bytes() == "\xC3\xA9\xC3\xA9 a b\n") << edit->bytes().toHex(' ').toStdString();
}

TEST_F(TLEditTest, ByteOrderMarkIsKeptButNotPartOfTheText)
{
    load("\xEF\xBB\xBF" "abc");
    EXPECT_TRUE(edit->hasByteOrderMark());
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_EQ(edit->ReadCaret().EndPos, 0);
    // Typed with the caret at column 0, the letter has to land after the mark: the saved file
    // begins with EF BB BF and then "xabc".
    type(keys(), QStringLiteral("x"));
    ASSERT_EQ(edit->SaveFile(path(QStringLiteral("out.txt"))), 0);
    EXPECT_TRUE(readAll(path(QStringLiteral("out.txt"))) == "\xEF\xBB\xBF" "xabc");

    // Clearing starts a new text and drops the mark too; otherwise the empty text would be saved
    // as a file of three bytes.
    edit->ClearText();
    EXPECT_FALSE(edit->hasByteOrderMark());
    ASSERT_EQ(edit->SaveFile(path(QStringLiteral("new.txt"))), 0);
    // readAll gives its marker for a file that is missing, so an empty result also proves that the
    // empty file was made.
    EXPECT_TRUE(readAll(path(QStringLiteral("new.txt"))).isEmpty());
}

// LF, CR and CR LF each end one line, and a text has one line more than it has line ends: "a\n"
// has 2, the empty text 1. A zero byte ends neither the line nor the text.
TEST_F(TLEditTest, LineCountCountsTheLineAfterAFinalLineEnd)
{
    struct Case {
        QByteArray bytes;
        int lines;
    } const cases[] = {
        {"", 1}, {"a", 1}, {"a\n", 2}, {"a\r\nb", 2}, {"a\rb\rc", 3}, {"\n\n\n", 4},
        {QByteArray("a\0b\nc", 5), 2},
    };
    for (const Case& c : cases) {
        load(c.bytes);
        EXPECT_EQ(edit->LineCount(), c.lines) << c.bytes.toHex().toStdString();
    }
}

// StartPos and StartLine tell where the selection was begun, EndPos and EndLine where the caret
// is, so a selection made backwards has the greater column first. The steps run on one caret, each
// from where the last one left it.
TEST_F(TLEditTest, CaretRecordGivesAnchorAndCaretWithColumnsFromZeroAndLinesFromOne)
{
    load("abc\n\tx\nh\xC3\xA9llo\n");
    struct Step {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        TLEditCaret expected;   // StartPos, EndPos, StartLine, EndLine
    } const steps[] = {
        {"start of the text", Qt::Key_Home, Qt::ControlModifier, {0, 0, 1, 1}},
        {"end of line 1", Qt::Key_End, Qt::NoModifier, {3, 3, 1, 1}},
        {"next line", Qt::Key_Down, Qt::NoModifier, {0, 0, 2, 2}},
        {"a tab reaches the next tab stop", Qt::Key_Right, Qt::NoModifier, {8, 8, 2, 2}},
        {"end of line 2", Qt::Key_End, Qt::NoModifier, {9, 9, 2, 2}},
        {"selection back over x", Qt::Key_Left, Qt::ShiftModifier, {9, 8, 2, 2}},
        {"selection into line 3", Qt::Key_Down, Qt::ShiftModifier, {9, 5, 2, 3}},
        {"columns count characters, not bytes", Qt::Key_End, Qt::NoModifier, {5, 5, 3, 3}},
        {"start of line 3", Qt::Key_Home, Qt::NoModifier, {0, 0, 3, 3}},
        {"the line after the last line end", Qt::Key_End, Qt::ControlModifier, {0, 0, 4, 4}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        press(keys(), s.key, s.modifiers);
        const TLEditCaret& caret = edit->ReadCaret();
        EXPECT_EQ(caret.StartPos, s.expected.StartPos);
        EXPECT_EQ(caret.EndPos, s.expected.EndPos);
        EXPECT_EQ(caret.StartLine, s.expected.StartLine);
        EXPECT_EQ(caret.EndLine, s.expected.EndLine);
        // Both methods give a reference to the same record inside the control, so a reference kept
        // over a later key press does not preserve the old figures.
        EXPECT_EQ(&edit->Caret(), &caret);
    }
}

// The steps build on each other's text and caret, so their order matters. An act may raise the
// event more than once, which is why at least one is asked for and not exactly one.
TEST_F(TLEditTest, OnChangeFollowsEveryTextChangeAndCaretMove)
{
    load("ab\ncd\n");
    int raised = 0;
    QObject* sender = nullptr;
    edit->OnChange = [&](QObject* s) {
        ++raised;
        sender = s;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool raises;
    } const steps[] = {
        {"caret right", [&] { press(keys(), Qt::Key_Right); }, true},
        {"caret down", [&] { press(keys(), Qt::Key_Down); }, true},
        {"typing", [&] { type(keys(), QStringLiteral("z")); }, true},
        {"selection grows", [&] { press(keys(), Qt::Key_Left, Qt::ShiftModifier); }, true},
        {"backspace", [&] { press(keys(), Qt::Key_Backspace); }, true},
        {"left at the start of the text", [&] {
             // Ctrl+Home itself may move the caret and raise the event, so the count is set back
             // to zero before the key under test. Left at the start changes nothing and must stay
             // silent.
             press(keys(), Qt::Key_Home, Qt::ControlModifier);
             raised = 0;
             press(keys(), Qt::Key_Left);
         }, false},
        {"go to line", [&] { edit->gotoLine(2); }, true},
        {"clear", [&] { edit->ClearText(); }, true},
        {"load", [&] { load("x\n"); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        raised = 0;
        sender = nullptr;
        s.act();
        if (s.raises) {
            EXPECT_GE(raised, 1);
            EXPECT_EQ(sender, edit);
        } else {
            EXPECT_EQ(raised, 0);
        }
    }
}

// The handler asks for the line count while the event is being raised, so the whole text must be
// in place by then. 5000 line ends make 5001 lines, and a single event shows that the pieces of
// the load are not reported as changes.
TEST_F(TLEditTest, LoadRaisesOnChangeOnceWithTheNewFigures)
{
    int lines = 0;
    int raised = 0;
    edit->OnChange = [&](QObject*) {
        ++raised;
        lines = edit->LineCount();
    };
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many += "line\n";
    load(many);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(lines, 5001);
}

TEST_F(TLEditTest, FocusIsRefusedWhileHiddenOrDisabled)
{
    // The control was shown with the window, so it is hidden by its own state here while the
    // window stays visible.
    edit->hide();
    EXPECT_FALSE(edit->Visible());
    EXPECT_THROW(edit->SetFocus(), platform::Error);
    edit->show();
    EXPECT_TRUE(edit->Visible());
    EXPECT_NO_THROW(edit->SetFocus());
    // The window's focus widget is asked and not the application's, which would depend on the
    // window being the active one. The focus has to reach the inner widget, where keys are
    // handled.
    EXPECT_EQ(window.focusWidget(), keys());

    edit->setEnabled(false);
    EXPECT_THROW(edit->SetFocus(), platform::Error);
    edit->setEnabled(true);

    // Inside a hidden panel the control cannot take the focus either; its window may be hidden.
    auto* panel = new QWidget(&window);
    auto* inner = new TLEdit(panel);
    panel->hide();
    EXPECT_THROW(inner->SetFocus(), platform::Error);
    panel->show();
    // A hidden window is no ground for refusal: the focus is noted within it and takes effect when
    // the window is shown.
    window.hide();
    EXPECT_NO_THROW(inner->SetFocus());
}

// The edits' events need the platform's bridge; the program's accessibility test hears them.
TEST_F(TLEditTest, AScreenReaderReadsTheTextInCharacters)
{
    // Offsets count characters (UTF-16 units), not the engine's bytes: "ñ", "é" and "€" are
    // two and three bytes long in the file.
    const QString text = QString::fromUtf8("añb\nsecond line é\nthird €");
    // The first line takes offsets 0 to 3 with its line end, the second 4 to 17, and the third
    // starts at 18. Counted in UTF-8 bytes the second line would already start at 5, because ñ is
    // two bytes long.
    load(text.toUtf8());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(keys());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface* textOf = accessible->textInterface();
    ASSERT_NE(textOf, nullptr);
    EXPECT_EQ(textOf->characterCount(), text.size());
    EXPECT_EQ(textOf->text(0, static_cast<int>(text.size())), text);
    // The end offset is not included: 1 to 3 gives the two characters at 1 and 2.
    EXPECT_EQ(textOf->text(1, 3), QString::fromUtf8("ñb"));
    int start = -1;
    int end = -1;
    // Offset 8 lies inside the second line. The answer holds the line end, so the range is 4 to
    // 18, fourteen characters.
    EXPECT_EQ(textOf->textAtOffset(8, QAccessible::LineBoundary, &start, &end), QString::fromUtf8("second line é\n"));
    EXPECT_EQ(std::pair(start, end), std::pair(4, 18));
    EXPECT_EQ(textOf->textAtOffset(static_cast<int>(text.size()) - 1, QAccessible::LineBoundary, &start, &end), QString::fromUtf8("third €"));
    EXPECT_EQ(textOf->textAfterOffset(8, QAccessible::LineBoundary, &start, &end), QString::fromUtf8("third €"));
    EXPECT_EQ(textOf->textBeforeOffset(8, QAccessible::LineBoundary, &start, &end), QString::fromUtf8("añb\n"));
    EXPECT_EQ(textOf->textAtOffset(6, QAccessible::WordBoundary, &start, &end), "second");

    // The caret and the selection, both ways.
    ASSERT_TRUE(edit->gotoLine(2));
    EXPECT_EQ(textOf->cursorPosition(), 4);
    // The first argument is the number of the selection, of which there is one. The second line
    // starts at 4 and "line é" seven characters later, at 11; six characters end it at 17.
    textOf->setSelection(0, 11, 17);
    EXPECT_EQ(edit->ReadCaret().EndLine, 2);
    EXPECT_EQ(textOf->selectionCount(), 1);
    textOf->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(11, 17));
    EXPECT_EQ(textOf->text(start, end), QString::fromUtf8("line é"));


    // The text as typed, from the document at once.
    textOf->setCursorPosition(static_cast<int>(text.size()));
    type(keys(), QStringLiteral("Z"));
    EXPECT_EQ(textOf->characterCount(), text.size() + 1);
    // The cursor stands after the typed letter, so the letter itself is one offset before it.
    EXPECT_EQ(textOf->textAtOffset(textOf->cursorPosition() - 1, QAccessible::CharBoundary, &start, &end), "Z");
}

// One byte is one character here: the text is 11 bytes long and has 11 characters, with é at
// offset 3. Offsets worked out from UTF-8 lengths would give 13 and shift everything after the
// first accent.
TEST_F(TLEditTest, AScreenReaderReadsAnEightBitTextByteForCharacter)
{
    load(QByteArray("caf\xE9 cr\xE8me\n"));
    QAccessibleTextInterface* textOf = QAccessible::queryAccessibleInterface(keys())->textInterface();
    ASSERT_NE(textOf, nullptr);
    EXPECT_EQ(textOf->characterCount(), 11);
    EXPECT_EQ(textOf->text(0, 11), QString::fromUtf8("café crème\n"));
    EXPECT_EQ(textOf->text(3, 4), QString::fromUtf8("é"));
}

// The hint is kept by the control and not put into Qt's tool tip, which would pop up over the
// text.
TEST_F(TLEditTest, HintIsKeptWithoutATooltip)
{
    edit->setHint(QStringLiteral("Double click for full screen mode"));
    EXPECT_EQ(edit->Hint(), QStringLiteral("Double click for full screen mode"));
    EXPECT_TRUE(edit->toolTip().isEmpty());
}

TEST_F(TLEditTest, FailedReadIsToldAndLeavesTheTextAsItWas)
{
    load("keep me\nline 2\n");
    type(keys(), QStringLiteral("!"));
    press(keys(), Qt::Key_Down);
    QDir(dir.path()).mkdir(QStringLiteral("adir"));
    // Opening a FIFO for reading waits for a writer, and there is none. The load has to refuse it
    // without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    {
        QFile sparse(path(QStringLiteral("huge.txt")));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // Setting the length gives a file one byte over the limit without writing its content.
        ASSERT_TRUE(sparse.resize(TLEdit::MaxFileSize + 1));
    }
    struct Case {
        const char* name;
        QString path;
        QString told;
    } const cases[] = {
        {"missing", path(QStringLiteral("missing.txt")), QStringLiteral("No such file or directory")},
        {"directory", path(QStringLiteral("adir")), QStringLiteral("Is a directory")},
        {"FIFO, not waited on", path(QStringLiteral("fifo")), QStringLiteral("Not a regular file")},
        {"too large", path(QStringLiteral("huge.txt")), QStringLiteral("too large")},
        {"read error after the start", QStringLiteral("/proc/self/mem"), QStringLiteral("Input/output error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes are cleared for each case, so the count of one belongs to this load and a
        // second box would be noticed.
        dialogs.clear();
        EXPECT_NE(edit->LoadFile(c.path), 0);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
        EXPECT_TRUE(dialogs.last().text.contains(c.path)) << dialogs.last().text.toStdString();
        EXPECT_TRUE(dialogs.last().text.contains(c.told)) << dialogs.last().text.toStdString();
        EXPECT_EQ(edit->text(), QStringLiteral("!keep me\nline 2\n"));
        EXPECT_TRUE(edit->IsModified());
        EXPECT_EQ(edit->ReadCaret().EndLine, 2);
        EXPECT_EQ(edit->ReadCaret().EndPos, 1);
    }
}

// A read that fails once the new document is made gives back the old text's encoding and mark,
// which saving it again depends on.
TEST_F(TLEditTest, FailedReadKeepsTheEncodingAndMarkOfTheTextShown)
{
    // The text shown is UTF-16 with a mark, unlike what a new empty text would have, so settings
    // left over from the failed load would be seen here and in the saved bytes.
    load(QByteArray("\xFF\xFE" "a\0b\0\n\0", 8), QStringLiteral("utf16.txt"));
    ASSERT_EQ(edit->encoding(), Encoding::Utf16LE);
    ASSERT_TRUE(edit->hasByteOrderMark());
    EXPECT_NE(edit->LoadFile(QStringLiteral("/proc/self/mem")), 0);
    EXPECT_EQ(edit->encoding(), Encoding::Utf16LE);
    EXPECT_TRUE(edit->hasByteOrderMark());
    EXPECT_EQ(edit->text(), QStringLiteral("ab\n"));
    ASSERT_EQ(edit->SaveFile(path(QStringLiteral("again.txt"))), 0);
    EXPECT_TRUE(readAll(path(QStringLiteral("again.txt"))) == QByteArray("\xFF\xFE" "a\0b\0\n\0", 8));
}

TEST_F(TLEditTest, AFileTooLargeForTheMemoryLeftIsToldAndLeavesTheTextAsItWas)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    // Loaded before the limit is set, as the text that must survive the failed load.
    load("small text\n");
    {
        QFile sparse(path(QStringLiteral("zeros.bin")));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // 256 MiB of zeros as a sparse file. The size has to stay within MaxFileSize, since beyond
        // it the load is refused for its size and says so in other words.
        ASSERT_TRUE(sparse.resize(qint64{256} << 20));
    }
    // Address space for the process as it is and a little more, not for the text.
    long long pages = 0;
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
        // The first figure of statm is the size of the process's address space in pages, which is
        // multiplied by the page size below.
        pages = statm.readAll().split(' ').value(0).toLongLong();
    }
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    struct rlimit tight = old;
    // The present size and 64 MiB more leaves room for ordinary work but not for a text of 256
    // MiB. Just the soft limit is lowered; the hard one stays, so the old value can be put back.
    tight.rlim_cur = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (qint64{64} << 20));
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    // The result is kept and checked after the limit is lifted. An assertion that failed here
    // would leave the test with the limit still set, and printing the failure needs memory too.
    const int result = edit->LoadFile(path(QStringLiteral("zeros.bin")));
    ::setrlimit(RLIMIT_AS, &old);

    EXPECT_NE(result, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("not enough memory"))) << dialogs.last().text.toStdString();
    EXPECT_EQ(edit->text(), QStringLiteral("small text\n"));
    EXPECT_FALSE(edit->IsModified());
}

TEST_F(TLEditTest, FailedSaveIsToldAndLeavesTheEarlierFileIntact)
{
    const QString earlier = path(QStringLiteral("earlier.txt"));
    load("earlier contents\n", QStringLiteral("earlier.txt"));
    type(keys(), QStringLiteral("new "));

    // Writing past the process's file size limit fails part-way.
    FileSizeLimit limit(10);
    ASSERT_TRUE(limit.applied());
    const int result = edit->SaveFile(earlier);
    // Lifted before the checks, which may need to write output of their own.
    limit.lift();

    EXPECT_NE(result, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
    EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("Cannot save ") + earlier));
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("File too large"))) << dialogs.last().text.toStdString();
    EXPECT_TRUE(readAll(earlier) == "earlier contents\n");
    // The changes exist just in the control now, so the text must still count as modified.
    EXPECT_TRUE(edit->IsModified());
    // Hidden files are counted as well, because a temporary file or a kept copy may have a name
    // that starts with a dot. The single entry is earlier.txt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "temporary file left behind";
}

TEST_F(TLEditTest, SaveToAPlaceThatCannotTakeTheFileIsTold)
{
    QDir(dir.path()).mkpath(QStringLiteral("gone"));
    QDir(dir.path()).mkpath(QStringLiteral("target"));
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    load("text\n", QStringLiteral("gone/file.txt"));
    // The directory is removed after the load, so the control still holds a text whose file has no
    // place to go back to.
    QDir(path(QStringLiteral("gone"))).removeRecursively();
    struct Case {
        const char* name;
        QString path;
        QString told;
    } const cases[] = {
        {"directory removed", path(QStringLiteral("gone/file.txt")), QStringLiteral("No such file or directory")},
        {"target is a directory", path(QStringLiteral("target")), QStringLiteral("Is a directory")},
        {"target is a FIFO, not replaced", fifo, QStringLiteral("Not a regular file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        // None of the targets may be changed by the attempt. A save that made a new file and
        // renamed it over the target would succeed on the FIFO and turn it into a plain file,
        // which the stat at the end would show.
        EXPECT_NE(edit->SaveFile(c.path), 0);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("Cannot save ") + c.path));
        EXPECT_TRUE(dialogs.last().text.contains(c.told)) << dialogs.last().text.toStdString();
    }
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("target"))).isDir());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(TLEditTest, SavingOntoAReadOnlyFileSystemSaysSoNamingThePathOnce)
{
    const QString mountPoint = path(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray native = QFile::encodeName(mountPoint);
    // Mounting needs rights an ordinary user does not have, so the test is skipped without them. A
    // file system of its own can be made read-only without touching the one the tests run on.
    if (::mount("quorvel-test", native.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    writeAll(mountPoint + QStringLiteral("/there.txt"), "there\n");
    // Written to first and made read-only afterwards, so that there.txt can exist on it. The
    // result is kept and asserted after the unmount, so a remount that fails does not leave the
    // mount behind.
    const bool readOnly = ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (readOnly) {
        load("text\n");
        // One file that exists and one that does not, because a save can meet the refusal at a
        // different step for each.
        for (const QString& name : {QStringLiteral("/there.txt"), QStringLiteral("/new.txt")}) {
            SCOPED_TRACE(name.toStdString());
            dialogs.clear();
            EXPECT_NE(edit->SaveFile(mountPoint + name), 0);
            ASSERT_EQ(dialogs.shown().size(), 1u);
            const QString told = dialogs.last().text;
            // The path must be named once: the system's reason is not to repeat the name that the
            // box already begins with.
            EXPECT_EQ(told.count(mountPoint + name), 1) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("read-only file system"), Qt::CaseInsensitive)) << told.toStdString();
        }
    }
    ASSERT_EQ(::umount(native.constData()), 0);
    ASSERT_TRUE(readOnly) << std::strerror(errno);
}

// Saving through a link has to change the file behind it. Replacing the link's name with a new
// file would leave real.txt with the old text and lose its mode and owner.
TEST_F(TLEditTest, SaveWritesThroughASymbolicLinkAndKeepsPermissionsAndOwner)
{
    const QString target = path(QStringLiteral("real.txt"));
    const QString link = path(QStringLiteral("link.txt"));
    writeAll(target, "old\n");
    ASSERT_TRUE(QFile::link(target, link));
    const QByteArray native = QFile::encodeName(target);
    ASSERT_EQ(::chmod(native.constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    // Giving a file to another owner takes root's rights, so the owner is set and checked for root
    // alone; the mode is checked for any user.
    if (root) {
        ASSERT_EQ(::chown(native.constData(), 1234, 5678), 0);
    }

    ASSERT_EQ(edit->LoadFile(link), 0);
    type(keys(), QStringLiteral("new "));
    ASSERT_EQ(edit->SaveFile(link), 0);

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readAll(target) == "new old\n");
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    // The mask drops the file type, which st_mode holds in its upper bits, and keeps the
    // permission bits with set-user, set-group and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_FALSE(edit->IsModified());
}

// Two names for one file. If the save put a new file in the place of a.txt, b.txt would keep "old"
// and the link count would fall to 1, so the content has to be written into the file itself.
TEST_F(TLEditTest, SaveKeepsTheFilesOtherNames)
{
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.txt"));
    writeAll(a, "old\n");
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    ASSERT_EQ(edit->LoadFile(a), 0);
    type(keys(), QStringLiteral("new "));
    ASSERT_EQ(edit->SaveFile(a), 0);
    EXPECT_TRUE(readAll(b) == "new old\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    // Hidden entries are listed too, so a copy kept during the write must be gone after it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(TLEditTest, SaveThroughADanglingLinkMakesTheFileItNames)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString link = path(QStringLiteral("link.txt"));
    // The link holds a relative path, which counts from the directory of the link and not from the
    // current directory of the process. The file it names does not exist yet.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/made.txt"), link));
    type(keys(), QStringLiteral("made"));
    ASSERT_EQ(edit->SaveFile(link), 0);

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readAll(path(QStringLiteral("real/made.txt"))) == "made");
    // System makes the list include links that lead nowhere, and Hidden shows leftovers whose
    // names begin with a dot. A link replaced by a plain file is caught by the isSymLink check
    // above.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(dir.path()).entryList(all), (QStringList{"link.txt", "real"}));
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(all), QStringList{"made.txt"});
    EXPECT_FALSE(edit->IsModified());
}

// After clearing, the text counts as unmodified although its content has just changed, and the
// next letter typed makes it modified again.
TEST_F(TLEditTest, ClearTextEmptiesAndResetsTheModifiedState)
{
    load("something\n");
    type(keys(), QStringLiteral("x"));
    ASSERT_TRUE(edit->IsModified());
    edit->ClearText();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_FALSE(edit->IsModified());
    EXPECT_EQ(edit->LineCount(), 1);
    EXPECT_EQ(edit->encoding(), Encoding::Utf8);
    type(keys(), QStringLiteral("y"));
    EXPECT_TRUE(edit->IsModified());
}

// ---- find, replace, go to line ----

TEST_F(TLEditTest, FindNextHonoursCaseWordsDirectionAndWrap)
{
    //      0         1         2
    //      0123456789012345678901234567
    load("Alpha beta alphabet ALPHA\nbeta");
    // Positions count from the start of the text, with the line end as one: Alpha 0 to 5, beta 6
    // to 10, alphabet from 11, ALPHA 20 to 25 and the second beta 26 to 30. "wraps forward" finds
    // nothing because the sole "alpha" in small letters is part of alphabet and whole words are
    // asked for.
    struct Case {
        const char* name;
        TLEditSearch search;
        int from;        // caret before the search
        int start, end;  // the match selected, -1 when none
    } const cases[] = {
        {"ignores case", {"alpha", false, false, true, true}, 1, 11, 16},
        {"matches case", {"ALPHA", true, false, true, true}, 0, 20, 25},
        {"whole word skips alphabet", {"alpha", false, true, true, true}, 1, 20, 25},
        {"up from the end", {"beta", false, false, false, true}, 30, 26, 30},
        {"up skips forward matches", {"alpha", false, false, false, true}, 11, 0, 5},
        {"wraps forward", {"alpha", true, true, true, true}, 1, -1, -1},
        {"wraps forward to the first", {"Alpha", true, false, true, true}, 3, 0, 5},
        {"no wrap stops at the end", {"Alpha", true, false, true, false}, 3, -1, -1},
        {"wraps upward to the last", {"beta", false, false, false, true}, 2, 26, 30},
        {"no wrap stops at the start", {"beta", false, false, false, false}, 2, -1, -1},
        {"absent", {"gamma", false, false, true, true}, 0, -1, -1},
        {"empty finds nothing", {"", false, false, true, true}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caret is put back to the start and moved by single steps, so no selection from the
        // case before affects where the search begins. Crossing the line end takes one step.
        press(keys(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < c.from; ++i)
            press(keys(), Qt::Key_Right);
        const bool found = edit->findNext(c.search);
        EXPECT_EQ(found, c.start >= 0);
        if (found) {
            const TLEditCaret& caret = edit->ReadCaret();
            const int line = c.start >= 26 ? 2 : 1;
            const int offset = line == 2 ? 26 : 0;
            EXPECT_EQ(caret.StartLine, line);
            EXPECT_EQ(caret.StartPos, c.start - offset);
            EXPECT_EQ(caret.EndPos, c.end - offset);
        }
    }
}

TEST_F(TLEditTest, FindInAn8BitTextMatchesItsCharacters)
{
    load("caf\xE9 et th\xE9\n");
    EXPECT_TRUE(edit->findNext({QStringLiteral("th\u00E9"), false, false, true, true}));
    EXPECT_EQ(edit->ReadCaret().StartPos, 8);
    // The euro sign does have a byte in this character set, 80, but the text holds none, so the
    // search fails without a match on some other byte.
    EXPECT_FALSE(edit->findNext({QStringLiteral("\u20AC"), false, false, true, true}));
}

// Capitals and small letters may differ in length: the Kelvin sign takes three bytes in UTF-8 and
// matches k, which takes one. The length of a match therefore has to come from the text found and
// not from the text sought.
TEST_F(TLEditTest, IgnoringCaseFoldsLettersBeyondAscii)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString sought;
        bool matchCase;
        bool wholeWord;
        int found;    // matches Replace All finds
    } const cases[] = {
        {"UTF-8 é and É", "caf\xC3\xA9 CAF\xC3\x89 Caf\xC3\xA9\n", QStringLiteral("caf\u00E9"), false, false, 3},
        {"UTF-8, case kept", "caf\xC3\xA9 CAF\xC3\x89 Caf\xC3\xA9\n", QStringLiteral("caf\u00E9"), true, false, 1},
        {"Greek", "\xCE\xB1\xCE\xB2 \xCE\x91\xCE\x92 \xCE\xA3\xCF\x83\n", QStringLiteral("\u0391\u03B2"), false, false, 2},
        {"Greek sigma", "\xCE\xA3\xCF\x83\n", QStringLiteral("\u03C3"), false, false, 2},
        {"Cyrillic", "\xD0\x94\xD0\xB0 \xD0\xB4\xD0\x90\n", QStringLiteral("\u0434\u0430"), false, false, 2},
        {"Kelvin sign and K", "\xE2\x84\xAA k K\n", QStringLiteral("k"), false, false, 3},
        {"8-bit É and é", "\xC9t\xE9 \xE9T\xC9\n", QStringLiteral("\u00E9t\u00E9"), false, false, 2},
        {"8-bit Windows-1252 Š and š", "\x8A\x9A\n", QStringLiteral("\u0161"), false, false, 2},
        {"whole word beyond ASCII", "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9s\n", QStringLiteral("\u00C9T\u00C9"), false, true, 1},
        {"invalid bytes match nothing", "\xC3\xA9\xC3\xA9\xC3\xA9 \xE9 \xC3\xA9\n", QStringLiteral("\u00E9 "), false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes);
        const TLEditSearch search{c.sought, c.matchCase, c.wholeWord, true, true};
        EXPECT_TRUE(edit->findNext(search));
        // The search just before has moved the caret to the first match, yet the full count is
        // expected, so Replace All is not limited to what follows the caret. With the matches
        // gone, the same search must then fail.
        EXPECT_EQ(edit->replaceAll(search, QStringLiteral("x")), c.found);
        EXPECT_FALSE(edit->findNext(search));
    }
    // Backwards too, and Replace checks the selection by the same rule.
    load("caf\xC3\xA9 CAF\xC3\x89\n");
    press(keys(), Qt::Key_End);
    // Upwards and without wrapping, from the end of the line: the first match met is CAFÉ at
    // column 5, and the word before it stays as it was.
    const TLEditSearch up{QStringLiteral("caf\u00E9"), false, false, false, false};
    ASSERT_TRUE(edit->findNext(up));
    EXPECT_EQ(edit->ReadCaret().StartPos, 5);
    // replaceSelection changes the selection only if it matches the search. CAFÉ is selected and
    // café sought, so it has to compare without regard to case just as the search did.
    EXPECT_TRUE(edit->replaceSelection(up, QStringLiteral("tea")));
    EXPECT_EQ(edit->text(), QStringLiteral("caf\u00E9 tea\n"));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
}

// A character outside the 8-bit set leads to an offer to turn the text into UTF-8. Replacing asks
// at once and changes nothing if declined; typing is let through and the question comes with the
// save, which fails if declined. The euro sign has a byte of its own, 80, and raises no question.
TEST_F(TLEditTest, ACharacterThe8BitSetCannotHoldIsNeverWrittenAsAQuestionMark)
{
    const QString out = path(QStringLiteral("out.txt"));
    struct Case {
        const char* name;
        std::function<void()> act;
        std::optional<MsgResult> answer;   // to the offer of UTF-8; none when nothing is asked
        QByteArray saved;                  // out.txt afterwards, empty when not saved
    } const cases[] = {
        {"the euro is one of its bytes",
         [&] { EXPECT_EQ(edit->replaceAll({QStringLiteral("uro"), true, false, true, true}, QStringLiteral("\u20ACuro")), 1); },
         std::nullopt, "caf\xE9 \x80uro\n"},
        {"Replace All declined",
         [&] { EXPECT_EQ(edit->replaceAll({QStringLiteral("uro"), true, false, true, true}, QStringLiteral("\u03A9uro")), 0); },
         MsgResult::No, "caf\xE9 uro\n"},
        {"Replace All converts to UTF-8",
         [&] { EXPECT_EQ(edit->replaceAll({QStringLiteral("uro"), true, false, true, true}, QStringLiteral("\u03A9uro")), 1); },
         MsgResult::Yes, "caf\xC3\xA9 \xCE\xA9uro\n"},
        {"Replace declined", [&] {
             // Selects the match first, since the replacement works on the selection. The refusal
             // must leave both the text and its encoding as they were.
             edit->findNext({QStringLiteral("uro"), true, false, true, true});
             EXPECT_FALSE(edit->replaceSelection({QStringLiteral("uro"), true, false, true, true}, QStringLiteral("\u03B1")));
         }, MsgResult::No, "caf\xE9 uro\n"},
        {"typed, saved as UTF-8", [&] { type(keys(), QStringLiteral("\u03B1")); }, MsgResult::Yes,
         "\xCE\xB1" "caf\xC3\xA9 uro\n"},
        {"typed, not saved", [&] { type(keys(), QStringLiteral("\u03B1")); }, MsgResult::No, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load("caf\xE9 uro\n");
        // A file left by the case before would make a save that did not happen look like one that
        // did.
        QFile::remove(out);
        dialogs.clear();
        if (c.answer) {
            // Queued before the act, because the box opens inside the act for a replacement and
            // inside SaveFile for typed text.
            dialogs.answer(*c.answer);
        }
        c.act();
        const int result = edit->SaveFile(out);
        EXPECT_EQ(result == 0, !c.saved.isEmpty());
        EXPECT_EQ(readAll(out).toHex(' ').toStdString(),
                  (c.saved.isEmpty() ? QByteArray("<unreadable>") : c.saved).toHex(' ').toStdString());
        if (c.answer) {
            ASSERT_GE(dialogs.shown().size(), 1u);
            const auto& asked = dialogs.shown()[0];
            // No is the default button, so a stray Return does not change the file's encoding.
            EXPECT_EQ(asked.buttons, MsgButtons::YesNoDefaultNo);
            EXPECT_TRUE(asked.text.contains(QStringLiteral("(U+03")) && asked.text.contains(QStringLiteral("UTF-8")))
                << asked.text.toStdString();
        } else {
            EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        }
        // A declined save must name the character that stands in the way, both as itself and by
        // its code, so that the user can find it.
        if (result != 0) {
            EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("\u201C\u03B1\u201D (U+03B1)")))
                << dialogs.last().text.toStdString();
        }
    }
}

TEST_F(TLEditTest, TheStateOfTheFileOnDiskIsKnown)
{
    const QString file = path(QStringLiteral("watched.txt"));
    // With no file there is nothing to compare with, so the path is empty and the state is Same,
    // as it is again after ClearText.
    EXPECT_EQ(edit->diskPath(), QString());
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Same);
    load("first\n", QStringLiteral("watched.txt"));
    EXPECT_EQ(edit->diskPath(), file);
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Same);
    EXPECT_FALSE(edit->takeDiskNotice());

    // The same size and the same second: the nanoseconds and the change time tell.
    writeAll(file, "fresh\n");
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Changed);
    // diskState may be asked at will and does not use up the notice. takeDiskNotice gives true
    // once for a change and then false until the file changes again, as the chmod below makes it
    // do.
    EXPECT_TRUE(edit->takeDiskNotice());
    EXPECT_FALSE(edit->takeDiskNotice()) << "told once";
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);   // the change time alone
    EXPECT_TRUE(edit->takeDiskNotice());

    ASSERT_EQ(edit->SaveFile(file), 0);
    // The save takes the file's new state as the known one; the control's own writing must not be
    // told as a change by another program.
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Same);
    QFile::remove(file);
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Missing);
    EXPECT_TRUE(edit->takeDiskNotice());
    edit->ClearText();
    EXPECT_EQ(edit->diskPath(), QString());
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Same);
}

TEST_F(TLEditTest, AFileWhoseNameIsNoTextIsWatchedByItsOwnBytes)
{
    // "caf\xE9.txt": a Latin-1 name, which is no UTF-8.
    const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xE9.txt";
    // Writes by the system call with the raw bytes of the name, as another program would. O_TRUNC
    // empties the existing file and does not make a new one. A failed ASSERT here leaves the
    // lambda, not the test.
    const auto put = [&](const QByteArray& bytes) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    put("first\n");
    // The decoded name is a QString that has to lead back to the same bytes. If it did not, the
    // watch would look for some other name and report the file as Missing.
    const QString name = platform::decodeFileName(native);
    ASSERT_EQ(edit->LoadFile(name), 0);
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Same);

    put("other\n");
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Changed) << "a change by another program is seen";
    ASSERT_EQ(edit->SaveFile(name), 0);
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Same) << "the file just saved is there";
    ASSERT_EQ(::unlink(native.constData()), 0);
    EXPECT_EQ(edit->diskState(), TLEdit::DiskState::Missing);
}

TEST_F(TLEditTest, TheKeptCopyOfAnInterruptedSaveIsOfferedBackOnOpenAndOnSave)
{
    // What a save in place killed half way leaves: the file part written, the copy of its
    // content from before that save beside it.
    const QString file = path(QStringLiteral("t.txt"));
    // The copy lies beside the file, hidden, under the file's name with a dot before it and
    // ".earlier" after it.
    const QString kept = path(QStringLiteral(".t.txt.earlier"));
    const QString restoreQuestion = QStringLiteral("Restore the content from before the interrupted save?");
    struct Case {
        // An open shows what the answer leaves in the file: "before" if restored, the half written
        // part if declined. A save writes the control's text over either, so both of its cases end
        // with "typed".
        const char* name;
        bool save;            // found by a save, else by an open
        MsgResult answer;
        QByteArray inFile;    // afterwards
    } const cases[] = {
        {"open, restored", false, MsgResult::Yes, "before\n"},
        {"open, declined", false, MsgResult::No, "half wr"},
        {"save, restored", true, MsgResult::Yes, "typed\n"},
        {"save, declined", true, MsgResult::No, "typed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new text. For a save the text is typed and t.txt has not been
        // opened in that case, so the save is the first to meet the copy.
        edit->ClearText();
        if (c.save)
            type(keys(), QStringLiteral("typed\n"));
        writeAll(file, "half wr");
        writeAll(kept, "before\n");
        dialogs.clear();
        // The file and its copy are put in place before the act and the answer is queued for the
        // one question expected; a second box would fail the count below.
        dialogs.answer(c.answer);
        if (c.save) {
            ASSERT_EQ(edit->SaveFile(file), 0);
        } else {
            ASSERT_EQ(edit->LoadFile(file), 0);
            EXPECT_EQ(edit->bytes(), c.inFile) << "the text is what the file holds after the answer";
        }
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.last().text.contains(kept)) << dialogs.last().text;
        EXPECT_TRUE(dialogs.last().text.endsWith(restoreQuestion)) << dialogs.last().text;
        EXPECT_EQ(readAll(file), c.inFile);
        // The copy goes away whichever answer was given, so the next open, checked after the loop,
        // has nothing left to ask about.
        EXPECT_FALSE(QFile::exists(kept)) << "at most one copy, and only while it is needed";
    }
    dialogs.clear();
    ASSERT_EQ(edit->LoadFile(file), 0);
    EXPECT_TRUE(dialogs.shown().empty()) << "asked once";
}

TEST_F(TLEditTest, AFileMarkedReadOnlyIsWrittenOnlyWhenTheUserAgrees)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a user the permissions do not bind (root) can write such a file";
    const QString file = path(QStringLiteral("ro.txt"));
    load("kept\n", QStringLiteral("ro.txt"));
    // The permissions are taken away after the load, so the save is what meets the marked file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    type(keys(), QStringLiteral("new "));

    dialogs.answer(MsgResult::No);
    EXPECT_EQ(edit->SaveFile(file), 1);
    // Declining shows two boxes: the question, and one more for the save that did not take place.
    // The result is 1 and the file is untouched.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text, file + QStringLiteral(" is marked read-only. Write it anyway?"));
    EXPECT_EQ(dialogs.shown()[0].buttons, MsgButtons::YesNoDefaultNo);
    EXPECT_EQ(readAll(file), "kept\n");

    dialogs.clear();
    dialogs.answer(MsgResult::Yes);
    EXPECT_EQ(edit->SaveFile(file), 0);
    EXPECT_EQ(readAll(file), "new kept\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The permission bits read after the write must equal those before it, so agreeing once does
    // not make the file writable for good.
    EXPECT_EQ(st.st_mode & 07777, 0444u) << "and stays marked so";

    // A file that someone may write is written without a question.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    dialogs.clear();
    EXPECT_EQ(edit->SaveFile(file), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(TLEditTest, LongLinesAreShownCutAndSavedWhole)
{
    const qsizetype limit = TLEdit::LongLine;
    // The phrase is 20 bytes long, so limit / 20 of them fill about one limit and the factor 5 / 2
    // makes two and a half: two full pieces and a half one, shown as 3 lines.
    const QByteArray words = QByteArray("the quick brown fox ").repeated(limit / 20 * 5 / 2);   // 2.5 limits
    // One byte short of the limit is filled with letters, so the limit falls between the two bytes
    // of the é. The cut has to move to one side of the character.
    const QByteArray straddling = QByteArray(limit - 1, 'a') + "\xC3\xA9" + QByteArray(limit, 'b');
    // A letter of two bytes in UTF-16 and also two in UTF-8. 3 * limit of them are 6 * limit bytes
    // in UTF-8, hence the 6 lines expected.
    const QByteArray utf16 = [&] {
        QByteArray bytes("\xFF\xFE");
        for (int i = 0; i < 3 * limit; ++i)
            bytes += QByteArray("\xE9\0", 2);
        return bytes;
    }();
    // The short lines around the long one count as usual: "one", three pieces, "two" and the empty
    // line after the last line end make 6. A line exactly as long as the limit is not cut.
    struct Case {
        const char* name;
        QByteArray bytes;
        int lines;        // shown
        bool cut;
    } const cases[] = {
        {"one long line", words, 3, true},
        {"short lines around a long one", "one\n" + words + "\ntwo\n", 6, true},
        {"a character across the cut", straddling, 2, true},
        {"8-bit text", QByteArray(3 * limit, '\xE9'), 6, true},   // two UTF-8 bytes a character
        {"UTF-16", utf16, 6, true},
        {"a carriage return of its own after the cuts", words + "\r\nend", 2, false},
        {"exactly as long as the limit", QByteArray(limit, 'x') + "\n", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes, QStringLiteral("long.txt"));
        EXPECT_EQ(edit->LineCount(), c.lines);
        EXPECT_EQ(edit->longLinesCut(), c.cut);
        EXPECT_FALSE(edit->IsModified());
        // The replacement character would appear if a cut had left half a character at the end of
        // one piece and half at the start of the next.
        EXPECT_FALSE(edit->text().contains(QChar::ReplacementCharacter)) << "no character is cut in two";
        ASSERT_EQ(edit->SaveFile(path(QStringLiteral("out.txt"))), 0);
        EXPECT_TRUE(readAll(path(QStringLiteral("out.txt"))) == c.bytes) << "saved whole";
    }

    // Joining two of the pieces changes nothing; a line end typed is one of the text.
    load(words, QStringLiteral("long.txt"));
    // At the start of the second piece, Backspace takes away just the cut that is shown and not a
    // character: 3 lines become 2, and the saved text still holds all the words.
    ASSERT_TRUE(edit->gotoLine(2));
    press(keys(), Qt::Key_Backspace);
    EXPECT_EQ(edit->LineCount(), 2);
    press(keys(), Qt::Key_End, Qt::ControlModifier);
    type(keys(), QStringLiteral("z\nw"));
    ASSERT_EQ(edit->SaveFile(path(QStringLiteral("long.txt"))), 0);
    EXPECT_TRUE(readAll(path(QStringLiteral("long.txt"))) == words + "z\nw");
}

TEST_F(TLEditTest, FindDialogSearchesAndTellsWhatItCannotFind)
{
    load("one two one\n");
    edit->ShowFindDialog();
    platform::SearchDialog* find = edit->findDialog();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    // Not modal, so the text can be edited and searched in turn while the dialog stays open.
    EXPECT_FALSE(find->isModal());
    EXPECT_FALSE(find->findNextButton()->isEnabled());

    find->findText()->setText(QStringLiteral("one"));
    find->findNextButton()->click();
    // The first click finds the match at the caret itself, and the second goes on behind that
    // match, to column 8. With wrapping switched off the third has nothing left, tells so and
    // keeps the selection where it was.
    EXPECT_EQ(edit->ReadCaret().StartPos, 0);
    find->findNextButton()->click();
    EXPECT_EQ(edit->ReadCaret().StartPos, 8);
    find->wrapAround()->setChecked(false);
    find->findNextButton()->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Cannot find \"one\""));
    EXPECT_EQ(edit->ReadCaret().StartPos, 8);

    // Opened on a one-line selection, the dialog proposes it.
    edit->findNext({QStringLiteral("two"), false, false, true, true});
    edit->ShowFindDialog();
    // The pointer taken earlier is still good: showing the dialog again uses the same one and puts
    // the selected text in place of the former "one".
    EXPECT_EQ(find->findText()->text(), QStringLiteral("two"));

    // Hidden with the text.
    edit->hide();
    EXPECT_FALSE(find->isVisible());
}

// Replace works in two steps: if the selection is not a match it just finds one, otherwise it
// replaces it and selects the next. The user so sees what will be changed before it is.
TEST_F(TLEditTest, ReplaceDialogReplacesOneOrAllAndTellsTheCount)
{
    load("cat cat Cat dog\n");
    edit->ShowReplaceDialog();
    platform::SearchDialog* replace = edit->replaceDialog();
    ASSERT_NE(replace, nullptr);
    replace->findText()->setText(QStringLiteral("cat"));
    replace->replaceText()->setText(QStringLiteral("bird"));

    replace->replaceButton()->click();   // nothing selected yet: finds the first
    EXPECT_EQ(edit->text(), QStringLiteral("cat cat Cat dog\n"));
    replace->replaceButton()->click();   // replaces it and finds the next
    EXPECT_EQ(edit->text(), QStringLiteral("bird cat Cat dog\n"));
    // "bird " is five characters long, so the next match is selected at column 5, past the text
    // just put in.
    EXPECT_EQ(edit->ReadCaret().StartPos, 5);

    replace->matchCase()->setChecked(true);
    replace->replaceAllButton()->click();
    EXPECT_EQ(edit->text(), QStringLiteral("bird bird Cat dog\n"));
    // With case matched, just the second word is left to replace: the first is already bird, and
    // Cat is spelled with a capital. A count of one is told in the singular.
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Replaced 1 occurrence"));

    replace->matchCase()->setChecked(false);
    replace->findText()->setText(QStringLiteral("BIRD"));
    replace->replaceText()->setText(QStringLiteral("birds"));
    replace->replaceAllButton()->click();
    EXPECT_EQ(edit->text(), QStringLiteral("birds birds Cat dog\n"));
    // BIRD finds both small "bird" words now that case is ignored, and the box uses the plural.
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Replaced 2 occurrences"));

    replace->findText()->setText(QStringLiteral("zebra"));
    replace->replaceAllButton()->click();
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Cannot find \"zebra\""));

    // Replace all is one step to undo.
    edit->contextMenu();
    QAction* undo = nullptr;
    for (QAction* a : edit->contextMenu()->actions())
        if (a->text() == QStringLiteral("&Undo"))
            undo = a;
    ASSERT_NE(undo, nullptr);
    undo->trigger();
    // One undo takes back both replacements of the last successful Replace All. The search for
    // zebra in between changed nothing and has left no step of its own.
    EXPECT_EQ(edit->text(), QStringLiteral("bird bird Cat dog\n"));
}

TEST_F(TLEditTest, ReplaceAllTreatsAReplacementContainingTheTextOnce)
{
    load("aaa");
    // Each "a" becomes "aa", and the search goes on behind the text put in. If it looked at the
    // new text again it would find another "a" each time and not end.
    EXPECT_EQ(edit->replaceAll({QStringLiteral("a"), false, false, true, true}, QStringLiteral("aa")), 3);
    EXPECT_EQ(edit->text(), QStringLiteral("aaaaaa"));
}

TEST_F(TLEditTest, GotoLineDialogChecksTheRange)
{
    load("1\n2\n3");
    edit->ShowGotoLineDialog();
    platform::GotoLineDialog* go = edit->gotoLineDialog();
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(go->isVisible());
    // The dialog proposes the line the caret is on.
    EXPECT_EQ(go->lineNumber()->text(), QStringLiteral("1"));
    for (const char* bad : {"0", "4", "-1", "two", ""}) {
        SCOPED_TRACE(bad);
        dialogs.clear();
        go->lineNumber()->setText(QString::fromLatin1(bad));
        go->okButton()->click();
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.last().text, QStringLiteral("Enter a line number between 1 and 3"));
        EXPECT_TRUE(go->isVisible());
        EXPECT_EQ(edit->ReadCaret().EndLine, 1);
    }
    go->lineNumber()->setText(QStringLiteral(" 3 "));
    go->okButton()->click();
    EXPECT_FALSE(go->isVisible());
    EXPECT_EQ(edit->ReadCaret().EndLine, 3);
    EXPECT_EQ(edit->ReadCaret().EndPos, 0);
}

// ---- context menu and bookmark ----

TEST_F(TLEditTest, ContextMenuOffersTheEditingCommandsForTheState)
{
    load("word\n");
    // The control has one menu and each call brings its commands up to date. The actions noted by
    // caption below therefore stay good over the later calls, which are made just to refresh their
    // state.
    QMenu* menu = edit->contextMenu();
    QStringList captions;
    QMap<QString, QAction*> byCaption;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        captions << a->text();
        byCaption[a->text()] = a;
    }
    EXPECT_EQ(captions, (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "&Delete",
                                     "Select &All", "&Find...", "R&eplace...", "&Go to Line...",
                                     "Toggle &Bookmark", "G&o to Bookmark"}));
    // Loading a text is not a step that can be undone, and with no selection and no bookmark the
    // commands that need them are disabled.
    EXPECT_FALSE(byCaption["&Undo"]->isEnabled());
    EXPECT_FALSE(byCaption["Cu&t"]->isEnabled());
    EXPECT_FALSE(byCaption["G&o to Bookmark"]->isEnabled());

    byCaption["Select &All"]->trigger();
    edit->contextMenu();
    // Select All changed the state after the menu was last refreshed, so without the call before
    // this check the command would still show as disabled.
    EXPECT_TRUE(byCaption["Cu&t"]->isEnabled());
    byCaption["&Delete"]->trigger();
    EXPECT_EQ(edit->text(), QString());
    edit->contextMenu();
    EXPECT_TRUE(byCaption["&Undo"]->isEnabled());
    byCaption["&Undo"]->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("word\n"));
    edit->contextMenu();
    EXPECT_TRUE(byCaption["&Redo"]->isEnabled());

    byCaption["&Go to Line..."]->trigger();
    ASSERT_NE(edit->gotoLineDialog(), nullptr);
    EXPECT_TRUE(edit->gotoLineDialog()->isVisible());
}

TEST_F(TLEditTest, ContextMenuOpensFromTheKeyboardAtTheCaret)
{
    load("one\ntwo\n");
    // Down and End put the caret behind "two", away from the corner of the widget, so that a menu
    // opened at the corner can be told from one opened at the caret.
    press(keys(), Qt::Key_Down);
    press(keys(), Qt::Key_End);
    struct Case {
        const char* name;
        std::function<void()> ask;
    } const cases[] = {
        {"Shift+F10", [&] { press(keys(), Qt::Key_F10, Qt::ShiftModifier); }},
        {"Menu key", [&] {
             // The event gives the corner of the widget as its position, so the menu can come up
             // beside the caret only if the control works out the place itself.
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), keys()->mapToGlobal(QPoint(0, 0)));
             QApplication::sendEvent(keys(), &event);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ask();
        QMenu* menu = edit->contextMenu();
        // The menu is visible after the key has been handled, so opening it does not wait for a
        // choice; otherwise the test would stop inside the event.
        ASSERT_TRUE(menu->isVisible());
        const QPoint at = keys()->mapFromGlobal(menu->pos());
        EXPECT_GT(at.x(), 10) << "beside the caret at the end of line 2";
        EXPECT_GT(at.y(), 10);
        menu->hide();
    }
    press(keys(), Qt::Key_F10);   // F10 alone is not the menu's key
    EXPECT_FALSE(edit->contextMenu()->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("one\ntwo\n"));
}

// Copying leaves the text alone, and cutting replaces what the clipboard held: after the cut,
// "left" is pasted and no longer "right".
TEST_F(TLEditTest, CutCopyAndPasteGoThroughTheClipboard)
{
    load("left right\n");
    edit->findNext({QStringLiteral("right"), false, false, true, true});
    edit->CopyToClipboard();
    // Home drops the selection and moves to the start of the line, so the paste inserts there and
    // does not overwrite the selected word.
    press(keys(), Qt::Key_Home);
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->text(), QStringLiteral("rightleft right\n"));
    edit->findNext({QStringLiteral("left"), false, false, true, true});
    edit->CutToClipboard();
    EXPECT_EQ(edit->text(), QStringLiteral("right right\n"));
    press(keys(), Qt::Key_End);
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->text(), QStringLiteral("right rightleft\n"));
}

// Lines count from 1, so a bookmarkLine of 0 means that there is none, and gotoBookmark then
// returns false. Toggling on the marked line removes the mark, toggling on another line moves it
// there.
TEST_F(TLEditTest, OneBookmarkTogglesAndIsGoneTo)
{
    load("a\nb\nc\nd\n");
    EXPECT_FALSE(edit->gotoBookmark());
    edit->gotoLine(2);
    edit->toggleBookmark();
    EXPECT_EQ(edit->bookmarkLine(), 2);
    edit->gotoLine(4);
    edit->toggleBookmark();   // moves it: there is only one
    EXPECT_EQ(edit->bookmarkLine(), 4);
    edit->gotoLine(1);
    EXPECT_TRUE(edit->gotoBookmark());
    EXPECT_EQ(edit->ReadCaret().EndLine, 4);
    edit->toggleBookmark();   // removes it
    EXPECT_EQ(edit->bookmarkLine(), 0);
    EXPECT_FALSE(edit->gotoBookmark());
}

TEST_F(TLEditTest, ASystemFileBeyondTheLimitIsRefusedBeforeItIsRead)
{
    // /proc/self/pagemap tells no size and goes on for far more than the limit; /proc/self/status
    // tells none either and is small.
    int pieces = 0;
    // Counts the reports of pieces read. It must still be zero after the refusal, which shows that
    // the size was judged before the content was taken in. The short text loaded next fits in one
    // piece and gives no report.
    edit->OnReadProgress = [&](QObject*) { ++pieces; };
    load("earlier text");
    EXPECT_EQ(edit->LoadFile(QStringLiteral("/proc/self/pagemap")), 1);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().front().contains(QStringLiteral("too large to edit"))) << dialogs.texts().front();
    EXPECT_EQ(pieces, 0) << "nothing read";
    EXPECT_EQ(edit->text(), QStringLiteral("earlier text"));

    // A size of zero is told for this file too, so a loader that trusted the figure would show an
    // empty text. It has to read until the end is reached.
    EXPECT_EQ(edit->LoadFile(QStringLiteral("/proc/self/status")), 0);
    EXPECT_TRUE(edit->text().startsWith(QStringLiteral("Name:"))) << edit->text().left(40);
}

TEST_F(TLEditTest, AFileReadInPiecesReportsItsProgressWhileTimersRun)
{
    // Two and a half pieces.
    const QByteArray content = QByteArray("0123456789abcde\n").repeated(TLEdit::ReadChunk * 5 / 2 / 16);
    writeAll(path(QStringLiteral("big.txt")), content);
    std::vector<std::pair<qint64, qint64>> reports;
    edit->OnReadProgress = [&](QObject* sender) {
        EXPECT_EQ(sender, edit);
        reports.emplace_back(edit->BytesRead(), edit->ReadSize());
    };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // An interval of zero fires whenever events are handled, so a tick during the load proves that
    // the load lets the event loop run.
    timer.start(0);
    ASSERT_EQ(edit->LoadFile(path(QStringLiteral("big.txt"))), 0);
    // Copied at once, before anything later in the test could handle events and add ticks that do
    // not belong to the load.
    const int ticksDuringLoad = ticks;
    const qint64 size = content.size();
    // A report follows each full piece that has more after it: at one piece and at two, both with
    // the whole size. The last half piece ends the load and gives none.
    EXPECT_EQ(reports, (std::vector<std::pair<qint64, qint64>>{{TLEdit::ReadChunk, size}, {2 * TLEdit::ReadChunk, size}}));
    // Events are handled after the first piece, then at most every tenth of a second.
    EXPECT_GE(ticksDuringLoad, 1) << "the timer ran while the file was read";
    EXPECT_TRUE(edit->bytes() == content);
}

TEST_F(TLEditTest, DoubleClickIsRaised)
{
    load("word\n");
    int raised = 0;
    edit->OnDblClick = [&](QObject* s) {
        EXPECT_EQ(s, edit);
        ++raised;
    };
    // Mouse events go to the viewport inside the scroll area, which Qt names this way; the editor
    // widget around it is not where a real click would arrive.
    QWidget* viewport = keys()->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    ASSERT_NE(viewport, nullptr);
    const QPointF at(20, 5);
    // The sequence Qt sends for a real double click starts with an ordinary press and release.
    // Neither of these may raise the event, so the count is 1 after the third event.
    QMouseEvent press1(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press1);
    // The fifth argument tells the buttons still held after the event, so it is none for a
    // release, while the button that changed is still named.
    QMouseEvent release1(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                         Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release1);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &twice);
    EXPECT_EQ(raised, 1);
}

} // namespace
