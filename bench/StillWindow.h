#pragma once
// The main window as the benchmarks that watch the screen time it, and the timing of an action
// in it until the screen settles (ScreenWatch.h).
#include "ScreenWatch.h"
#include "components/Nstatln.h"
#include "mainwindow/Quorvel.h"

#include <QApplication>
#include <QDir>

#include <chrono>
#include <functional>
#include <memory>

// The main window started in dir, 1024 x 768 at 0, 0, its clock off and its carets not blinking:
// either would change the screen on its own.
inline std::unique_ptr<TQuorvel> makeStillWindow(const QString& dir)
{
    QDir::setCurrent(dir);
    QApplication::setCursorFlashTime(0);
    auto window = std::make_unique<TQuorvel>();
    window->Sl1->setShowDate(false);
    window->Sl1->setShowTime(false);
    window->resize(1024, 768);
    window->move(0, 0);
    return window;
}

// Handles the window's events for ms milliseconds, untimed: what an action left to do settles.
inline void handleEventsFor(int ms)
{
    const auto until = screenwatch::Clock::now() + std::chrono::milliseconds(ms);
    while (screenwatch::Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// From just before action until the screen stops changing, the window's events handled meanwhile.
inline double timeInWindow(screenwatch::WatchProcess& watch, const std::function<void()>& action)
{
    watch.look();
    watch.begin(screenwatch::Clock::now());
    action();
    while (!watch.finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.result();
}
