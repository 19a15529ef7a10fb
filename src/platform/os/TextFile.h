#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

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
    // True when the file holds more than `bytes` bytes, by a read at its start and one at that
    // place, before anything else is read; false also when either cannot be read.
    bool extendsPast(qint64 bytes) const;
    // Fills buffer up to its size; fewer bytes only at the end of the file.
    qsizetype read(char* buffer, qsizetype capacity);

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

// Tells whether a text given in pieces is valid UTF-8; a character may span two pieces.
class Utf8Check {
public:
    void add(QByteArrayView piece);
    // Valid so far, and no character left unfinished.
    bool valid() const { return valid_ && pending_.isEmpty(); }

private:
    void check(QByteArrayView complete);

    QByteArray pending_;   // an unfinished character at the end of the last piece
    bool valid_ = true;
};

} // namespace platform
