#include "components/xFCopy.h"
#include "platform/ui/Application.h"
#include "platform/core/Error.h"
#include "platform/core/FileNames.h"
#include "platform/os/FileIO.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Pending events are handled between steps, but not more often than this: handling the queue
// after each would cost more than the copy.
constexpr auto eventInterval = std::chrono::milliseconds(5);

// Bytes the kernel is asked to copy in one step, at most: about a millisecond of copying, so
// that the application answers between steps.
constexpr std::int64_t stepBytes = 1 << 20;

class EventPacer {
public:
    void between()
    {
        const Clock::time_point now = Clock::now();
        if (now - last_ < eventInterval)
            return;
        platform::processPendingEvents();
        last_ = Clock::now();
    }

private:
    Clock::time_point last_ = Clock::now();
};

std::int16_t percentOf(std::int64_t part, std::int64_t whole)
{
    // A source that grows under the copy still reports at most 100.
    return static_cast<std::int16_t>(std::min<std::int64_t>(part * 100 / whole, 100));
}

// The reason alone of an error whose text names `path`: what follows "<path>: ".
QString reasonOf(const platform::IOError& e, const QString& path)
{
    const QString text = e.message();
    const QString marker = path + QStringLiteral(": ");
    const qsizetype at = text.indexOf(marker);
    return at >= 0 ? text.mid(at + marker.size()) : text;
}

QString fileNameOf(const QString& path)
{
    return platform::visibleFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

} // namespace

TxFileCopy::TxFileCopy(QObject* owner) : QObject(owner) {}

void TxFileCopy::SetProgress(std::int16_t percent)
{
    if (percent == progress_)
        return;
    progress_ = percent;
    fire(OnNotify, this);
}

bool TxFileCopy::Execute()
{
    putBackEarlier_ = false;
    errorText_.clear();
    SetProgress(0);
    const platform::BusyCursor busy;
    // Taken now: handlers that run between blocks may set the fields for the next copy.
    const QString sourcePath = sourceFile_;
    const QString target = targetFile_;
    const std::int16_t block = blockSize_;
    const auto failed = [&](const QString& reason) {
        errorText_ = QStringLiteral("Cannot copy %1 to %2: %3")
                         .arg(fileNameOf(sourcePath), platform::visibleFileName(target), reason);
        return false;
    };
    if (block < 1)
        return failed(QStringLiteral("the block size is %1").arg(block));
    if (platform::sameFile(platform::filePath(sourcePath), platform::filePath(target)))
        return failed(QStringLiteral("they are the same file"));
    std::optional<platform::BufferedReader> source;
    try {
        source.emplace(platform::filePath(sourcePath));
    } catch (const platform::IOError& e) {
        return failed(reasonOf(e, sourcePath));
    }
    const std::int64_t size = source->size();
    sourceSize_ = size;

    try {
        platform::ReplacementFile out(platform::filePath(target), platform::ReplacementFile::Sync::No,
                                      platform::ReplacementFile::Earlier::PutBack);
        putBackEarlier_ = out.putBackEarlier();
        // The kernel copies several blocks in one step; progress is still reported block by
        // block, as a copy through a buffer of BlockSize bytes would report it. 100 waits for
        // the target to be in place.
        const std::int64_t step = std::max<std::int64_t>(block, stepBytes / block * block);
        std::int64_t written = 0;
        bytesCopied_ = 0;
        EventPacer pacer;
        const auto report = [&](std::int16_t percent) {
            if (percent < 100)
                SetProgress(percent);
        };
        // The ends of the blocks inside (from, to), visiting only those where the percentage
        // changes: after each, the first end past the bytes that make the next percent.
        const auto reportBlocks = [&](std::int64_t from, std::int64_t to) {
            std::int64_t at = (from / block + 1) * block;
            while (at < to) {
                const std::int16_t percent = percentOf(at, size);
                if (percent != progress_ && percent < 100) {
                    bytesCopied_ = at;
                    SetProgress(percent);
                    pacer.between();   // the handlers may take their time
                }
                const std::int64_t nextPercentAt = ((percent + 1) * size + 99) / 100;
                at = std::max(at + block, (nextPercentAt + block - 1) / block * block);
            }
        };
        std::size_t n = 0;
        do {
            n = out.copyFrom(*source, static_cast<std::size_t>(step));
            const std::int64_t before = written;
            written += static_cast<std::int64_t>(n);
            if (size != 0)
                reportBlocks(before, written);
            bytesCopied_ = written;
            pacer.between();
            if (size != 0)
                report(percentOf(written, size));
        } while (n != 0);
        // Short of the size taken at the start: either the file was cut under the copy, which
        // would leave a truncated copy in place, or its length was never its size (the files
        // of /sys), and what was read is the whole file.
        if (written < size) {
            const std::int64_t now = source->currentSize();
            if (now != size && now != written)
                return failed(QStringLiteral("it shrank during the copy"));
        }
        out.commit();
    } catch (const platform::IOError& e) {
        return failed(reasonOf(e, target));
    }
    SetProgress(100);
    return true;
}
