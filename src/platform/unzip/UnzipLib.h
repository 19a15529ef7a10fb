#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The unzip library: lists a zip archive and extracts its entries one by one into the current
// directory, answering with the Info-ZIP UnZip return codes. Texts are UTF-8. Nothing here
// knows a window: questions go through UnzipQuestions, listing lines through a callback.
namespace platform {

namespace unzip {
inline constexpr int Ok = 0;
inline constexpr int Warning = 1;           // done, but a name or a link had to be altered
inline constexpr int ArchiveError = 2;      // an entry's data is damaged (CRC, compressed data)
inline constexpr int SevereError = 3;       // the archive's structure is inconsistent
inline constexpr int OutOfMemory = 4;
inline constexpr int NotAZipFile = 9;       // missing, unreadable or not a zip archive
inline constexpr int BadParameters = 10;
inline constexpr int NoMatch = 11;          // no entry of that name
inline constexpr int DiskFull = 50;         // the output could not be created or written
inline constexpr int UnexpectedEof = 51;
inline constexpr int Unsupported = 81;      // compression or encryption method not supported
inline constexpr int WrongPassword = 82;    // wrong password, or none given

// Password answers a run takes before it stops asking.
inline constexpr int PasswordTries = 3;

// Characters before the entry's path in a listing line: size, date and time columns.
inline constexpr std::size_t ListingColumns = 27;
} // namespace unzip

enum class ReplaceAnswer { Yes, No, YesToAll, NoToAll };

// What extraction asks the user.
class UnzipQuestions {
public:
    virtual ~UnzipQuestions() = default;
    // May the existing file at path (relative to the current directory) be replaced?
    virtual ReplaceAnswer askReplace(const std::string& path) = 0;
    // The password for the encrypted entry of archive; nothing when the user gives none.
    // wrongBefore: the last password given in this run was wrong.
    virtual std::optional<std::string> askPassword(const std::string& archive, const std::string& entry,
                                                   bool wrongBefore) = 0;
    // Called now and then while an entry's data is written, so the caller may answer events.
    virtual void working() {}
};

// What an extraction call tells besides its code.
struct UnzipReport {
    bool extracted = false;  // the entry is in place, perhaps under an altered name
    std::string reason;      // when the code is not Ok: the entry's name and what happened
    int systemError = 0;     // the system's error number, when the file system failed
    bool noPassword = false; // code WrongPassword: skipped, the user gave no password
    bool targetMissing = false;  // the extraction directory named could not be entered
    bool damaged = false;    // code Warning: the archive is damaged, its entries were recovered
};

// One archive as a window sees it: opened at its listing and kept open between calls while its
// path, size and times are unchanged, so one call per entry reads the central directory once;
// within a run it is looked at only at the first call. Each object holds its own archive and
// run: two objects never see each other's.
class UnzipArchive {
public:
    UnzipArchive();
    ~UnzipArchive();
    UnzipArchive(const UnzipArchive&) = delete;
    UnzipArchive& operator=(const UnzipArchive&) = delete;

    // Lists archive: one line per entry in the archive's order, the path as stored from
    // character 28 on (UTF-8 when the archive flags it, CP437 otherwise). That text names one
    // entry each: bytes that are not the UTF-8 they claim to be show as U+FFFD, control
    // characters as ^X (^J for a newline), and a name listed before is followed by " [n]", n
    // its line's number. An archive with data before it (a self-extracting one) lists with
    // code Warning, as do extractions from it. An archive that cannot be listed says why in
    // report's reason, as Info-ZIP's unzip would.
    int list(const std::string& archive, const std::function<void(std::string_view line)>& addLine,
             UnzipReport* report = nullptr);

    // Extracts the entry on line index (from 0) of archive's listing into the current
    // directory: its stored directories are made, its time and permission bits (never
    // set-uid/set-gid) restored. Absolute, drive-letter, backslash and ".." parts of its name
    // are dropped (code Warning). Control characters are dropped from the name, and an entry
    // whose path would be longer than the system can address (PATH_MAX, or NAME_MAX for one
    // part) is refused (code Warning). No symbolic link is ever followed while creating files;
    // a link entry becomes a link only when its target is relative and only goes down (no
    // ".."), otherwise a plain file holding the target text (code Warning). An existing file is
    // replaced only when the user agrees. The data goes to a temporary file beside the final
    // one and is renamed into place when complete, so a failure leaves nothing half-written. A
    // stored directory this run made gets its own time and permission bits when the run ends,
    // after its contents are written. directory, when given, is the extraction directory
    // instead of the current one, which stays as it is; within a run it is entered once.
    int extract(const std::string& archive, std::size_t index, UnzipQuestions& questions,
                UnzipReport* report = nullptr, const std::string& directory = {});
    // The same for the entry whose listing text is entry.
    int extract(const std::string& archive, const std::string& entry, UnzipQuestions& questions,
                UnzipReport* report = nullptr, const std::string& directory = {});

    // Closes the archive; the next call opens it again.
    void close();

    struct State;

private:
    friend class UnzipRun;
    std::unique_ptr<State> state_;
};

// One extraction run of an archive object, for its lifetime: "Yes to all" and "No to all"
// answers hold, and the password is asked once; a wrong one is asked again at once, up to
// PasswordTries answers in all, and a refusal holds. Without a run in force each extract call
// is a run of its own. Runs of one object do not nest.
class UnzipRun {
public:
    explicit UnzipRun(UnzipArchive& archive);
    ~UnzipRun();
    UnzipRun(const UnzipRun&) = delete;
    UnzipRun& operator=(const UnzipRun&) = delete;

private:
    UnzipArchive::State& state_;
};

} // namespace platform
