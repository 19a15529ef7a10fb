// Must fail to compile: Qt's update() is one letter from the list's own Update(), so the list
// keeps it from callers.
#include "platform/ui/FileListBox.h"

void refresh(TFileListBox& files)
{
    files.update();
}
