#pragma once
#include <cstddef>
#include <functional>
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
    virtual std::optional<std::string> askPassword(const std::string& archive,
                                                   const std::string& entry) = 0;
};

// Lists archive: one line per entry in the archive's order, the path as stored from character
// 28 on (UTF-8 when the archive flags it, CP437 otherwise). That text names the entry for
// unzipExtract.
int unzipList(const std::string& archive, const std::function<void(std::string_view line)>& addLine);

// Extracts the entry whose listing text is entry into the current directory: its stored
// directories are made, its time and permission bits (never set-uid/set-gid) restored.
// Absolute, drive-letter, backslash and ".." parts of its name are dropped (code Warning).
// No symbolic link is ever followed while creating files; a link entry becomes a link only
// when its target is relative and only goes down (no ".."), otherwise a plain file holding
// the target text (code Warning). An existing file is replaced only when the user agrees.
// The data goes to a temporary file beside the final one and is renamed into place when
// complete, so a failure leaves nothing half-written.
int unzipExtract(const std::string& archive, const std::string& entry, UnzipQuestions& questions);

// Closes the archive kept open between calls. The archive stays open while its path, size
// and times are unchanged, so one call per entry reads the central directory once.
void unzipCloseArchive();

// One extraction run, for its lifetime: "Yes to all" and "No to all" answers hold, and the
// password is asked once (a wrong one is forgotten, a refusal holds). Without a run in force
// each unzipExtract call is a run of its own. Runs do not nest.
class UnzipRun {
public:
    UnzipRun();
    ~UnzipRun();
    UnzipRun(const UnzipRun&) = delete;
    UnzipRun& operator=(const UnzipRun&) = delete;
};

} // namespace platform
