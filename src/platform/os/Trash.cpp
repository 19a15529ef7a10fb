/*
 * Finds the trash that fits a file and moves the file there by renaming it. trashFor compares
 * devices, because a rename cannot cross file systems: it takes the home trash when that is on the
 * file's device, else it asks topdirTrash for one at the top of the file's own file system. The
 * TrashDir it returns goes to moveToTrash, which needs files/ and info/ to exist, so a trash found
 * with MakeTrash::No may still have to be made first.
 */
#include "platform/os/Trash.h"
#include "platform/core/Error.h"
#include "platform/core/FileNames.h"
#include "platform/files/UniqueFd.h"
#include "platform/files/SystemCalls.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

QString describe(const fs::path& path)
{
    return visibleFileName(decodeFileName(QByteArray::fromStdString(path.native())));
}

QString reasonText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<struct stat> linkStatus(const fs::path& path)
{
    struct stat st {};
    // lstat reports a link as a link, which is how ownDirectory can refuse one. A failure of any
    // kind counts as nothing there.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

// A directory of ours: a real directory (no link) owned by the user.
bool ownDirectory(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The nearest directory at or above path that exists, links followed.
fs::path nearestExisting(fs::path path)
{
    struct stat st {};
    // Ends at "/" or at an empty path, which have no relative part left. If only /home/u exists,
    // /home/u/.local/share gives /home/u.
    while (::stat(path.c_str(), &st) != 0 && path.has_relative_path())
        path = path.parent_path();
    return path;
}

// A trash directory root usable as it is, or (MakeTrash::Yes) made with files/ and info/ in
// it; with MakeTrash::No one that could be made counts. 0 or the error.
int prepareRoot(const fs::path& root, MakeTrash make)
{
    const std::optional<struct stat> st = linkStatus(root);
    // Something that stands there but is a link, a file or another user's directory is refused in
    // both modes.
    if (st && !ownDirectory(*st))
        return EPERM;
    if (make == MakeTrash::No) {
        // Nothing may be written in this mode, so the question is whether the existing root, or
        // else the nearest directory above it, would let this user create entries.
        const fs::path existing = st ? root : nearestExisting(root.parent_path());
        struct stat existingSt {};
        if (::stat(existing.c_str(), &existingSt) != 0)
            return errno;
        if (!S_ISDIR(existingSt.st_mode))
            return ENOTDIR;
        return ::access(existing.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
    }
    // Makes one level only, so the parent must exist. EEXIST is no error, as another program may
    // have made the directory since the look above.
    if (!st && ::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    for (const char* sub : {"files", "info"}) {
        const fs::path dir = root / sub;
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        // mkdir also reports EEXIST for a file or a link of that name, so what is there now is
        // examined before it is accepted.
        const std::optional<struct stat> made = linkStatus(dir);
        if (!made || !ownDirectory(*made))
            return EPERM;
    }
    return 0;
}

// The top directory of the file system a directory is on: its highest ancestor on the same
// device.
fs::path topdirOf(const fs::path& dir, dev_t device)
{
    fs::path top = dir;
    // Climbs while the parent is on the same device. With a disk mounted at /mnt/usb, /mnt/usb/a/b
    // stops at /mnt/usb, since /mnt is on another. dir must have its links resolved, or its
    // textual parents would not be its real ones.
    while (top.has_relative_path()) {
        struct stat st {};
        if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = top.parent_path();
    }
    return top;
}

fs::path homeTrashRoot()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over as if unset. With no absolute HOME either, the result is
    // empty and trashFor goes on to the top directory.
    if (data && *data == '/')
        return fs::path(data) / "Trash";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return {};
    return fs::path(home) / ".local/share/Trash";
}

// The file's directory with its links resolved, and the file's name in it.
std::optional<fs::path> realDirectory(const fs::path& file)
{
    std::error_code ec;
    // Made absolute first, since a bare name such as "a.txt" has an empty parent path. Only the
    // parent is resolved: a file that is a link is to be moved itself, not its target.
    const fs::path absolute = fs::absolute(file, ec);
    if (ec)
        return std::nullopt;
    const fs::path dir = fs::canonical(absolute.parent_path(), ec);
    if (ec)
        return std::nullopt;
    return dir;
}

std::string localTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // The format gives 19 characters for a four-digit year, so 32 leave room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "name", then "name.2", "name.3", ... with a number before the extension ("a.2.txt").
std::string candidateName(const std::string& name, int n)
{
    if (n == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string number = "." + std::to_string(n);
    // A dot at the start marks a hidden file, not an extension: ".profile" becomes ".profile.2".
    // With several dots the last one counts: "a.tar.gz" becomes "a.tar.2.gz".
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

} // namespace

std::string trashInfoPath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                       || std::strchr("-_.!~*'()/", c) != nullptr;
        // strchr also finds the terminating null of its list, so a zero byte has to be excluded
        // separately. A space becomes %20, and the two bytes C3 A9 become %C3%A9.
        if (keep && byte != 0) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

std::optional<TrashDir> topdirTrash(const fs::path& topdir, MakeTrash make)
{
    const std::string uid = std::to_string(::getuid());
    // The administrator's shared trash: a real directory (no link) with the sticky bit.
    const fs::path shared = topdir / ".Trash";
    // If the shared directory fails a check, or the user's part of it cannot be prepared, the
    // user's own .Trash-uid directory is tried instead.
    const std::optional<struct stat> sharedSt = linkStatus(shared);
    if (sharedSt && S_ISDIR(sharedSt->st_mode) && (sharedSt->st_mode & S_ISVTX)
        && prepareRoot(shared / uid, make) == 0)
        return TrashDir{shared / uid, topdir};
    const fs::path own = topdir / (".Trash-" + uid);
    if (prepareRoot(own, make) == 0)
        return TrashDir{own, topdir};
    return std::nullopt;
}

std::variant<TrashDir, QString> trashFor(const fs::path& file, MakeTrash make)
{
    const std::optional<fs::path> dir = realDirectory(file);
    if (!dir)
        return QStringLiteral("its folder cannot be found");
    // A file that is gone counts as on its folder's file system: the move then says it is gone.
    struct stat st {};
    // The file itself is looked at without following it, so a link counts by the file system it
    // lies on, not by that of its target.
    if (::lstat(file.c_str(), &st) != 0 && ::stat(dir->c_str(), &st) != 0)
        return reasonText(errno);
    const dev_t device = st.st_dev;

    const fs::path home = homeTrashRoot();
    if (!home.empty()) {
        struct stat homeSt {};
        // The trash may not exist yet, so the device is that of the nearest directory present,
        // where it would be made.
        if (::stat(nearestExisting(home).c_str(), &homeSt) == 0 && homeSt.st_dev == device) {
            if (make == MakeTrash::Yes) {
                std::error_code ec;
                // prepareRoot makes the root but not the directories above it.
                fs::create_directories(home.parent_path(), ec);
                if (ec)
                    return QStringLiteral("the trash in %1 cannot be made: %2")
                        .arg(describe(home), QString::fromStdString(ec.message()));
            }
            // When the home trash is on the right device but cannot be used, the reason is
            // returned and no other trash is tried.
            if (const int error = prepareRoot(home, make))
                return QStringLiteral("the trash in %1 cannot be made: %2").arg(describe(home), reasonText(error));
            return TrashDir{home, {}};
        }
    }
    if (const std::optional<TrashDir> top = topdirTrash(topdirOf(*dir, device), make))
        return *top;
    return QStringLiteral("its file system has no trash");
}

Trashed moveToTrash(const fs::path& file, const TrashDir& trash)
{
    const auto fail = [&](int error) {
        throw IOError(error, QStringLiteral("Cannot move %1 to the trash: %2").arg(describe(file), reasonText(error)));
    };
    const std::optional<fs::path> dir = realDirectory(file);
    if (!dir)
        fail(ENOENT);
    const std::string name = file.filename().native();
    // A path that ends in a slash has an empty file name; neither that nor a dot name can serve as
    // a name in the trash.
    if (name.empty() || name == "." || name == "..")
        fail(EINVAL);
    const fs::path original = *dir / name;
    // With the top directory /mnt/usb, /mnt/usb/a/b.txt is recorded as a/b.txt, which stays right
    // when the disk is mounted elsewhere.
    const fs::path recorded = trash.topdir.empty() ? original : original.lexically_relative(trash.topdir);

    // Held open for the whole move, so that the info file and the renamed file go into these same
    // directories in each round of the loop.
    const UniqueFd files(::open((trash.root / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd info(::open((trash.root / "info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files || !info)
        fail(errno);
    const std::string content = "[Trash Info]\nPath=" + trashInfoPath(recorded.native())
                              + "\nDeletionDate=" + localTimestamp() + "\n";
    // Left by a return or by fail(), which throws. A name taken in either info/ or files/ leads to
    // the next number.
    for (int n = 1;; ++n) {
        const std::string inTrash = candidateName(name, n);
        const std::string infoName = inTrash + ".trashinfo";
        // The info file claims the name; one that exists belongs to another trashed file.
        UniqueFd out(::openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) {
            if (errno == EEXIST)
                continue;
            fail(errno);
        }
        int error = writeAll(out.get(), content.data(), content.size());
        // close() can be the first to report a failed write, so its error counts like one of
        // writeAll and stops the move before the file is touched.
        if (error == 0)
            error = out.close();
        if (error != 0) {
            ::unlinkat(info.get(), infoName.c_str(), 0);
            fail(error);
        }
        // Never over a file already in files/ (left there without its info file).
        if (::renameat2(AT_FDCWD, original.c_str(), files.get(), inTrash.c_str(), RENAME_NOREPLACE) == 0)
            return Trashed{trash.root / "files" / inTrash, trash.root / "info" / infoName};
        // Saved before unlinkat, which may change errno. The claim is withdrawn even for EEXIST,
        // since the next round claims a different name.
        const int renameError = errno;
        ::unlinkat(info.get(), infoName.c_str(), 0);
        if (renameError != EEXIST)
            fail(renameError);
    }
}

} // namespace platform
