#include "platform/unzip/ExtractionRun.h"
#include "platform/unzip/Recovery.h"
#include "platform/unzip/ZipLibrary.h"

#include "platform/files/SystemCalls.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::unzip {

// Returns code, keeping what happened as the call's reason unless one is kept already.
int Call::fail(int code, const std::string& what)
{
    if (report_.reason.empty())
        report_.reason = entry_.empty() ? what : entry_ + ": " + what;
    return code;
}

// A file system failure: Info-ZIP's code for output that could not be made or written, and
// the system's own words for why.
int Call::systemFailure(int error, const std::string& what, const char* why)
{
    if (report_.reason.empty())
        report_.systemError = error;
    return fail(outputCode(error), what + ": " + (why ? why : std::strerror(error)));
}

// Within a run the archive is taken to stay as it was at the run's first call.
bool Call::checkedInRun(const std::string& path) const
{
    return run_.inForce && run_.checkedArchive == path;
}

void Call::noteChecked(const std::string& path)
{
    if (run_.inForce)
        run_.checkedArchive = path;
}

namespace {

std::string joined(const std::string& base, const std::vector<std::string>& parts, std::size_t count)
{
    std::string result = base;
    for (std::size_t i = 0; i < count; ++i)
        result += '/' + parts[i];
    return result;
}

void setTimes(int fd, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd, times);
}

// Gives the run's stored directories their own bits and times, the deepest first, so that
// a directory without write or search permission is closed last. Links are never followed.
void finishDirectories(std::vector<MadeDirectory>& directories)
{
    std::stable_sort(directories.begin(), directories.end(),
                     [](const MadeDirectory& a, const MadeDirectory& b) { return a.parts.size() > b.parts.size(); });
    for (const MadeDirectory& made : directories) {
        Fd dir(::open(made.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t i = 0; dir && i < made.parts.size(); ++i)
            dir = Fd(::openat(dir.get(), made.parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir)
            continue;
        if (made.mode)
            ::fchmod(dir.get(), *made.mode);
        setTimes(dir.get(), made.modified);
    }
    directories.clear();
}

} // namespace

void endRun(RunState& run)
{
    finishDirectories(run.directories);
    run.reset();
}

// Whether name may be written in dir: free, to be replaced (the user agreed) or kept.
// Fails with an error number when something that cannot be replaced stands there.
int Call::decidePlacing(int dir, const std::string& name, const std::string& shownPath, UnzipQuestions& questions,
                        Placing& placing)
{
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return errno;
        placing = Placing::Free;
        return 0;
    }
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    RunState& run = run_;
    ReplaceAnswer answer = run.toAll ? *run.toAll : questions.askReplace(shownPath);
    if (answer == ReplaceAnswer::YesToAll || answer == ReplaceAnswer::NoToAll)
        run.toAll = answer;
    placing = answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll ? Placing::Replace : Placing::Keep;
    return 0;
}

namespace {

// traditional: the entry is encrypted by the traditional PKWARE method, whose password check
// a wrong password passes one time in 256; its data then shows as damaged. AES checks the
// password when the entry is opened, and authenticates the data itself.
int readCode(int zipError, bool traditional)
{
    switch (zipError) {
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_NOPASSWD: return WrongPassword;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return traditional ? WrongPassword : ArchiveError;
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return UnexpectedEof;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return Unsupported;
    case ZIP_ER_MEMORY: return OutOfMemory;
    default: return SevereError;
    }
}

} // namespace

// The code for a failure of the zip library, with its own words for what happened.
int Call::readFailure(zip_error_t* error, bool traditional)
{
    const int code = readCode(libzip().zip_error_code_zip(error), traditional);
    const std::string what = code == WrongPassword ? std::string("wrong password") : std::string(libzip().zip_error_strerror(error));
    return fail(code, what);
}

namespace {

mode_t fileMode(const EntryInfo& entry)
{
    if (entry.unixMode)
        return *entry.unixMode;
    const mode_t mode = 0666 & ~processUmask();
    return entry.readOnly ? (mode & ~mode_t{0222}) : mode;
}

} // namespace

// The extraction directory's path: the one the call names, else the current one; nothing,
// with errno set, when it has no path.
std::optional<std::string> Call::currentDirectory() const
{
    if (!directory_.empty())
        return directory_;
    std::vector<char> buffer(PATH_MAX);
    if (!::getcwd(buffer.data(), buffer.size()))
        return std::nullopt;
    return std::string(buffer.data());
}

// Refuses an entry whose path the system could not address: a part longer than NAME_MAX,
// or the whole path, with the extraction directory, longer than PATH_MAX allows.
int Call::checkLength(const EntryInfo& entry, const std::optional<std::string>& base)
{
    if (!base) {
        if (errno == ERANGE)
            return fail(Warning, "not extracted: the extraction directory's path is longer than the system's limit");
        return systemFailure(errno, "cannot find the extraction directory");
    }
    // As the file system would refuse it: file name too long, output not made.
    const std::string shown = shownPath(entry.path.parts);
    std::size_t length = base->size();
    for (const std::string& part : entry.path.parts) {
        if (part.size() > NAME_MAX)
            return systemFailure(ENAMETOOLONG, "cannot create " + shown,
                                 ("File name too long: a part of it is " + std::to_string(part.size())
                                  + " bytes long, more than the system's " + std::to_string(NAME_MAX)).c_str());
        length += 1 + part.size();
    }
    if (length >= PATH_MAX)
        return systemFailure(ENAMETOOLONG, "cannot create " + shown,
                             ("File name too long: its path would be " + std::to_string(length)
                              + " bytes long, more than the system's " + std::to_string(PATH_MAX - 1)).c_str());
    return Ok;
}

// The entry is skipped: the run has no password, after wrong ones or none at all.
int Call::refusedPassword()
{
    if (run_.passwordWrong)
        return fail(WrongPassword, "wrong password");
    if (report_.reason.empty())
        report_.noPassword = true;
    return fail(WrongPassword, "skipped, because no password was given");
}

// Opens the entry's data, asking for the password of an encrypted entry when the run has none.
int Call::openData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, ZipFile& file)
{
    if (!libzip().zip_compression_method_supported(entry.stat.comp_method, 0))
        return fail(Unsupported, "unsupported compression method " + methodName(entry.stat.comp_method));
    const char* password = nullptr;
    RunState& run = run_;
    if (entry.encrypted) {
        if (!libzip().zip_encryption_method_supported(entry.stat.encryption_method, 0))
            return fail(Unsupported, "unsupported encryption method " + encryptionName(entry.stat.encryption_method));
        if (run.passwordRefused)
            return refusedPassword();
        if (!run.password) {
            run.password = questions.askPassword(entry.archive, entry.text, run.passwordWrong);
            if (!run.password) {
                run.passwordRefused = true;
                return refusedPassword();
            }
            ++run.passwordsGiven;
        }
        password = run.password->c_str();
    }
    file.reset(entry.encrypted ? libzip().zip_fopen_index_encrypted(zip, entry.index, 0, password)
                               : libzip().zip_fopen_index(zip, entry.index, 0));
    if (!file) {
        const int code = readFailure(libzip().zip_get_error(zip), entry.traditional);
        libzip().zip_error_clear(zip);
        return code;
    }
    return Ok;
}

// After a wrong password: true when the run may ask again.
bool Call::passwordWasWrong()
{
    RunState& run = run_;
    run.forgetPassword();
    run.passwordWrong = true;
    if (run.passwordsGiven >= PasswordTries)
        run.passwordRefused = true;
    return !run.passwordRefused;
}

namespace {

// An AES entry in the AE-2 form: its CRC is stored as 0 and its data is checked by the
// authentication code alone, which the zip library checks too, but it checks the CRC as well.
bool storesNoCrc(const EntryInfo& entry)
{
    return entry.encrypted && !entry.traditional && (entry.stat.valid & ZIP_STAT_CRC) && entry.stat.crc == 0;
}

} // namespace

// Whether the AES entry's data passes its authentication code: read through to the end
// without decompressing, which checks the code and nothing else.
bool Call::authenticAesData(zip_t* zip, const EntryInfo& entry)
{
    const std::optional<std::string>& password = run_.password;
    ZipFile raw(libzip().zip_fopen_index_encrypted(zip, entry.index, ZIP_FL_COMPRESSED, password ? password->c_str() : nullptr));
    if (!raw) {
        libzip().zip_error_clear(zip);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = libzip().zip_fread(raw.get(), buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0)
            return false;
    }
}

std::vector<char>& Call::copyBuffer()
{
    if (state_.buffer.empty())
        state_.buffer.resize(1 << 20);
    return state_.buffer;
}

// Copies the entry's data to fd; out carries the first bytes when given (link targets).
// What a copy of an entry's data saw: the zip library's error when reading failed.
struct Copied {
    int zipError = ZIP_ER_OK;
};

int Call::copyData(zip_t* zip, zip_file_t* file, const EntryInfo& entry, int fd, std::string* out, std::size_t outLimit,
                   const std::string& shown, UnzipQuestions& questions, Copied& copied)
{
    std::vector<char>& buffer = copyBuffer();
    for (bool first = true;; first = false) {
        if (!first)
            questions.working();
        const zip_int64_t got = libzip().zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            copied.zipError = libzip().zip_error_code_zip(libzip().zip_file_get_error(file));
            if (copied.zipError == ZIP_ER_CRC && storesNoCrc(entry) && authenticAesData(zip, entry))
                return Ok;
            return readFailure(libzip().zip_file_get_error(file), entry.traditional);
        }
        if (got == 0)
            return Ok;
        const auto size = static_cast<std::size_t>(got);
        if (out) {
            if (out->size() + size > outLimit)
                return fail(ArchiveError, "link target longer than " + std::to_string(outLimit) + " bytes");
            out->append(buffer.data(), size);
        } else if (const int error = writeAll(fd, buffer.data(), size)) {
            return systemFailure(error, "cannot write " + shown);
        }
    }
}

// Clears what the call reported so far: a later finding tells what happened instead.
void Call::forgetReason()
{
    report_.reason.clear();
    report_.systemError = 0;
}

// After the entry's data failed its check: looks at the entry's local header, as unzip
// reads the data by it. Where the local header and the directory disagree and the data
// checks out by one of them (its CRC over what was decompressed decides), the data is
// good: Ok, with what disagreed kept in disagreement. A damaged local header is named.
int Call::reconcile(const EntryInfo& entry, int code, const Copied& copied, int out, std::string* outText,
                    std::size_t outLimit, const std::string& shown, std::string& disagreement)
{
    Fd fd;
    const std::optional<LocalHeader> local = readLocalHeader(entry.archive, entry.index, fd);
    if (!local)
        return code;
    if (!local->found) {
        forgetReason();
        return fail(SevereError, "its local header is missing: none begins at offset " + std::to_string(local->at)
                                     + ", where the directory says it does");
    }
    const std::uint64_t dataEnd = local->dataAt + entry.stat.comp_size;
    if (local->dataAt > local->fileSize || dataEnd > local->fileSize) {
        forgetReason();
        return fail(SevereError, "its local header is damaged: it gives the name as " + std::to_string(local->nameLength)
                                     + " bytes long where the directory gives " + std::to_string(local->directoryNameLength)
                                     + ", and the data would then run past the end of the archive");
    }
    const bool checked = copied.zipError == ZIP_ER_CRC;
    if (checked && local->method == entry.stat.comp_method) {
        // The data was written whole; only its CRC is wanted, read again from the archive.
        uLong written = 0;
        int unused = 0;
        if (local->described() && local->crc != entry.stat.crc && (local->method == 0 || local->method == 8)
            && decodeAs(local->method, fd.get(), local->dataAt, entry.stat.comp_size, -1, nullptr, 0, written, unused)
            && written == local->crc) {
            forgetReason();
            disagreement = "the CRC disagrees between the directory and the entry; the data matches the entry's";
            return Ok;
        }
        return code;
    }
    if (local->method == entry.stat.comp_method || (local->method != 0 && local->method != 8))
        return code;
    // Decoded by the local header's method from the start again.
    if (outText)
        outText->clear();
    else if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0)
        return code;
    uLong crc = 0;
    int writeError = 0;
    if (!decodeAs(local->method, fd.get(), local->dataAt, entry.stat.comp_size, out, outText, outLimit, crc, writeError)) {
        if (writeError) {
            forgetReason();
            return systemFailure(writeError, "cannot write " + shown);
        }
        return code;
    }
    if (crc != entry.stat.crc && !(local->described() && crc == local->crc))
        return code;
    forgetReason();
    disagreement = "the compression method disagrees between the directory and the entry; the data matches the entry's";
    return Ok;
}

// Opens the directories above the entry (all its parts for a directory entry), noting those
// this run makes.
int Call::openParents(const EntryInfo& entry, std::size_t count, const std::string& base, Fd& dir,
                      bool& createdLast)
{
    dir = Fd(::openat(directoryFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return systemFailure(errno, "cannot open the extraction directory");
    createdLast = false;
    for (std::size_t i = 0; i < count; ++i) {
        Fd next;
        if (const int error = openSubdirectory(dir.get(), entry.path.parts[i], next, createdLast)) {
            const std::string what = "cannot create directory "
                + shownPath({entry.path.parts.begin(), entry.path.parts.begin() + static_cast<std::ptrdiff_t>(i) + 1});
            struct stat info {};
            if (error == ENOTDIR && ::fstatat(dir.get(), entry.path.parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(info.st_mode)) {
                return systemFailure(error, what, "a symbolic link stands there, and links are not followed");
            }
            return systemFailure(error, what);
        }
        if (createdLast)
            run_.made.insert(joined(base, entry.path.parts, i + 1));
        dir = std::move(next);
    }
    return Ok;
}

namespace {

// A directory descriptor owned elsewhere.
struct DirectoryRef {
    int fd;
    int get() const { return fd; }
};

} // namespace

// The directory the file entry goes to: the last file's again, or opened (made) afresh.
int Call::parentDirectory(const EntryInfo& entry, const std::string& base, int& dir)
{
    ParentCache& cache = run_.parent;
    const std::size_t count = entry.path.parts.size() - 1;
    if (!cache.dir || cache.base != base || cache.parts.size() != count
        || !std::equal(cache.parts.begin(), cache.parts.end(), entry.path.parts.begin())) {
        Fd opened;
        bool created = false;
        if (const int code = openParents(entry, count, base, opened, created))
            return code;
        cache.base = base;
        cache.parts.assign(entry.path.parts.begin(), entry.path.parts.begin() + static_cast<std::ptrdiff_t>(count));
        cache.dir = std::move(opened);
    }
    dir = cache.dir.get();
    return Ok;
}

int Call::extractDirectory(const EntryInfo& entry)
{
    const std::optional<std::string> base = currentDirectory();
    if (const int code = checkLength(entry, base))
        return code;
    Fd dir;
    bool created = false;
    if (const int code = openParents(entry, entry.path.parts.size(), *base, dir, created))
        return code;
    report_.extracted = true;
    if (!entry.path.parts.empty() && run_.made.count(joined(*base, entry.path.parts, entry.path.parts.size()))) {
        // Our own later entries still need to write into it; its own bits come at the run's end.
        if (entry.unixMode)
            ::fchmod(dir.get(), *entry.unixMode | S_IRWXU);
        setTimes(dir.get(), entry.modified);
        run_.directories.push_back({*base, entry.path.parts, entry.unixMode, entry.modified});
    }
    return entry.path.altered ? fail(Warning, "name altered to " + shownPath(entry.path.parts)) : Ok;
}

// Puts the entry in place as name by place(replace), asking again if something appeared
// there meanwhile.
template <typename Place>
int Call::placeEntry(Place place, int dir, const std::string& name, const std::string& shown, Placing& placing,
               UnzipQuestions& questions)
{
    int error = place(placing == Placing::Replace);
    if (error == EEXIST && placing == Placing::Free) {
        if (const int decideError = decidePlacing(dir, name, shown, questions, placing))
            return systemFailure(decideError, "cannot create " + shown);
        if (placing == Placing::Keep)
            return Ok;
        error = place(true);
    }
    return error ? systemFailure(error, "cannot create " + shown) : Ok;
}

namespace {

// A new file in dir, written unseen and linked under its name when whole.
int createFile(PendingFile& file, int dir)
{
    return file.open(dir, 0600, "quorvel");
}

} // namespace

// The entry's data into file (or into linkTarget for a link), asking again for the password
// while the run allows it.
// A large stored or deflated entry, decoded straight from the archive file in large reads
// (the zip library reads in small ones). done: the data is in file and passed its CRC; when
// not, and no error is returned, the file is empty again for the zip library to try.
int Call::copyLargeEntry(const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                   const std::string& shown, bool& done)
{
    done = false;
    Fd fd;
    const std::optional<LocalHeader> local = readLocalHeader(entry.archive, entry.index, fd);
    if (!local || !local->found || local->method != entry.stat.comp_method
        || local->dataAt + entry.stat.comp_size > local->fileSize)
        return Ok;
    if (file.fd() < 0) {
        if (const int error = createFile(file, dir))
            return systemFailure(error, "cannot create " + shown);
    }
    uLong crc = 0;
    int writeError = 0;
    const bool decoded = decodeAs(local->method, fd.get(), local->dataAt, entry.stat.comp_size, file.fd(), nullptr, 0,
                                  crc, writeError, &questions);
    if (writeError)
        return systemFailure(writeError, "cannot write " + shown);
    if (decoded && crc == entry.stat.crc) {
        done = true;
        return Ok;
    }
    if (::ftruncate(file.fd(), 0) != 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0)
        return systemFailure(errno, "cannot write " + shown);
    return Ok;
}

namespace {

// A stored or deflated entry large enough to be decoded straight from the archive file.
bool largePlainEntry(const EntryInfo& entry)
{
    constexpr zip_uint64_t largeEntry = 64ULL << 20;
    return entry.kind != Kind::Link && !entry.encrypted && (entry.stat.valid & ZIP_STAT_COMP_SIZE)
        && (entry.stat.valid & ZIP_STAT_CRC) && entry.stat.comp_size >= largeEntry
        && (entry.stat.comp_method == 0 || entry.stat.comp_method == 8);
}

} // namespace

// One reading of the entry's data through the zip library, into file (made when needed) or,
// for a link, into linkTarget; data that fails its check is looked at by its local header.
int Call::readEntryOnce(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                        std::string& linkTarget, const std::string& shown, std::string& disagreement)
{
    constexpr std::size_t longestTarget = 4096;
    const bool link = entry.kind == Kind::Link;
    ZipFile data;
    int code = openData(zip, entry, questions, data);
    if (code != Ok)
        return code;
    if (!link && file.fd() < 0) {
        if (const int error = createFile(file, dir))
            return systemFailure(error, "cannot create " + shown);
    }
    const int out = link ? -1 : file.fd();
    std::string* outText = link ? &linkTarget : nullptr;
    Copied copied;
    code = copyData(zip, data.get(), entry, out, outText, longestTarget, shown, questions, copied);
    if ((code == ArchiveError || code == SevereError || code == UnexpectedEof) && !entry.encrypted)
        code = reconcile(entry, code, copied, out, outText, longestTarget, shown, disagreement);
    if (code == Ok && entry.encrypted)
        run_.passwordWrong = false;
    return code;
}

int Call::writeData(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions, int dir, PendingFile& file,
                    std::string& linkTarget, const std::string& shown, std::string& disagreement)
{
    if (largePlainEntry(entry)) {
        bool done = false;
        if (const int code = copyLargeEntry(entry, questions, dir, file, shown, done))
            return code;
        if (done)
            return Ok;
    }
    for (;;) {
        const int code = readEntryOnce(zip, entry, questions, dir, file, linkTarget, shown, disagreement);
        if (code != WrongPassword || !entry.encrypted || run_.passwordRefused || !passwordWasWrong())
            return code;
        // Asked again: start the data afresh.
        linkTarget.clear();
        if (file.fd() >= 0 && (::ftruncate(file.fd(), 0) != 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0))
            return systemFailure(errno, "cannot write " + shown);
        report_ = {};
    }
}

int Call::extractFile(zip_t* zip, const EntryInfo& entry, UnzipQuestions& questions)
{
    const std::size_t depth = entry.path.parts.size();
    if (depth == 0)
        return fail(Warning, "nothing of the name is left to write");
    const std::optional<std::string> base = currentDirectory();
    if (const int code = checkLength(entry, base))
        return code;
    int parent = -1;
    if (const int code = parentDirectory(entry, *base, parent))
        return code;
    const DirectoryRef dir{parent};
    const std::string& name = entry.path.parts.back();
    const std::string shown = shownPath(entry.path.parts);
    Placing placing = Placing::Free;
    // Kept as it is: nothing to tell, unless the name had to be altered on the way.
    const auto kept = [&] { return entry.path.altered ? fail(Warning, "name altered to " + shown + ", the existing file kept") : Ok; };
    if (const int error = decidePlacing(dir.get(), name, shown, questions, placing))
        return systemFailure(error, "cannot create " + shown);
    if (placing == Placing::Keep)
        return kept();

    PendingFile file;
    bool altered = entry.path.altered;
    std::string linkTarget;
    const bool link = entry.kind == Kind::Link;
    std::string disagreement;  // the entry is sound, though its headers disagree
    if (const int code = writeData(zip, entry, questions, dir.get(), file, linkTarget, shown, disagreement))
        return code;
    if (link && downwardLink(linkTarget)) {
        TempLink temp(dir.get());
        if (const int error = temp.create(linkTarget))
            return systemFailure(error, "cannot create " + shown);
        const timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};
        ::utimensat(dir.get(), temp.name().c_str(), times, AT_SYMLINK_NOFOLLOW);
        const auto place = [&](bool replace) { return temp.place(name, replace); };
        if (const int code = placeEntry(place, dir.get(), name, shown, placing, questions))
            return code;
    } else {
        if (link) {
            altered = true;  // a link that could lead out is kept as its target's text
            if (const int error = createFile(file, dir.get()))
                return systemFailure(error, "cannot create " + shown);
            if (const int error = writeAll(file.fd(), linkTarget.data(), linkTarget.size()))
                return systemFailure(error, "cannot write " + shown);
        }
        ::fchmod(file.fd(), link ? 0666 & ~processUmask() : fileMode(entry));
        setTimes(file.fd(), entry.modified);
        const auto place = [&](bool replace) {
            // A file that had to be named already holds its name once refused: it cannot be
            // linked a second time.
            if (file.fd() < 0)
                return EEXIST;
            return file.commit(name, replace ? PendingFile::Replace::Yes : PendingFile::Replace::No);
        };
        if (const int code = placeEntry(place, dir.get(), name, shown, placing, questions))
            return code;
    }
    if (placing == Placing::Keep)
        return kept();
    report_.extracted = true;
    if (link && altered)
        return fail(Warning, "a link leading out of the target, written as a file holding its target");
    if (altered)
        return fail(Warning, "name altered to " + shown);
    return disagreement.empty() ? Ok : fail(Warning, disagreement);
}

// At least Warning for an archive read with data before it.
int Call::shiftedCode(const KeptArchive& archive, int code)
{
    if (!archive.damage.empty() && code == Ok) {
        report_.damaged = true;
        return fail(Warning, "the archive is damaged (" + archive.damage + "); its entries were recovered");
    }
    if (archive.shifted && code == Ok)
        return fail(Warning, "data before the archive (attempting to process anyway)");
    return code;
}

Call::Call(UnzipArchive::State& state, UnzipReport& report, std::string entry, std::string directory)
    : state_(state), run_(*state.run), report_(report), entry_(std::move(entry)), directory_(std::move(directory))
{
    report_ = {};
}

// Ends the run of a single call when no run is in force.
Call::~Call()
{
    if (!run_.inForce)
        endRun(run_);
}

// Opens the extraction directory once per run: the current directory stays as it is.
int Call::enterTarget()
{
    if (directory_.empty())
        return Ok;
    if (!run_.target || run_.targetPath != directory_) {
        run_.target = Fd(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        run_.targetPath = directory_;
        if (!run_.target) {
            report_.targetMissing = true;
            return systemFailure(errno, "cannot enter " + directory_);
        }
    }
    directoryFd_ = run_.target.get();
    return Ok;
}

int Call::extractEntry(KeptArchive& kept, zip_uint64_t index, UnzipQuestions& questions)
{
    const EntryInfo info = describe(kept, index);
    if (info.kind == Kind::Directory)
        return shiftedCode(kept, extractDirectory(info));
    return shiftedCode(kept, extractFile(kept.zip.get(), info, questions));
}

} // namespace platform::unzip
