#include "components/xFCopy.h"
#include "platform/ui/Application.h"
#include "platform/core/Error.h"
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

std::optional<platform::BufferedReader> openSource(const QString& path)
{
    try {
        return std::optional<platform::BufferedReader>(std::in_place, platform::filePath(path));
    } catch (const platform::IOError&) {
        return std::nullopt;
    }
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
    SetProgress(0);
    const platform::BusyCursor busy;
    // Taken now: handlers that run between blocks may set the fields for the next copy.
    const QString target = targetFile_;
    const std::int16_t block = blockSize_;
    if (block < 1 || platform::sameFile(platform::filePath(sourceFile_), platform::filePath(target)))
        return false;
    std::optional<platform::BufferedReader> source = openSource(sourceFile_);
    if (!source)
        return false;
    const std::int64_t size = source->size();
    sourceSize_ = size;

    bool copied = false;
    try {
        platform::ReplacementFile out(platform::filePath(target), platform::ReplacementFile::Sync::No,
                                      platform::ReplacementFile::Earlier::PutBack);
        putBackEarlier_ = out.putBackEarlier();
        // The kernel copies several blocks in one step; progress is still reported block by
        // block, as a copy through a buffer of BlockSize bytes would report it.
        const std::int64_t step = std::max<std::int64_t>(block, stepBytes / block * block);
        std::int64_t written = 0;
        bytesCopied_ = 0;
        EventPacer pacer;
        // The ends of the blocks inside (from, to), visiting only those where the percentage
        // changes: after each, the first end past the bytes that make the next percent.
        const auto reportBlocks = [&](std::int64_t from, std::int64_t to) {
            std::int64_t at = (from / block + 1) * block;
            while (at < to) {
                const std::int16_t percent = percentOf(at, size);
                if (percent != progress_) {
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
                SetProgress(percentOf(written, size));
        } while (n != 0);
        // A source that shrank under the copy would leave a truncated file in place.
        if (written >= size) {
            out.commit();
            copied = true;
        }
    } catch (const platform::IOError&) {
        copied = false;
    }
    SetProgress(100);
    return copied;
}
