/*
 * Answers questions about mounted file systems and paths. The mount table is parsed into a list of
 * drives with the root first, cached until the kernel reports a change, unless a test list takes
 * its place. driveOf() makes a path absolute and picks the deepest mount point above it;
 * enterDirectory() uses that to file the directory under its drive's root, where driveDirectory()
 * finds it again once the process has moved to another drive. Disk sizes come straight from the
 * file system and do not use the list.
 */
#include "platform/os/Drives.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"
#include "platform/files/SystemCalls.h"
#include "platform/files/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

// A list that is set but empty still counts as a test list; only nullopt leaves the choice to
// systemDrives().
std::optional<std::vector<DriveInfo>>& testDrives()
{
    static std::optional<std::vector<DriveInfo>> list;
    return list;
}

// Directory last entered on each drive, by drive root.
std::map<QString, QString>& enteredDirectories()
{
    static std::map<QString, QString> dirs;
    return dirs;
}

// Fields of the mount table escape blanks, tabs, newlines and backslashes as \ooo.
std::string unescapeMountField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        // All three digits must be there, else the backslash is copied as it is. For \040 the next
        // step yields 0 * 64 + 4 * 8 + 0 = 32, a blank.
        const bool octal = field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1])
            && isOctal(field[i + 2]) && isOctal(field[i + 3]);
        if (octal) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The next field of a mount table line, blanks around it skipped; empty at the line's end.
std::string_view nextField(std::string_view& line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t start = 0;
    while (start < line.size() && blank(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !blank(line[end]))
        ++end;
    // The field is a view into the table's own text, so that text must outlive it. The line then
    // begins at the blank that ended the field.
    const std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

bool isDirectory(const QByteArray& path)
{
    struct stat info {};
    return stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString shortName(const std::string& device)
{
    const std::size_t slash = device.find_last_of('/');
    return platform::decodeFileName((slash == std::string::npos ? device : device.substr(slash + 1)).c_str());
}

std::string readWhole(int fd)
{
    std::string table;
    char buffer[16384];
    for (;;) {
        // Reading at an explicit offset starts at byte 0 on each call of this function, so the
        // same descriptor can be read again after a change.
        const ssize_t got = retryOnInterrupt([&] { return ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(table.size())); });
        if (got <= 0)
            return table;
        table.append(buffer, static_cast<std::size_t>(got));
    }
}

// The mount table, read again only when it changed: the kernel marks an open mount table with a
// priority event at each mount and unmount, so a directory change does not read and parse it
// again and again. Read with plain system calls: the streams' locale set-up would cost
// start-up time and memory for this one small read.
std::vector<DriveInfo> systemDrives()
{
    static std::mutex guard;
    static UniqueFd table;
    static std::vector<DriveInfo> drives;
    const std::lock_guard lock(guard);
    const bool first = !table;
    if (first)
        table = UniqueFd(retryOnInterrupt([] { return ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC); }));
    // Without an open table, an empty text still yields the root drive, and the next call tries to
    // open it again.
    if (!table)
        return drivesFromMountTable(std::string());
    pollfd changed{table.get(), POLLPRI, 0};
    // A timeout of 0 makes poll look without waiting. A failed poll is not 0 either, so it leads
    // to a fresh read.
    if (first || retryOnInterrupt([&] { return ::poll(&changed, 1, 0); }) != 0)
        drives = drivesFromMountTable(readWhole(table.get()));
    return drives;
}

bool holds(const QString& root, const QString& path)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The separator check keeps /media/usb from holding /media/usb2. Reading at root.size() stays
    // in range, as a path that starts with root and differs from it is longer.
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

qint64 toBytes(unsigned long long blocks, unsigned long long blockSize)
{
    constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    // Dividing first finds an overflow without causing one; sizes beyond qint64 become its largest
    // value. The zero test guards the division.
    if (blockSize != 0 && blocks > largest / blockSize)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * blockSize);
}

std::optional<struct statvfs> fileSystemOf(const QString& path)
{
    struct statvfs info {};
    if (statvfs(platform::encodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::vector<DriveInfo> drivesFromMountTable(const std::string& table)
{
    // By mount point; a later mount on the same point hides the earlier one.
    std::map<QString, DriveInfo> byRoot;
    std::string_view rest(table);
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        // When no newline is left, substr takes the rest of the text and the step below empties
        // it, which ends the loop.
        std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const std::string_view deviceField = nextField(line);
        const std::string_view mountField = nextField(line);
        const std::string_view type = nextField(line);
        if (type.empty())
            continue;
        const std::string device = unescapeMountField(deviceField);
        const std::string mountPoint = unescapeMountField(mountField);
        const bool root = mountPoint == "/";
        // Real devices only; squashfs images are read-only package mounts, not drives.
        const bool realDevice = device.rfind("/dev/", 0) == 0 && type != "squashfs";
        // The root passes whatever its device is. For the others isDirectory() comes last, so only
        // mount points of real devices are looked up.
        if (!root && !(realDevice && isDirectory(QByteArray::fromStdString(mountPoint))))
            continue;
        const QString rootPath = platform::decodeFileName(QByteArray::fromStdString(mountPoint));
        byRoot[rootPath] = DriveInfo{shortName(device), rootPath};
    }
    std::vector<DriveInfo> result;
    const auto rootEntry = byRoot.find(QStringLiteral("/"));
    // The root goes in even when the table lacks it, so this list is never empty.
    result.push_back(rootEntry != byRoot.end() ? rootEntry->second
                                               : DriveInfo{QStringLiteral("root"), QStringLiteral("/")});
    for (const auto& [rootPath, drive] : byRoot)
        if (rootPath != QLatin1String("/"))
            result.push_back(drive);
    return result;
}

std::vector<DriveInfo> drives()
{
    return testDrives() ? *testDrives() : systemDrives();
}

void setDriveListForTests(std::optional<std::vector<DriveInfo>> list)
{
    testDrives() = std::move(list);
    // Remembered directories are keyed by the roots of the list that was in use until now.
    enteredDirectories().clear();
}

DriveInfo driveOf(const QString& path)
{
    const std::vector<DriveInfo> all = drives();
    // Only a test list can be empty here.
    if (all.empty())
        return DriveInfo{QStringLiteral("root"), QStringLiteral("/")};
    const QString absolute = absolutePath(path);
    // The longest root wins: /media/usb/a lies under both / and /media/usb and goes to the latter.
    const DriveInfo* best = nullptr;
    for (const DriveInfo& drive : all)
        if (holds(drive.root, absolute) && (!best || drive.root.size() > best->root.size()))
            best = &drive;
    return best ? *best : all.front();
}

qint64 diskSize(const QString& path)
{
    const auto info = fileSystemOf(path);
    return info ? toBytes(info->f_blocks, info->f_frsize) : -1;
}

qint64 diskFree(const QString& path)
{
    const auto info = fileSystemOf(path);
    // f_bavail counts the blocks open to unprivileged users, without those the file system
    // reserves, in units of f_frsize.
    return info ? toBytes(info->f_bavail, info->f_frsize) : -1;
}

void enterDirectory(const QString& path)
{
    // Resolved before chdir, since a relative path would mean something else afterwards.
    const QString absolute = absolutePath(path);
    if (chdir(platform::encodeFileName(absolute).constData()) != 0) {
        // Saved at once, as building the message may change errno.
        const int code = errno;
        throw IOError(code, QStringLiteral("Cannot change to directory %1: %2")
                                .arg(absolute, QString::fromLocal8Bit(std::strerror(code))));
    }
    enteredDirectories()[driveOf(absolute).root] = absolute;
}

QString currentDirectory()
{
    std::string current(256, '\0');
    while (::getcwd(current.data(), current.size()) == nullptr) {
        if (errno != ERANGE)
            return QString();
        // The path did not fit: the buffer grows to 512, 1024 and so on until it does.
        current.resize(current.size() * 2);
    }
    // c_str() ends the text at the zero getcwd wrote, leaving out the rest of the buffer.
    return platform::decodeFileName(current.c_str());
}

QString driveDirectory(const QString& root)
{
    const QString current = currentDirectory();
    if (!current.isEmpty() && driveOf(current).root == root)
        return current;
    const auto entered = enteredDirectories().find(root);
    return entered != enteredDirectories().end() ? entered->second : root;
}

QString absolutePath(const QString& path)
{
    // cleanPath keeps a leading /.. that has nothing to cancel, so the loop cuts it off: /../a
    // loses three characters and becomes /a, while /.. alone becomes /.
    QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : currentDirectory() + QLatin1Char('/') + path);
    // ".." above the root stays at the root.
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

QString directoryPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash is kept, so /a/b gives /a/ and a bare b gives an empty text.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString joinPath(const QString& directory, const QString& name)
{
    // The root already ends in a separator: / and a make /a, not //a.
    return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

qint64 fileSize(const QString& path)
{
    struct stat info {};
    // An empty file gives 0 as well, so the answer does not tell it from a failure.
    if (stat(platform::encodeFileName(path).constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_size);
}

} // namespace platform
