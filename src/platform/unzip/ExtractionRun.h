#pragma once
#include "platform/unzip/KeptArchive.h"
#include "platform/unzip/OutputFiles.h"
#include "platform/unzip/UnzipLib.h"

#include "platform/files/PendingFile.h"

#include <zip.h>

#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string.h>  // explicit_bzero
#include <sys/types.h>
#include <unordered_set>
#include <vector>

// One extraction run, and one call on an archive object.
namespace platform::unzip {

// A stored directory this run made, to get its own bits and time once its contents are in.
struct MadeDirectory {
    std::string base;                // the extraction directory
    std::vector<std::string> parts;  // below it
    std::optional<mode_t> mode;
    std::time_t modified = 0;
};

// The directory the run's last file went to, kept open for the next one.
struct ParentCache {
    std::string base;
    std::vector<std::string> parts;
    Fd dir;
};

struct RunState {
    bool inForce = false;
    ParentCache parent;
    std::string targetPath;  // the extraction directory last entered, kept open
    Fd target;
    std::string checkedArchive;  // the archive found unchanged at the run's first call
    std::optional<ReplaceAnswer> toAll;  // YesToAll or NoToAll, once given
    std::optional<std::string> password;
    bool passwordRefused = false;
    bool passwordWrong = false;          // the last one given was wrong
    int passwordsGiven = 0;
    std::unordered_set<std::string> made;  // directories made in this run
    std::vector<MadeDirectory> directories;

    void forgetPassword()
    {
        if (password) {
            explicit_bzero(password->data(), password->size());
            password.reset();
        }
    }
    void reset()
    {
        toAll.reset();
        forgetPassword();
        passwordRefused = false;
        passwordWrong = false;
        passwordsGiven = 0;
        made.clear();
        directories.clear();
        parent.dir.reset();
        parent.parts.clear();
        target.reset();
        targetPath.clear();
        checkedArchive.clear();
    }
};

// Gives the run's stored directories their own bits and times, and forgets the run.
void endRun(RunState& run);

struct Copied;
enum class Placing { Free, Replace, Keep };

} // namespace platform::unzip

namespace platform {

// What one archive object holds between calls: the archive kept open and the run in force.
struct UnzipArchive::State {
    std::unique_ptr<unzip::KeptArchive> kept;
    std::unique_ptr<unzip::RunState> run;
    std::vector<char> buffer;  // the copy buffer, made at the first copy

    State();
    ~State();
};

} // namespace platform

namespace platform::unzip {

// One call on an archive object: what it reports, the entry it is about and where it writes.
class Call {
public:
    Call(UnzipArchive::State& state, UnzipReport& report, std::string entry, std::string directory);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    int fail(int code, const std::string& what);
    int systemFailure(int error, const std::string& what, const char* why = nullptr);
    int openFailure(int zipError, int systemError);
    int openArchive(const std::string& path, KeptArchive*& result);
    int enterTarget();
    int extractEntry(KeptArchive& kept, zip_uint64_t index, UnzipQuestions& questions);
    int shiftedCode(const KeptArchive& archive, int code);
    void setEntry(std::string entry) { entry_ = std::move(entry); }

private:
    bool checkedInRun(const std::string& path) const;
    void noteChecked(const std::string& path);
    int decidePlacing(int dir, const std::string& name, const std::string& shownPath, UnzipQuestions& questions,
                      Placing& placing);
    int readFailure(zip_error_t* error, bool traditional);
    std::optional<std::string> currentDirectory() const;
    int checkLength(const EntryInfo& entry, const std::optional<std::string>& base);
    int refusedPassword();
    int openData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, ZipFile& file);
    bool passwordWasWrong();
    bool authenticAesData(zip_t* zip, const EntryInfo& entry);
    std::vector<char>& copyBuffer();
    int copyData(zip_t* zip, zip_file_t* file, const EntryInfo& entry, int fd, std::string* out, std::size_t outLimit,
                 const std::string& shown, UnzipQuestions& questions, Copied& copied);
    void forgetReason();
    int reconcile(const EntryInfo& entry, int code, const Copied& copied, int out, std::string* outText,
                  std::size_t outLimit, const std::string& shown, std::string& disagreement);
    int openParents(const EntryInfo& entry, std::size_t count, const std::string& base, UniqueFd& dir,
                    bool& createdLast);
    int parentDirectory(const EntryInfo& entry, const std::string& base, int& dir);
    int extractDirectory(const EntryInfo& entry);
    template <typename Place>
    int placeEntry(Place place, int dir, const std::string& name, const std::string& shown, Placing& placing,
                   UnzipQuestions& questions);
    int copyLargeEntry(const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                       const std::string& shown, bool& done);
    int readEntryOnce(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                      std::string& linkTarget, const std::string& shown, std::string& disagreement);
    int writeData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                  std::string& linkTarget, const std::string& shown, std::string& disagreement);
    int extractFile(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions);

    UnzipArchive::State& state_;
    RunState& run_;
    UnzipReport& report_;
    std::string entry_;      // the name as listed
    std::string directory_;  // the extraction directory; empty: the current one
    int directoryFd_ = AT_FDCWD;
};

} // namespace platform::unzip
