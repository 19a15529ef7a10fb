#pragma once
// The screen watched from a process of its own over a connection of its own, for the benchmarks
// that time what a user waits for until the screen stops changing: the whole screen is read
// again and again, and the time of the last change counts once it has not changed for 800 ms.
// A watching thread in the timed program's process would slow it down: each read of the screen
// allocates and gives back megabytes, which holds up the page faults of its other threads.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace screenwatch {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto kQuiet = std::chrono::milliseconds(800);

inline void require(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Reads the whole screen until it has not changed for kQuiet; the time of its last change.
class ScreenWatch {
public:
    ScreenWatch()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        require(xcb_connection_has_error(connection_) == 0, "cannot reach the X server");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~ScreenWatch() { xcb_disconnect(connection_); }

    std::size_t look()
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                          screen_->width_in_pixels, screen_->height_in_pixels, ~0u),
            nullptr);
        require(image != nullptr, "cannot read the screen");
        const auto* data = reinterpret_cast<const char*>(xcb_get_image_data(image));
        const std::size_t hash = std::hash<std::string_view>{}(
            std::string_view(data, static_cast<std::size_t>(xcb_get_image_data_length(image))));
        std::free(image);
        return hash;
    }

    // From start (the screen as it was looked at last before), the milliseconds until its last
    // change; a negative number when it did not change within 30 s.
    double settle(std::size_t before, Clock::time_point start)
    {
        Clock::time_point lastChange{};
        bool changed = false;
        for (;;) {
            const std::size_t now = look();
            const auto at = Clock::now();
            if (now != before) {
                before = now;
                lastChange = at;
                changed = true;
            } else if (changed && at - lastChange > kQuiet) {
                return Ms(lastChange - start).count();
            }
            if (at - start > std::chrono::seconds(30))
                return -1;
        }
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// A ScreenWatch in a child process, forked before any thread is started. look() takes the
// screen as it is before an action; begin(start) has it time the action from start, and
// finished() and result() give that time.
class WatchProcess {
public:
    WatchProcess()
    {
        int commands[2];
        int results[2];
        require(pipe(commands) == 0 && pipe(results) == 0, "cannot make pipes");
        pid_ = fork();
        require(pid_ >= 0, "cannot fork the screen watch");
        if (pid_ == 0) {
            ::close(commands[1]);
            ::close(results[0]);
            serve(commands[0], results[1]);
        }
        ::close(commands[0]);
        ::close(results[1]);
        commands_ = commands[1];
        results_ = results[0];
    }
    ~WatchProcess()
    {
        ::close(commands_);
        ::close(results_);
        waitpid(pid_, nullptr, 0);
    }
    WatchProcess(const WatchProcess&) = delete;
    WatchProcess& operator=(const WatchProcess&) = delete;

    void look()
    {
        send('L', 0);
        char ack = 0;
        require(::read(results_, &ack, 1) == 1, "the screen watch ended");
    }
    void begin(Clock::time_point start) { send('S', start.time_since_epoch().count()); }
    bool finished() const
    {
        pollfd fd{results_, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1;
    }
    double result()
    {
        double ms = 0;
        require(::read(results_, &ms, sizeof ms) == sizeof ms, "the screen watch ended");
        return ms;
    }

private:
    struct Command {
        char what;
        Clock::rep start;
    };

    void send(char what, Clock::rep start)
    {
        const Command command{what, start};
        require(::write(commands_, &command, sizeof command) == sizeof command, "the screen watch ended");
    }

    [[noreturn]] static void serve(int commands, int results)
    {
        ScreenWatch watch;
        std::size_t before = 0;
        Command command{};
        while (::read(commands, &command, sizeof command) == sizeof command) {
            if (command.what == 'L') {
                before = watch.look();
                if (::write(results, "k", 1) != 1)
                    break;
            } else {
                const double ms = watch.settle(before, Clock::time_point(Clock::duration(command.start)));
                if (::write(results, &ms, sizeof ms) != sizeof ms)
                    break;
            }
        }
        std::_Exit(0);
    }

    pid_t pid_ = 0;
    int commands_ = -1;
    int results_ = -1;
};

// Starts command, looked up on the PATH, without waiting for it.
inline pid_t startProgram(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    require(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0, "cannot start " + command[0]);
    return pid;
}

// A program started with command, from its start until the screen has settled; then it is ended
// and the screen has 300 ms to go back to what it was. Negative when the screen did not settle.
inline double timeProgram(WatchProcess& watch, const std::vector<std::string>& command)
{
    watch.look();
    watch.begin(Clock::now());
    const pid_t pid = startProgram(command);
    const double ms = watch.result();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ms;
}

} // namespace screenwatch
