#pragma once
#include "platform/unzip/UnzipLib.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QListWidget;
class QWidget;

// The binding in front of the unzip library: request records for one library call, the call
// itself with the extraction target as the current directory, and the texts of the codes.
// Paths and names are held whole; nothing is cut to a fixed buffer's length.

// What the caller hands the library besides the request proper. Owned by its request.
struct TUnzipUserBlock {
    QString ExtractDir;  // extraction target directory; empty for the listing call

    // What an extraction call found, beside its code.
    bool TargetEntered = true;  // false: the target could not be entered and nothing was done
    int Extracted = 0;          // names whose entry is now in place
    QString FailureText;        // the worst failure: the entry's name and what happened; for
                                // the listing call, what is wrong with the archive
    bool Damaged = false;       // listing: the archive is damaged and was read as far as it can be
};

struct TUnzipRequest {
    std::unique_ptr<TUnzipUserBlock> UserBlock;
    QListWidget* ListWindow = nullptr;   // the list the listing call fills; none for extraction
    QWidget* OwnerWindow = nullptr;      // the window the binding's boxes belong to
    std::uint16_t Options = 0;           // no option is defined: always 0
    std::uint16_t ListFiles = 0;         // 1: list the archive; 0: extract
    std::uint16_t NameCount = 0;         // names in NameList to extract; 0 when listing
    QString ArchivePath;
    QStringList NameList;                // entry names as their listing lines give them
    std::function<void()> Pump;          // called now and then during a long extraction
    // The caller's open archive, kept between its calls; none: the archive is opened for this
    // call alone.
    platform::UnzipArchive* Archive = nullptr;
};

using PUnzipRequest = std::unique_ptr<TUnzipRequest>;

// A fresh request with its user block, owner and list window set and everything else empty.
void NewUnzipRequest(PUnzipRequest& Request, QWidget* OwnerWindow, QListWidget* ListWindow);
// Releases the request and its user block; Request becomes empty. Nothing for an empty one.
void FreeUnzipRequest(PUnzipRequest& Request);

// Calls the library to extract into the user block's target and returns its code. The target
// is entered by the library itself: the current directory stays as it was throughout. A
// target that cannot be entered beeps and shows "Could not set \"unzip-to\" directory!" with
// the reason; nothing is then extracted and the code is 2, as Info-ZIP's unzip gives.
std::int16_t CallUnzipLibrary(const TUnzipRequest& Request);

// An archive kept open by its window across the calls of one opening.
using TUnzipArchive = platform::UnzipArchive;

// One extraction run of several calls on an archive, for its lifetime: "Yes to all" and "No to
// all" answers hold and an encrypted archive's password is asked once.
using TUnzipRun = platform::UnzipRun;

// The message for a library return code; empty for 0.
QString UnzipErrorText(std::int16_t Code);

// The target with a trailing separator dropped, unless it is a drive's root ("/" or a mount
// point), which keeps it.
QString NormaliseUnzipTarget(const QString& Target);
