#pragma once
#include <QString>

namespace platform {

// Makes path the process's current directory and nothing more: unlike enterDirectory, no
// drive remembers it. For a change that is undone at once. Throws IOError when it cannot.
void changeDirectory(const QString& path);

} // namespace platform
