#include "platform/ui/Slices.h"

#include <QCoreApplication>
#include <chrono>

namespace platform {

namespace {

// Long enough that handling events costs little of the work, short enough that a click or a
// repaint waits no longer than the eye notices.
constexpr std::chrono::milliseconds sliceLength{12};

} // namespace

bool runInSlices(const std::function<bool(StepDeadline)>& step, const std::function<bool()>& stillWanted)
{
    bool sliced = false;
    while (!step(std::chrono::steady_clock::now() + sliceLength)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!stillWanted())
            return false;
        sliced = true;
    }
    // Work that took slices has one more round: what the caller does with the result does
    // not add to the last slice's wait.
    if (sliced) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return stillWanted();
    }
    return true;
}

} // namespace platform
