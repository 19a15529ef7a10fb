#pragma once
#include "platform/files/PendingFile.h"
#include "platform/files/UniqueFd.h"

#include <QString>
#include <chrono>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Bytes the buffered reader and writer move per system call: large enough that the calls cost
// little beside the copying in the kernel.
inline constexpr std::size_t fileBufferSize = 256 * 1024;

// A path as the system spells it (the file-name encoding, not Latin-1).
std::filesystem::path filePath(const QString& name);

// True when both paths lead to one file (through links, other names or letter case the
// file system tells apart); false when either does not exist.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes a file; false when it cannot be removed (missing, read-only directory, ...).
bool deleteFile(const std::filesystem::path& path);

// A regular file opened for reading, others allowed to read and write it meanwhile. Reads are
// served from a buffer of fileBufferSize bytes filled by one system call at a time.
// Errors throw platform::IOError with the system's error number.
class BufferedReader {
public:
    explicit BufferedReader(const std::filesystem::path& path);

    // The size when opened.
    std::int64_t size() const { return size_; }
    // The size now, which others may have changed; throws when it cannot be read.
    std::int64_t currentSize() const;
    // Copies up to into.size() bytes; 0 only at the end of the file.
    std::size_t read(std::span<char> into);

private:
    friend class ReplacementFile;   // copies from the descriptor, past what is buffered
    std::size_t fill();

    std::filesystem::path path_;
    UniqueFd fd_;
    std::int64_t size_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Writes a file in place of target without touching target until the whole content is there:
// the bytes go to a new file in the replaced file's directory, under no name where the file
// system allows (else a hidden temporary one), which commit() puts in place of that file (after
// syncing it to disk when asked to: a saved document survives a crash right after its save,
// while a copy, whose source stays, is not held up by the disk). Destroyed without a commit, or
// killed, it leaves an existing target as it was and no partial file.
// A target that is a symbolic link is written through, a dangling one too: the file the links
// lead to gets the content (made when missing) and the links stay. A new file gets the normal
// permissions (0666 less the umask); an existing one keeps its permission bits, ACL, extended
// attributes, owner and group.
// Where a new file could not be all that the old one is (the file has more than one name, its
// directory is not writable, or its owner or group cannot be given, or its attributes copied),
// the target is written in place instead. The new content is then gathered whole in a file of
// no name first (beside the target, else in keptCopyDirectory()); only commit() touches the
// target: it keeps a synced copy of the old content under the one name keptCopyOf() finds,
// copies the new content over the target inside the kernel, truncates and syncs it, and
// removes the kept copy. A failure on the way puts the old content back. A kill while the
// target is rewritten (inPlaceWindow() long) leaves the kept copy, which the next open, save
// or copy onto the file finds; a kill at any other moment leaves the old content or the new.
// Only regular files are replaced; a target that is not writable is refused as it would be by
// opening it. Writes are gathered in a buffer of fileBufferSize bytes. Errors throw
// platform::IOError with the text "Cannot save <target>: <reason>", target as given.
class ReplacementFile {
public:
    enum class Sync { BeforeRename, No };
    // What becomes of the kept copy of an earlier write in place that was interrupted: the
    // write is refused (naming the copy), or the copy is first put back into the target.
    enum class Earlier { Refuse, PutBack };

    ReplacementFile(const std::filesystem::path& target, Sync sync, Earlier earlier = Earlier::Refuse);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Takes all of data (it may stay in the buffer until the next write or commit).
    void write(std::span<const char> data);
    // Appends up to `bytes` bytes read from source, going on where its reads stopped: inside
    // the kernel (copy_file_range) where the two file systems allow it, through memory where
    // they do not. Holes of the source (SEEK_HOLE) stay holes in a new file: they are passed
    // over, not written, each in one call whatever `bytes` says. Gives the count appended,
    // holes included, 0 only at the end of the source. Errors throw platform::IOError, those of either file as
    // "Cannot save <target>: <reason>".
    std::size_t copyFrom(BufferedReader& source, std::size_t bytes);
    // Writes what is buffered and puts the content in place: by rename, or by finishing the
    // write in place.
    void commit();

    // True when the target is written in place.
    bool inPlace() const { return inPlace_; }
    // True when the kept copy of an interrupted write was put back before this one began.
    bool putBackEarlier() const { return putBack_; }
    // How long the committed write in place left the target neither old nor new: from the
    // first byte written into it to its truncation; zero when it was replaced by rename.
    std::chrono::nanoseconds inPlaceWindow() const { return window_; }
    // The temporary file's name inside the target's directory; empty while it has none.
    const std::string& temporaryName() const { return (inPlace_ ? staged_ : pending_).temporaryName(); }

    // Where the copy of a file written in place is kept when its own directory cannot take
    // it: quorvel/ in the user's cache directory ($XDG_CACHE_HOME, else ~/.cache).
    static std::filesystem::path keptCopyDirectory();

private:
    bool prepareReplacement(const struct stat& existing);
    void prepareInPlace();
    void commitInPlace();
    void flush();
    void writeAll(std::span<const char> data);
    // Passes over a hole of the source at its read position, or limits `bytes` to the data
    // before the next hole; gives the hole's length, 0 for none.
    std::size_t skipHole(int source, std::size_t& bytes);
    // Puts the kept copy back into the target; 0 or the error that stopped it.
    int restore();
    [[noreturn]] void fail(int error);

    std::filesystem::path target_;  // as given, for the error texts
    std::string name_;              // of the file replaced, in dir_
    std::filesystem::path dirPath_;
    UniqueFd dir_;
    PendingFile pending_;  // after dir_: removed while the directory is open
    // Writing in place: the target; the new content and the copy of the old one go to
    // keptDir_ (the target's directory, else the cache), the copy under keptName_.
    UniqueFd targetFd_;
    std::filesystem::path keptDirPath_;
    UniqueFd keptDir_;
    std::string keptName_;
    PendingFile staged_;            // after keptDir_: the new content, until it is copied over
    bool inPlace_ = false;
    bool keptMade_ = false;         // the kept copy is under keptName_
    std::int64_t oldSize_ = 0;
    bool touched_ = false;          // the target has been written to
    bool putBack_ = false;
    std::chrono::nanoseconds window_ {0};
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    Sync sync_;
    bool committed_ = false;
    bool kernelCopy_ = true;   // until copy_file_range is refused or comes up short
    bool seekHoles_ = true;    // until the source's file system cannot tell its holes
    bool endsInHole_ = false;  // the new file's length is still to be set
};

// The kept copy of the old content that an interrupted write in place of target left, as
// ReplacementFile makes it: ".<name>.earlier" beside the file the links of target lead to,
// or, for a file in a directory the user cannot write, one named by the file's device and
// inode in keptCopyDirectory(). Nothing when there is none.
std::optional<std::filesystem::path> keptCopyOf(const std::filesystem::path& target);
// Writes the kept copy back into target in place, then removes it; a kill meanwhile leaves the
// copy. Throws platform::IOError "Cannot put back <target>: <reason>".
void restoreKeptCopy(const std::filesystem::path& target);
// Removes the kept copy of target, if any. Throws platform::IOError "Cannot remove <copy>:
// <reason>" when it stays.
void discardKeptCopy(const std::filesystem::path& target);

} // namespace platform
