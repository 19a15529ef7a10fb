#pragma once
#include "platform/files/RenameNoReplace.h"
#include "platform/files/TemporaryName.h"
#include "platform/files/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The files and directories an extraction makes.
namespace platform::unzip {

using Fd = platform::UniqueFd;

// The code for output that could not be made or written.
int outputCode(int error);
// The process's file mode creation mask, read once.
mode_t processUmask();
// Opens the directory part below dir without following a link, making it when missing.
// created tells whether this call made it.
int openSubdirectory(int dir, const std::string& part, Fd& out, bool& created);

// A link made under a temporary name in the entry's directory; removed again unless it was
// placed under its final name. (A file is a PendingFile: it has no name until it is whole.)
class TempLink {
public:
    explicit TempLink(int dir) : dir_(dir) {}
    ~TempLink()
    {
        if (!name_.empty() && !placed_)
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    TempLink(const TempLink&) = delete;
    TempLink& operator=(const TempLink&) = delete;

    int create(const std::string& target)
    {
        return createWith([&](const char* name) { return ::symlinkat(target.c_str(), dir_, name) == 0; });
    }

    const std::string& name() const { return name_; }

    // Renames into place: over an existing entry only when replace is set.
    int place(const std::string& finalName, bool replace)
    {
        const int error = replace ? (::renameat(dir_, name_.c_str(), dir_, finalName.c_str()) == 0 ? 0 : errno)
                                  : renameNoReplace(dir_, name_, finalName);
        if (error == 0)
            placed_ = true;
        return error;
    }

private:
    template <typename Make>
    int createWith(Make make)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporaryFileName("quorvel");
            if (make(name.c_str())) {
                name_ = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int dir_;
    std::string name_;
    bool placed_ = false;
};

} // namespace platform::unzip
