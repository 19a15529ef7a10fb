#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform {

// Disables every enabled, visible top-level window of the application for its lifetime; then
// enables those windows again and reactivates the window that was active, on every path.
// Windows that were hidden or already disabled are left as they are. A disabled window takes
// no input, and that includes the window manager's close request.
class DisabledTaskWindows {
public:
    DisabledTaskWindows();
    ~DisabledTaskWindows();
    DisabledTaskWindows(const DisabledTaskWindows&) = delete;
    DisabledTaskWindows& operator=(const DisabledTaskWindows&) = delete;

private:
    class CloseBlocker : public QObject {
    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    QPointer<QWidget> active_;
    std::vector<QPointer<QWidget>> disabled_;
    CloseBlocker closeBlocker_;
};

} // namespace platform
