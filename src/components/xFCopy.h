#pragma once
#include "platform/core/NotifyEvent.h"

#include <QObject>
#include <QString>
#include <cstdint>

// Copies one file to another in blocks, under the busy cursor, letting the application handle
// its pending events while it works and reporting the percentage copied through OnNotify.
//
// The kernel copies the bytes (copy_file_range) a megabyte at a time where the two file systems
// allow it; elsewhere they go through a read buffer and a write buffer of
// platform::fileBufferSize (256 KiB) each. Either way OnNotify follows the copy block by block.
// The target is written to a temporary file in its directory and put in place only when the
// whole source is there, so a copy that fails leaves an existing target as it was. A target
// with more than one name is rewritten in place from that file, keeping a copy of its old
// content meanwhile (platform::ReplacementFile); the copy that an interrupted copy or save left
// is put back into the target before a new copy begins (PutBackEarlier tells).
class TxFileCopy : public QObject {
    Q_OBJECT
public:
    explicit TxFileCopy(QObject* owner = nullptr);

    // Raised whenever Progress changes.
    TNotifyEvent OnNotify;

    QString SourceFile() const { return sourceFile_; }
    void setSourceFile(const QString& path) { sourceFile_ = path; }
    QString TargetFile() const { return targetFile_; }
    void setTargetFile(const QString& path) { targetFile_ = path; }
    // Percentage of the source copied so far, 0 to 100.
    std::int16_t Progress() const { return progress_; }
    // Bytes per block: the unit of the copy loop and of the progress reports. 1 to 32767.
    std::int16_t BlockSize() const { return blockSize_; }
    void setBlockSize(std::int16_t bytes) { blockSize_ = bytes; }
    // Size of the source, taken when the copy starts.
    std::int64_t SourceSize() const { return sourceSize_; }
    // Bytes handed to the target so far.
    std::int64_t BytesCopied() const { return bytesCopied_; }

    // True when the last Execute found the kept copy of an interrupted copy or save onto its
    // target and put it back before copying.
    bool PutBackEarlier() const { return putBackEarlier_; }
    // Stores percent and raises OnNotify, when it differs from Progress.
    void SetProgress(std::int16_t percent);

    // Copies SourceFile to TargetFile; true when the whole source is in the target. False,
    // without a message, when both name one file (by any name or link), the source cannot be
    // read, the target cannot be written or the source shrinks during the copy; ErrorText()
    // then says what failed and why. A source whose length is not its size (a file of /sys)
    // is copied to the end of what it reads. Progress reaches 100 only when the copy is
    // complete: after a failure it stays where the copy stopped.
    bool Execute();

    // Why the last Execute failed, as the standard error box says it ("Cannot copy big.bin
    // to /mnt/small/big.bin: No space left on device"); empty after a copy that succeeded.
    QString ErrorText() const { return errorText_; }

    static constexpr std::int16_t defaultBlockSize = 2048;

private:
    QString sourceFile_;
    QString targetFile_;
    std::int16_t progress_ = 0;
    std::int16_t blockSize_ = defaultBlockSize;
    std::int64_t sourceSize_ = 0;
    std::int64_t bytesCopied_ = 0;
    bool putBackEarlier_ = false;
    QString errorText_;
};
