#pragma once
#include "platform/files/PendingFile.h"

#include <QString>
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

// What tells one file from another: device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of the file a path leads to, links followed; nothing when there is none.
std::optional<FileId> fileId(const std::filesystem::path& path);

// True when both paths lead to one file (through links, other names or letter case the
// file system tells apart); false when either does not exist.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes a file; false when it cannot be removed (missing, read-only directory, ...).
bool deleteFile(const std::filesystem::path& path);

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();
    // Closes now and reports the error close returns (0 when none).
    int close();

private:
    int fd_ = -1;
};

// A regular file opened for reading, others allowed to read and write it meanwhile. Reads are
// served from a buffer of fileBufferSize bytes filled by one system call at a time.
// Errors throw platform::IOError with the system's error number.
class BufferedReader {
public:
    explicit BufferedReader(const std::filesystem::path& path);

    std::int64_t size() const { return size_; }
    FileId id() const { return id_; }
    // Copies up to into.size() bytes; 0 only at the end of the file.
    std::size_t read(std::span<char> into);

private:
    std::size_t fill();

    std::filesystem::path path_;
    UniqueFd fd_;
    std::int64_t size_ = 0;
    FileId id_;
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
// permissions (0666 less the umask); an existing one keeps its permission bits, and its owner
// and group (or the group alone) where the system allows. Only regular files are replaced; a
// target that is not writable is refused as it would be by opening it.
// Writes are gathered in a buffer of fileBufferSize bytes. Errors throw platform::IOError with
// the text "Cannot save <target>: <reason>", target as given.
class ReplacementFile {
public:
    enum class Sync { BeforeRename, No };

    ReplacementFile(const std::filesystem::path& target, Sync sync);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Takes all of data (it may stay in the buffer until the next write or commit).
    void write(std::span<const char> data);
    // Writes what is buffered, closes the file and renames it over the target.
    void commit();

    // The temporary file's name inside the target's directory; empty while it has none.
    const std::string& temporaryName() const { return pending_.temporaryName(); }

private:
    void flush();
    void writeAll(std::span<const char> data);
    [[noreturn]] void fail(int error) const;

    std::filesystem::path target_;  // as given, for the error texts
    std::string name_;              // of the file replaced, in dir_
    UniqueFd dir_;
    PendingFile pending_;  // after dir_: removed while the directory is open
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    Sync sync_;
    bool committed_ = false;
};

} // namespace platform
