// A program for the tests that start real processes.
//   ProgHelper                        sleeps for $PROG_HELPER_SLEEP_MS (none when unset), then ends
//   ProgHelper sleep <ms>             sleeps, then ends
//   ProgHelper leave <ms>             leaves a process of its own that sleeps for <ms> in its
//                                     session, and ends at once
//   ProgHelper args <file> [words...] writes the words to <file>, each ended by a NUL, and
//                                     what it was started with to <file>.env; both appear at once
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void writeAtOnce(const std::string& path, const std::string& content)
{
    const std::string temp = path + ".part";
    std::ofstream(temp, std::ios::binary) << content;
    std::rename(temp.c_str(), path.c_str());
}

bool stdinIsDevNull()
{
    struct stat in {};
    struct stat null {};
    return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev
        && S_ISCHR(in.st_mode);
}

// Open descriptors above stderr, but the one that lists them.
std::string extraDescriptors()
{
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return "?";
    while (const dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(dir))
            list += std::string(list.empty() ? "" : ",") + e->d_name;
    }
    closedir(dir);
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        const char* ms = std::getenv("PROG_HELPER_SLEEP_MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atoi(ms) : 0));
        return 0;
    }
    const std::string mode = argv[1];
    if (mode == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "leave" && argc == 3) {
        const pid_t child = fork();
        if (child == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
            _exit(0);
        }
        return child > 0 ? 0 : 1;
    }
    if (mode == "args" && argc >= 3) {
        std::string words;
        for (int i = 3; i < argc; ++i)
            words += std::string(argv[i]) + '\0';
        const std::string env = "own-session=" + std::to_string(getsid(0) == getpid()) + "\n"
            + "stdin-null=" + std::to_string(stdinIsDevNull()) + "\n"
            + "extra-fds=" + extraDescriptors() + "\n";
        writeAtOnce(std::string(argv[2]) + ".env", env);
        writeAtOnce(argv[2], words);
        return 0;
    }
    std::fprintf(stderr, "usage: ProgHelper [sleep <ms> | leave <ms> | args <file> [words...]]\n");
    return 2;
}
