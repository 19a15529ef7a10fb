#pragma once
// Confinement of the decoder process once everything that needs a file is loaded.
#include <string>

namespace platform::decoders {

// Sets no-new-privileges, takes away all file access where the kernel has Landlock, and
// installs a system-call allow-list: reads, writes on the reply and error descriptors,
// memory, threads of its own, clocks and exit. Every other call (open, socket, connect, exec,
// fork, ptrace, ...) fails with EPERM without reaching the kernel. Returns an empty text, or
// what could not be set up, in which case the process must not go on.
std::string confineSelf();

// For tests: tries one thing a confined decoder must not do ("open", "socket" or "exec") and
// says how it ended ("open: Operation not permitted", or "open succeeded").
std::string tryForbidden(const std::string& what);

} // namespace platform::decoders
