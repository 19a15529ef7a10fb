/*
 * Reads regular files through a descriptor, tests bytes for UTF-8 or UTF-16, and converts text
 * between UTF-8 and the 8-bit set. InputFile holds the descriptor, and its position is what
 * successive reads advance. The scans over UTF-8 text skip plain stretches with asciiRun and judge
 * the rest with utf8CharLength. Utf8Check remembers bytes between calls: those of a character that
 * the end of a piece cut in two. Going to 8-bit text takes two steps: firstNotEightBit shows that
 * each character has a byte, then appendUtf8AsEightBit writes them.
 */
#include "platform/os/TextFile.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"
#include "platform/files/SystemCalls.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

QString systemMessage(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

[[noreturn]] void throwIO(const QString& what, const QString& path, int code)
{
    // The three texts go in by one call of arg(), which replaces all places at once; a path that
    // itself holds "%3" is therefore left as it is.
    throw IOError(code, QStringLiteral("%1 %2: %3").arg(what, path, systemMessage(code)));
}

// Length of the character a UTF-8 lead byte starts; 1 for a byte that starts none.
qsizetype utf8Length(unsigned char lead)
{
    // Only the lead byte is looked at, so 0xC0 counts as two bytes although it can start no valid
    // character; the validity check of the collected bytes rejects it later.
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    return 1;
}

// Where the last character of piece starts when it does not end there; -1 when it does.
qsizetype unfinishedTail(QByteArrayView piece)
{
    const qsizetype size = piece.size();
    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For E2 82 the lead is found
    // at back 2 and wants 3 bytes, so the tail starts at size - 2; for E2 82 AC it is found at
    // back 3 and nothing is unfinished.
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(piece[size - back]);
        if ((byte & 0xC0) != 0x80)
            return utf8Length(byte) > back ? size - back : -1;
    }
    // Reached for an empty piece or one that ends in continuation bytes without a lead in reach;
    // those stay in the piece, where check() finds them invalid.
    return -1;
}

// Characters of the bytes 0x80-0x9F; 0 where the set assigns none.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// How many bytes from the start of text are ASCII, eight at a time where it can.
qsizetype asciiRun(QByteArrayView text)
{
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (std::uint64_t word = 0; i + 8 <= n; i += 8) {
        // Copied rather than read through a cast pointer, since p + i need not be aligned. The
        // mask has the top bit of all eight bytes, so the byte order of the word does not matter.
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    // Finds the exact end inside the block that stopped the loop above, or goes through the last
    // bytes that fill no block.
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

// The character a well-formed UTF-8 sequence of the given length encodes.
char32_t decodeUtf8(QByteArrayView text, qsizetype length)
{
    // Nothing is checked here: length must be a non-zero result of utf8CharLength for the same
    // text. E2 82 AC with length 3 gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    switch (length) {
    case 1: return byte(0);
    case 2: return char32_t(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return char32_t(byte(0) & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return char32_t(byte(0) & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12
            | char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    // The bytes the file is opened and written by: a name that is no valid UTF-8 holds its
    // stray bytes as escapes, which the locale's encoding would not give back.
    return fileIdentity(platform::encodeFileName(path).constData());
}

InputFile::InputFile(const QString& path) : path_(path)
{
    const QByteArray native = platform::encodeFileName(path);
    // O_NONBLOCK makes the open of a FIFO without a writer return at once, so that the type check
    // below can refuse it; O_NOCTTY keeps a terminal from becoming the process's controlling one.
    fd_ = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        throwIO(QStringLiteral("Cannot open"), path_, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // Saved before close(), which may change errno. The descriptor is closed by hand because
        // the destructor does not run for an object whose constructor throws.
        const int code = errno;
        ::close(fd_);
        throwIO(QStringLiteral("Cannot open"), path_, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        throw IOError(code, QStringLiteral("Cannot open %1: %2").arg(path_,
            S_ISDIR(st.st_mode) ? systemMessage(code) : QStringLiteral("Not a regular file")));
    }
    size_ = st.st_size;
    identity_ = FileIdentity::of(st);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InputFile::extendsPast(qint64 bytes) const
{
    // Eight bytes from an eight-byte boundary: some system files take no other reads. A file
    // whose start cannot be read is left to the reads to tell why.
    const auto readAt = [this](qint64 at) {
        char probe[8];
        return retryOnInterrupt([&] { return ::pread(fd_, probe, sizeof probe, static_cast<off_t>(at)); });
    };
    // Rounded down to the boundary: for 13 bytes the probe is at 8 and must return more than 5.
    // pread leaves the file position alone, so a later read() still begins where it would have.
    const qint64 at = bytes / 8 * 8;
    return readAt(0) > 0 && readAt(at) > bytes - at;
}

qsizetype InputFile::read(char* buffer, qsizetype capacity)
{
    qsizetype filled = 0;
    while (filled < capacity) {
        // One call may return less than was asked for before the end of the file, so the loop goes
        // on until the buffer is full or a read gives 0. An error throws even when part of the
        // buffer is filled.
        const ssize_t got = retryOnInterrupt(
            [&] { return ::read(fd_, buffer + filled, static_cast<size_t>(capacity - filled)); });
        if (got < 0)
            throwIO(QStringLiteral("Cannot read"), path_, errno);
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void InputFile::rewind()
{
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        throwIO(QStringLiteral("Cannot read"), path_, errno);
}

void Utf8Check::add(QByteArrayView piece)
{
    // One invalid byte settles the answer for good; later pieces are not looked at.
    if (!valid_)
        return;
    if (!pending_.isEmpty()) {
        // At least 1, because bytes are kept in pending_ only while their lead byte asks for more.
        // After E2 82 it is 1, and an AC at the start of the next piece completes the character.
        const qsizetype need = utf8Length(static_cast<unsigned char>(pending_[0])) - pending_.size();
        const qsizetype take = std::min(need, piece.size());
        pending_.append(piece.first(take));
        piece = piece.sliced(take);
        // The piece ended before the character did; all of it is in pending_ now and there is
        // nothing else to check.
        if (take < need)
            return;
        // The bytes were taken by count alone. If one of them is no continuation byte, as in E2 82
        // 41, this check finds it.
        check(pending_);
        pending_.clear();
    }
    // The cut-off character is set aside before the check, which would otherwise call a text
    // invalid for being split there.
    const qsizetype tail = unfinishedTail(piece);
    if (tail >= 0) {
        pending_ = piece.sliced(tail).toByteArray();
        piece = piece.first(tail);
    }
    check(piece);
}

void Utf8Check::check(QByteArrayView complete)
{
    if (!valid_ || complete.isEmpty())
        return;
    if (!complete.isValidUtf8())
        valid_ = false;
}

qsizetype utf8CharLength(QByteArrayView text)
{
    if (text.isEmpty())
        return 0;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    // 0xC0 and 0xC1 are left out, since they could only encode characters below 0x80, which have a
    // one-byte form. They, stray continuation bytes and leads above 0xF4 end in the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;        // no overlong forms
        if (lead == 0xED) high = 0x9F;       // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;       // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is compared first, so that byte(1) is not read beyond a text that ends after its
    // lead byte.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    // The special ranges concern the second byte alone; the third and fourth may be any
    // continuation byte.
    for (qsizetype i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

Utf8Tally tallyUtf8(QByteArrayView text)
{
    Utf8Tally tally;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            i += asciiRun(text.sliced(i));
            continue;
        }
        // A bad byte advances by one, so the search for a character resumes right behind it. C3 A9
        // E9 20 counts one multibyte character and one invalid byte, the E9, as a space cannot
        // follow it.
        const qsizetype length = utf8CharLength(text.sliced(i));
        if (length == 0) {
            ++tally.invalid;
            ++i;
        } else {
            ++tally.multibyte;
            i += length;
        }
    }
    return tally;
}

char32_t eightBitChar(unsigned char byte)
{
    // Outside 0x80-0x9F the set agrees with the first 256 Unicode characters, so 0xE9 is U+00E9,
    // while 0x80 comes from the table as U+20AC.
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    const char16_t c = windows1252High[byte - 0x80];
    return c ? c : byte;
}

int eightBitByte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // The reverse of eightBitChar: U+20AC gives 0x80. An empty entry matches the control character
    // of its own number, so U+0081 gives 0x81, but U+0080 gives -1 because that byte is taken.
    for (int i = 0; i < 32; ++i) {
        const char16_t assigned = windows1252High[static_cast<std::size_t>(i)];
        if (assigned ? assigned == c : c == char32_t(0x80 + i))
            return 0x80 + i;
    }
    return -1;
}

void appendEightBitAsUtf8(QByteArrayView bytes, QByteArray& out)
{
    // Written through a pointer into room for the longest outcome, three bytes a byte.
    const qsizetype start = out.size();
    // The resize may move the buffer, so bytes must not be a view into out, and the pointer is
    // taken only afterwards.
    out.resize(start + 3 * bytes.size());
    char* to = out.data() + start;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            const qsizetype run = asciiRun(bytes.sliced(i));
            std::memcpy(to, bytes.data() + i, static_cast<std::size_t>(run));
            to += run;
            // One less than the run, as the loop adds the last step itself.
            i += run - 1;
            continue;
        }
        const char32_t c = eightBitChar(static_cast<unsigned char>(bytes[i]));
        // Below 0x800 two bytes do, else three: 0xE9 becomes C3 A9 and 0x80, as U+20AC, becomes E2
        // 82 AC. The set has no character that needs four.
        if (c < 0x800) {
            *to++ = static_cast<char>(0xC0 | (c >> 6));
        } else {
            *to++ = static_cast<char>(0xE0 | (c >> 12));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    out.resize(to - out.constData());
}

qsizetype eightBitAsUtf8Size(QByteArrayView bytes)
{
    // Starts from one byte for each and adds what the longer ones need on top: "A", 0xE9, 0x80
    // give 3 + 1 + 2 = 6. It must agree with what appendEightBitAsUtf8 writes.
    qsizetype size = bytes.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            i += asciiRun(bytes.sliced(i)) - 1;
            continue;
        }
        size += eightBitChar(byte) < 0x800 ? 1 : 2;
    }
    return size;
}

qsizetype firstNotEightBit(QByteArrayView utf8)
{
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size;) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            i += asciiRun(utf8.sliced(i));
            continue;
        }
        const qsizetype length = utf8CharLength(utf8.sliced(i));
        // A malformed byte stops the search as well, so -1 also means that the whole text is
        // well-formed.
        if (length == 0 || eightBitByte(decodeUtf8(utf8.sliced(i), length)) < 0)
            return i;
        i += length;
    }
    return -1;
}

void appendUtf8AsEightBit(QByteArrayView utf8, QByteArray& out)
{
    const qsizetype start = out.size();
    // Enough room, since a character takes at least one byte in UTF-8 and becomes exactly one
    // here; the surplus is cut off at the end.
    out.resize(start + utf8.size());
    char* to = out.data() + start;
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            const qsizetype run = asciiRun(utf8.sliced(i));
            std::memcpy(to, utf8.data() + i, static_cast<std::size_t>(run));
            to += run;
            i += run;
            continue;
        }
        // A length of 1 here means a byte that starts no character, since ASCII was handled above;
        // it is copied unchanged.
        const qsizetype length = std::max<qsizetype>(1, utf8CharLength(utf8.sliced(i)));
        *to++ = static_cast<char>(length == 1 ? lead : eightBitByte(decodeUtf8(utf8.sliced(i), length)));
        i += length;
    }
    out.resize(to - out.constData());
}

QString describeCharacter(QByteArrayView utf8, qsizetype at)
{
    // The offset must lie inside the text: the branch for a malformed byte reads rest[0].
    const QByteArrayView rest = utf8.sliced(at);
    const qsizetype length = utf8CharLength(rest);
    if (length == 0) {
        return QStringLiteral("the byte 0x%1")
            .arg(QString::number(static_cast<unsigned char>(rest[0]), 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    const char32_t c = decodeUtf8(rest, length);
    const QString code = QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("\u201C%1\u201D (U+%2)").arg(QString::fromUtf8(rest.first(length)), code);
}

bool isValidUtf16(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return false;
    bool pending = false;   // a high surrogate waits for its low one
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]);
        const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // One comparison covers both errors: a high surrogate without a low one next, and a low
        // one that no high one precedes. D83D DE00 passes; either half alone does not.
        if (pending != low)
            return false;
        pending = high;
    }
    // A high surrogate at the very end still waits for its partner. Empty input is valid.
    return !pending;
}

qsizetype utf8CutBefore(QByteArrayView text, qsizetype size)
{
    if (size >= text.size())
        return text.size();
    // text[size] can be read because size is less than the length here. For 61 E2 82 AC and size 3
    // it steps back from AC over 82 to E2 and returns 1. Offset 0 is not tried; when no start is
    // found the result is size itself.
    for (qsizetype back = 0; back < 4 && back < size; ++back) {
        if ((static_cast<unsigned char>(text[size - back]) & 0xC0) != 0x80)
            return size - back;
    }
    return size;
}

} // namespace platform
