#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace fixtures {

// Runs work in a child process and, when a delay is given, kills it with SIGKILL that long after
// its start: the moment of a kill is what such a test varies. Gives how long the child ran. A
// child that is not killed must end with work's true.
template <typename Work>
std::chrono::steady_clock::duration runKilledAfter(Work&& work,
                                                   std::optional<std::chrono::steady_clock::duration> delay)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    if (delay) {
        std::this_thread::sleep_for(*delay);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!delay) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's work failed";
    }
    return std::chrono::steady_clock::now() - start;
}

} // namespace fixtures
