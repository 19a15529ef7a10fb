#include "components/xFCopy.h"
#include "platform/ui/Application.h"
#include "platform/core/Error.h"
#include "platform/os/FileIO.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Pending events are handled between blocks, but not more often than this: a block of 2048
// bytes takes well under a microsecond, and handling the queue after each would cost more
// than the copy.
constexpr auto eventInterval = std::chrono::milliseconds(5);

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
        platform::ReplacementFile out(platform::filePath(target), platform::ReplacementFile::Sync::No);
        std::vector<char> buffer(static_cast<std::size_t>(block));
        std::int64_t written = 0;
        bytesCopied_ = 0;
        EventPacer pacer;
        std::size_t n = 0;
        do {
            n = source->read(buffer);
            out.write(std::span<const char>(buffer.data(), n));
            written += static_cast<std::int64_t>(n);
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
