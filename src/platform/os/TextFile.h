#pragma once
#include "platform/files/FileIdentity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <ctime>
#include <optional>
#include <sys/types.h>

namespace platform {

// The identity of the file a path leads to (by the bytes of its name, see encodeFileName);
// nothing when there is none.
std::optional<FileIdentity> fileIdentity(const QString& path);

// A regular file opened for reading, closed on every path. Opening never blocks (a FIFO or a
// device is refused instead of waited on); errors are thrown as IOError with the path and the
// system's reason.
class InputFile {
public:
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Size when opened (0 for a system file that tells none, as in /proc).
    qint64 size() const { return size_; }
    // The file as it was when opened.
    const FileIdentity& identity() const { return identity_; }
    // True when the file holds more than `bytes` bytes, by a read at its start and one at that
    // place, before anything else is read; false also when either cannot be read.
    bool extendsPast(qint64 bytes) const;
    // Fills buffer up to its size; fewer bytes only at the end of the file.
    qsizetype read(char* buffer, qsizetype capacity);
    // Goes back to the start of the file, for another read of it.
    void rewind();

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
    FileIdentity identity_;
};

// Tells whether a text given in pieces is valid UTF-8; a character may span two pieces.
class Utf8Check {
public:
    void add(QByteArrayView piece);
    // Valid so far, and no character left unfinished.
    bool valid() const { return valid_ && pending_.isEmpty(); }
    // A byte so far is in no valid character, whatever follows.
    bool broken() const { return !valid_; }

private:
    void check(QByteArrayView complete);

    QByteArray pending_;   // an unfinished character at the end of the last piece
    bool valid_ = true;
};

// What a text that is not all valid UTF-8 holds: well-formed characters of more than one byte,
// and bytes that start no well-formed character.
struct Utf8Tally {
    qint64 multibyte = 0;
    qint64 invalid = 0;
    // Bytes that look like UTF-8 with some damage rather than 8-bit text.
    bool mostlyUtf8() const { return multibyte > invalid; }
};
Utf8Tally tallyUtf8(QByteArrayView text);

// Length of the well-formed UTF-8 character at the start of text; 0 when none starts there.
qsizetype utf8CharLength(QByteArrayView text);

// 8-bit text is read as the Windows-1252 set; its five unassigned bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the control characters of the same number.
// The character an 8-bit byte stands for, and the byte of a character (-1 when it has none).
char32_t eightBitChar(unsigned char byte);
int eightBitByte(char32_t c);

// Appends 8-bit text as UTF-8.
void appendEightBitAsUtf8(QByteArrayView bytes, QByteArray& out);
// The length of 8-bit text in UTF-8.
qsizetype eightBitAsUtf8Size(QByteArrayView bytes);

// Where a UTF-8 text holds a character that has no 8-bit byte; the character's offset, or -1.
qsizetype firstNotEightBit(QByteArrayView utf8);
// Appends UTF-8 text as 8-bit bytes; every character must have one (see firstNotEightBit).
void appendUtf8AsEightBit(QByteArrayView utf8, QByteArray& out);

// The character of a UTF-8 text at an offset, for messages: "“α” (U+03B1)".
QString describeCharacter(QByteArrayView utf8, qsizetype at);

// Whether bytes are whole UTF-16 code units of the byte order that pair every surrogate.
bool isValidUtf16(QByteArrayView bytes, bool bigEndian);

// Where a piece of a UTF-8 text may be cut without splitting a character: the largest offset
// not beyond size that starts a character (or size when the text is shorter).
qsizetype utf8CutBefore(QByteArrayView text, qsizetype size);

} // namespace platform
