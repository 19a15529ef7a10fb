#pragma once
#include <QString>
#include <QStringList>

#include <functional>

// How a wait lets the application run between looks at its condition: events are handled for
// up to eventsMs (0: the pending ones, once), then the thread sleeps napMs.
struct WaitPace {
    int eventsMs = 10;
    int napMs = 0;
};

// Runs the application until done() holds; false when ms pass without it.
bool waitUntil(const std::function<bool()>& done, int ms = 3000, WaitPace pace = {});

// Runs a program with arguments (no shell) for up to 10 s; its standard output, trimmed.
QString commandOutput(const QString& program, const QStringList& arguments);
