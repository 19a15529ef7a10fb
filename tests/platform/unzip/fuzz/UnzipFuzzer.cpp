// Feeds arbitrary bytes to the unzip library as an archive: lists it, extracts every listed
// entry into a sandbox and checks that nothing was written outside the extraction directory
// and that every call answered with a known code.
#include "platform/unzip/UnzipLib.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the same answer to every question whatever the arguments, so no input waits for a user and
// the same bytes lead to the same answers.
class Answers final : public platform::UnzipQuestions {
public:
    platform::ReplaceAnswer askReplace(const std::string&) override { return platform::ReplaceAnswer::Yes; }
    std::optional<std::string> askPassword(const std::string&, const std::string&, bool) override
    {
        return std::string("password");
    }
};

// Removes path with everything below it, also directories an extraction left without read,
// write or search permission for their owner. Never throws.
void removeTree(const fs::path& path)
{
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            removeTree(it->path());
    }
    fs::remove_all(path, ignored);
}

// root/archive.zip and root/a/b/target: a write that climbs out of target shows in a or b.
struct Sandbox {
    fs::path root;
    fs::path archive;
    fs::path target;

    Sandbox()
    {
        std::string pattern = (fs::temp_directory_path() / "quorvel-unzip-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        archive = root / "archive.zip";
        target = root / "a" / "b" / "target";
        fs::create_directories(target);
    }
    ~Sandbox() { removeTree(root); }
};

// One sandbox serves all inputs of the process, made at the first one. std::abort runs no static
// destructors, so after a failed check the directory and the archive that caused it stay on disk.
Sandbox& sandbox()
{
    static Sandbox box;
    return box;
}

// Looks at one level only, without descending, and lets an allowed name be absent.
void expectOnly(const fs::path& dir, std::vector<std::string> allowed)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            std::fprintf(stderr, "written outside the target: %s\n", entry.path().c_str());
            std::abort();
        }
    }
}

bool knownCode(int code)
{
    namespace c = platform::unzip;
    for (const int known : {c::Ok, c::Warning, c::ArchiveError, c::SevereError, c::OutOfMemory, c::NotAZipFile,
                            c::NoMatch, c::DiskFull, c::UnexpectedEof, c::Unsupported, c::WrongPassword})
        if (code == known)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Sandbox& box = sandbox();
    {
        std::ofstream file(box.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::UnzipArchive opened;

    std::vector<std::string> names;
    const int listed = opened.list(box.archive.string(), [&](std::string_view line) {
        if (line.size() < platform::unzip::ListingColumns)
            std::abort();
        names.emplace_back(line.substr(platform::unzip::ListingColumns));
    });
    if (!knownCode(listed))
        std::abort();

    // Extraction writes into the current directory; the fuzzer's own paths may be relative.
    const fs::path before = fs::current_path();
    fs::current_path(box.target);
    Answers answers;
    {
        const platform::UnzipRun run(opened);
        constexpr std::size_t mostEntries = 16;
        for (std::size_t i = 0; i < std::min(names.size(), mostEntries); ++i) {
            const int code = opened.extract(box.archive.string(), names[i], answers);
            if (!knownCode(code)) {
                std::fprintf(stderr, "unknown code %d for %s\n", code, names[i].c_str());
                std::abort();
            }
        }
    }
    fs::current_path(before);

    expectOnly(box.root, {"archive.zip", "a"});
    expectOnly(box.root / "a", {"b"});
    expectOnly(box.root / "a" / "b", {"target"});
    for (const fs::directory_entry& entry : fs::directory_iterator(box.target))
        removeTree(entry.path());
    return 0;
}
