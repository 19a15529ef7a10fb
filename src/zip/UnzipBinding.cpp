/*
 * Turns a request record into calls of the unzip library, and the library's codes into message
 * texts. CallUnzipLibrary normalises the target, encodes the archive's path and picks the caller's
 * open archive or one of its own; then it either lists into the request's list widget or extracts
 * the names one after another. Results go back by two ways: the return value is the code, the
 * worst one when several names are extracted, and the user block receives the failure text, the
 * count and the flags. Questions that come up during an extraction reach the user through
 * DialogQuestions.
 */
#include "zip/UnzipBinding.h"
#include "platform/core/FileNames.h"

#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/unzip/UnzipLib.h"
#include "platform/os/Directories.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Questions of an extraction, asked through the dialog provider.
class DialogQuestions final : public platform::UnzipQuestions {
public:
    DialogQuestions(QString caption, QString directory, std::function<void()> pump)
        : caption_(std::move(caption)), directory_(std::move(directory)), pump_(std::move(pump))
    {
    }

    void working() override
    {
        // The pump is optional, and calling an empty std::function would throw.
        if (pump_)
            pump_();
    }

    platform::ReplaceAnswer askReplace(const std::string& path) override
    {
        // The library names the file relative to the extraction directory, so the question joins
        // the two: "docs/a.txt" with the target "/home/u/out" is shown as
        // "/home/u/out/docs/a.txt".
        const QString full = QDir(directory_.isEmpty() ? platform::currentDirectory() : directory_)
                                 .filePath(QString::fromStdString(path));
        switch (platform::dialogs().askReplace(QStringLiteral("Replace the existing file %1?").arg(full))) {
        case platform::MsgResult::Yes: return platform::ReplaceAnswer::Yes;
        case platform::MsgResult::YesToAll: return platform::ReplaceAnswer::YesToAll;
        case platform::MsgResult::NoToAll: return platform::ReplaceAnswer::NoToAll;
        // A result other than the three above counts as No, so in doubt the existing file stays.
        default: return platform::ReplaceAnswer::No;
        }
    }

    std::optional<std::string> askPassword(const std::string& /*archive*/, const std::string& entry,
                                           bool wrongBefore) override
    {
        platform::InputRequest request;
        request.caption = caption_;
        request.prompt = QStringLiteral("Password for %1").arg(QString::fromStdString(entry));
        if (wrongBefore)
            request.prompt = QStringLiteral("Wrong password. ") + request.prompt;
        request.masked = true;
        const std::optional<QString> answer = platform::dialogs().inputBox(request);
        // No value from the box is passed on as a refusal; an empty text that was confirmed is
        // still passed on as an answer.
        if (!answer)
            return std::nullopt;
        return answer->toStdString();
    }

private:
    QString caption_;
    QString directory_;  // where the entries go; empty: the current directory
    std::function<void()> pump_;
};

bool isDriveRoot(const QString& text)
{
    // A root matches with or without a separator after it: for a drive at "/media/usb" both
    // "/media/usb" and "/media/usb/" are its root.
    const std::vector<platform::DriveInfo> drives = platform::drives();
    return std::any_of(drives.begin(), drives.end(), [&](const platform::DriveInfo& drive) {
        return text == drive.root || text == drive.root + QLatin1Char('/');
    });
}

// The headline of a code, then the entry's name and what happened. Code 50 covers every
// output that could not be made or written; it says "disk full" only where the disk is.
QString failureText(int code, const platform::UnzipReport& report)
{
    // A used-up quota counts as a full disk too. With EACCES, code 50 becomes "Could not write the
    // output!"; with no system error number it keeps the "Disk full error!" headline.
    const bool full = report.systemError == ENOSPC || report.systemError == EDQUOT;
    QString headline = UnzipErrorText(static_cast<std::int16_t>(code));
    if (code == platform::unzip::DiskFull && report.systemError != 0 && !full)
        headline = QStringLiteral("Could not write the output!");
    else if (code == platform::unzip::WrongPassword && report.noPassword)
        headline = QStringLiteral("No password given!");
    return report.reason.empty() ? headline : headline + QLatin1Char(' ') + QString::fromStdString(report.reason);
}

int listArchive(const TUnzipRequest& request, platform::UnzipArchive& opened, const std::string& archive)
{
    // A listing needs a widget to fill and must not name entries; extractNames makes the opposite
    // demand on NameCount.
    if (!request.ListWindow || request.NameCount != 0)
        return platform::unzip::BadParameters;
    // The lines are gathered first and added in one call instead of one widget update for each
    // entry. Lines that arrived before a failure are still shown.
    QStringList lines;
    platform::UnzipReport report;
    const int code = opened.list(
        archive, [&](std::string_view line) { lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())); },
        &report);
    request.ListWindow->addItems(lines);
    // A Warning leaves a text as well; the caller decides whether to show it.
    if (code != platform::unzip::Ok)
        request.UserBlock->FailureText = failureText(code, report);
    request.UserBlock->Damaged = report.damaged;
    return code;
}

// Extracts the request's names into target (the current directory when empty), which is
// entered by descriptor: the process's current directory never changes.
int extractNames(const TUnzipRequest& request, platform::UnzipArchive& opened, const std::string& archive,
                 const QString& target)
{
    // The upper bound keeps NameList.at(i) in range below. A NameCount smaller than the list is
    // accepted and takes only the first names.
    if (request.NameCount == 0 || request.NameCount > request.NameList.size())
        return platform::unzip::BadParameters;
    DialogQuestions questions(request.OwnerWindow ? request.OwnerWindow->windowTitle() : platform::applicationTitle(),
                              target, request.Pump);
    const std::string directory = platform::encodeFileName(target).toStdString();
    TUnzipUserBlock& results = *request.UserBlock;
    int worst = platform::unzip::Ok;
    for (qsizetype i = 0; i < request.NameCount; ++i) {
        const std::string name = request.NameList.at(i).toStdString();
        platform::UnzipReport report;
        const int code = opened.extract(archive, name, questions, &report, directory);
        if (report.targetMissing) {
            // Nothing is written anywhere else: the call ends here.
            results.TargetEntered = false;
            platform::dialogs().beep();
            platform::dialogs().messageBox(QString(),
                                           QStringLiteral("Could not set \"unzip-to\" directory!\nCannot change to directory %1: %2")
                                               .arg(target, QString::fromLocal8Bit(std::strerror(report.systemError))),
                                           platform::MsgType::Error, platform::MsgButtons::Ok);
            // The box above has already told the user, and TargetEntered lets the caller know not
            // to report it again. The worst code gathered so far is dropped in favour of this one.
            return platform::unzip::ArchiveError;
        }
        results.Extracted += report.extracted ? 1 : 0;
        // Codes are compared as plain numbers, the larger being the worse. Names that give 1, 82
        // and 2 return 82 with the second name's text; an equal code met later does not replace
        // the text.
        if (code > worst) {
            worst = code;
            results.FailureText = failureText(code, report);
        }
    }
    return worst;
}

} // namespace

void NewUnzipRequest(PUnzipRequest& Request, QWidget* OwnerWindow, QListWidget* ListWindow)
{
    auto request = std::make_unique<TUnzipRequest>();
    request->UserBlock = std::make_unique<TUnzipUserBlock>();
    request->OwnerWindow = OwnerWindow;
    request->ListWindow = ListWindow;
    // The record is complete before it is handed over, and a request that Request held until now
    // is freed by this assignment.
    Request = std::move(request);
}

void FreeUnzipRequest(PUnzipRequest& Request)
{
    Request.reset();
}

QString NormaliseUnzipTarget(const QString& Target)
{
    // A drive's root keeps its separator. The lone separator, which named the current
    // drive's root, is itself the root "/" here and is kept too.
    QString text = Target;
    // The size test keeps "/" itself, and isDriveRoot keeps a mount point as it was written.
    // Otherwise one separator goes: "/home/u/out/" becomes "/home/u/out".
    if (text.size() > 1 && text.endsWith(QLatin1Char('/')) && !isDriveRoot(text))
        text.chop(1);
    return text;
}

std::int16_t CallUnzipLibrary(const TUnzipRequest& Request)
{
    // The target is opened by the library, not made the current directory, so the current
    // directory is the same before, during and after the call, and nothing needs restoring.
    // No critical-error prompt exists to be switched off: file system failures come back as
    // error numbers on this platform.
    const QString target = NormaliseUnzipTarget(Request.UserBlock ? Request.UserBlock->ExtractDir : QString());
    const std::string archive = platform::encodeFileName(Request.ArchivePath).toStdString();
    // Lives only for this call, so it serves callers that bring no archive; a caller's own archive
    // outlives the call and can stay open for the next one.
    platform::UnzipArchive own;
    platform::UnzipArchive& opened = Request.Archive ? *Request.Archive : own;
    const int code = Request.ListFiles != 0 ? listArchive(Request, opened, archive)
                                            : extractNames(Request, opened, archive, target);
    return static_cast<std::int16_t>(code);
}

QString UnzipErrorText(std::int16_t Code)
{
    // Codes 5 to 8 have texts although UnzipLib.h defines no constants for them. A code without a
    // case is shown by its number: 12 gives "Other error during zip operation - Error code = 12".
    switch (Code) {
    case 0: return QString();
    case 1: return QStringLiteral("Warning, zip may have error!");
    case 2: return QStringLiteral("Error in zipfile!");
    case 3: return QStringLiteral("Critical error in zipfile!");
    case 4: return QStringLiteral("Insufficient memory!");
    case 5: return QStringLiteral("Insufficient memory (2)!");
    case 6: return QStringLiteral("Insufficient memory (3)!");
    case 7: return QStringLiteral("Insufficient memory (4)!");
    case 8: return QStringLiteral("Insufficient memory (5)!");
    case 9: return QStringLiteral("Not a zip file/zip file not found!");
    case 10: return QStringLiteral("Invalid parameters specified!");
    case 11: return QStringLiteral("No files found!");
    case 50: return QStringLiteral("Disk full error!");
    case 51: return QStringLiteral("Unexpected EOF encountered!");
    case 81: return QStringLiteral("Unsupported compression or encryption method!");
    case 82: return QStringLiteral("Wrong password!");
    default: return QStringLiteral("Other error during zip operation - Error code = ") + QString::number(Code);
    }
}
