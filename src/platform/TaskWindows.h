#pragma once
#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform {

// Disables every enabled, visible top-level window of the application for its lifetime; then
// enables those windows again and reactivates the window that was active, on every path.
// Windows that were hidden or already disabled are left as they are.
class DisabledTaskWindows {
public:
    DisabledTaskWindows();
    ~DisabledTaskWindows();
    DisabledTaskWindows(const DisabledTaskWindows&) = delete;
    DisabledTaskWindows& operator=(const DisabledTaskWindows&) = delete;

private:
    QPointer<QWidget> active_;
    std::vector<QPointer<QWidget>> disabled_;
};

} // namespace platform
