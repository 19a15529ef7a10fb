// Starts a program under the X server in DISPLAY and measures the time until its top-level
// window titled TITLE is mapped and until the program first draws into it (the X server's
// damage report: the first paint the user sees), then its resident memory after a second of
// idling. Usage: startup_probe TITLE RUNS PROGRAM [ARGS...]; prints the medians of the mapped
// and the painted milliseconds and of the KiB.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Each run opens its own X connection, asks for map notices on the root window, spawns the program
// and handles events until a mapped window has the wanted title. It then lets the program idle,
// reads its memory from /proc and ends it before the next run starts. A failed connection, spawn
// or wait ends the probe with exit code 3, 4 or 5, without printing medians.
extern char** environ;

namespace {

std::string windowName(xcb_connection_t* c, xcb_window_t w)
{
    // The length is in 4-byte units, so at most 256 * 4 = 1024 bytes of the title are read. A
    // window without the property gives an empty name.
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply)
        return {};
    std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // "VmRSS:" is 6 characters long and strtol skips the blanks after it, so "VmRSS:    5120 kB"
    // gives 5120. Without such a line the result is -1.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TITLE RUNS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const int runs = std::atoi(argv[2]);
    std::vector<double> times;
    std::vector<double> paints;
    std::vector<long> memory;
    for (int run = 0; run < runs; ++run) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c))
            return 3;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (damage == nullptr || !damage->present) {
            std::fprintf(stderr, "%s: the X server has no DAMAGE extension\n", argv[0]);
            return 3;
        }
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);

        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[3], nullptr, nullptr, argv + 3, environ) != 0)
            return 4;
        // Waits for the window, but not for a program that ended or hangs before showing it.
        const auto deadline = start + std::chrono::seconds(10);
        const auto since = [&start] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        double ms = -1;
        double painted = -1;
        xcb_window_t shown = XCB_NONE;
        while (painted < 0 && std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (event == nullptr) {
                if (xcb_connection_has_error(c))
                    break;
                pollfd display{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&display, 1, 5);
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Every new top-level window reports what is drawn into it from now on, so
                // that a paint right after the map is not missed.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                xcb_damage_create(c, xcb_generate_id(c), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            } else if (type == XCB_MAP_NOTIFY && ms < 0) {
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                if (windowName(c, window) == title) {
                    ms = since();
                    shown = window;
                }
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY && ms >= 0 &&
                       reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable == shown) {
                painted = since();
            }
            std::free(event);
        }
        xcb_disconnect(c);
        if (painted < 0) {
            std::fprintf(stderr, "%s: no window titled %s appeared and was painted\n", argv[0], title.c_str());
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 5;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        memory.push_back(residentKiB(pid));
        times.push_back(ms);
        paints.push_back(painted);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::sort(times.begin(), times.end());
    std::sort(paints.begin(), paints.end());
    std::sort(memory.begin(), memory.end());
    std::printf("%.1f %.1f %ld\n", times[times.size() / 2], paints[paints.size() / 2], memory[memory.size() / 2]);
    return 0;
}
