#pragma once
#include <QString>

// Directory services of the windows that are not about drives.
namespace platform {

// Makes path the process's current directory and nothing more: unlike enterDirectory, no
// drive remembers it. For a change that is undone at once. Throws IOError when it cannot.
void changeDirectory(const QString& path);

// Makes the directory path (its parent must exist). Throws IOError when it cannot.
void makeDirectory(const QString& path);

// Whether path names a directory (links followed).
bool directoryExists(const QString& path);

} // namespace platform
