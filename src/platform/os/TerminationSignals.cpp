/*
 * Turns SIGTERM and SIGHUP into ordinary calls from the Qt event loop. The handler writes the
 * signal's number as one byte to a pipe, whose notifier makes readSignals pass it to the callback.
 * The pipe's global descriptor serves one object at a time.
 */
#include "platform/os/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int handled[] = {SIGTERM, SIGHUP};

// The write end of the pipe, for the signal handler (which may only write to it).
std::atomic<int> signalPipe{-1};

extern "C" void onTerminationSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;   // the signals then keep their default action
    readEnd_ = UniqueFd(fds[0]);
    writeEnd_ = UniqueFd(fds[1]);
    // Set before the handlers go in, so the first signal already finds the pipe.
    signalPipe.store(writeEnd_.get());
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!writeEnd_)
        return;
    // Done before the members close the pipe, so a later signal cannot write to a closed or reused
    // descriptor.
    for (const int signal : handled)
        std::signal(signal, SIG_DFL);
    signalPipe.store(-1);
}

void TerminationSignals::readSignals()
{
    // Bytes beyond 16 keep the pipe readable, so the notifier fires again.
    unsigned char received[16];
    const ssize_t n = ::read(readEnd_.get(), received, sizeof received);
    for (ssize_t i = 0; i < n; ++i)
        if (onSignal_)
            onSignal_(received[i]);
}

} // namespace platform
