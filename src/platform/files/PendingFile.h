#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

// A new file being written in a directory, under no name until commit() links it under its
// final one, so that a write that fails, or a process killed halfway, leaves nothing behind.
// Where the file system cannot make a file without a name (O_TMPFILE), or when asked to, the
// file is made under a hidden temporary name beside its final one instead, removed again on
// every path but a commit; only a kill can then leave it.
// Calls answer 0 or the system's error number; the directory descriptor stays the caller's
// and must outlive this object.
class PendingFile {
public:
    enum class Naming { Unnamed, Named };
    enum class Replace { Yes, No };

    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the file in dir for writing, with mode less the umask. hint starts the temporary
    // name of a named file (cut to 200 bytes).
    int open(int dir, mode_t mode, const std::string& hint, Naming naming = Naming::Unnamed);

    int fd() const { return fd_; }
    // The temporary name inside the directory; empty while the file has none.
    const std::string& temporaryName() const { return tempName_; }

    // Links the file under name in the directory, replacing what is there when replace is Yes
    // (in one step, by rename), refusing with EEXIST otherwise; then closes it, reporting the
    // errors of delayed writes, in which case nothing is left under name either.
    int commit(const std::string& name, Replace replace);

    // Removes the file (when it has a name) and closes it, as the destructor does.
    void discard();

private:
    int makeNamed(mode_t mode, const std::string& hint, int flags);
    int linkUnnamed(const std::string& name);
    int closeFile();

    int dir_ = -1;
    int fd_ = -1;
    std::string tempName_;
    bool unnamed_ = false;
};

} // namespace platform
