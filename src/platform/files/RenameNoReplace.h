#pragma once
#include <string>

namespace platform {

// Renames from to to, both in the directory dir, unless to is taken (by anything, a dangling
// link too): then nothing changes and the answer is EEXIST. Answers 0 or the system's error
// number. Where the file system cannot refuse in the rename itself (renameat2 answers EINVAL),
// renameNoReplaceFallback does it.
int renameNoReplace(int dir, const std::string& from, const std::string& to);

// The steps taken when the rename cannot refuse: a hard link refuses a taken name, and the
// old name goes once the new one is there; where hard links cannot be made (no such thing on
// the file system, or from is a directory), to is looked up first and the rename follows, which
// leaves a moment in which another process could take the name.
int renameNoReplaceFallback(int dir, const std::string& from, const std::string& to);

} // namespace platform
