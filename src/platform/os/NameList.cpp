#include "platform/os/NameList.h"
#include "platform/core/FileNames.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace platform {
namespace {

QString decoded(std::string_view name)
{
    return decodeFileName(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
}

// Appends the name's folded key, then zeros up to the next multiple of eight bytes (at least
// one). A plain ASCII name's key is its bytes with the letters in lower case; any other name's
// key is each UTF-16 unit of its case-folded text in UTF-8's encoding (which keeps the order of
// the units' values, surrogates too). Comparing keys byte by byte thus orders names as
// QString::compare with Qt::CaseInsensitive does; no key holds a zero byte of its own.
void appendFoldedKey(std::string& keys, std::string_view name)
{
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (const char c : name)
            keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    } else {
        for (const QChar unit : decoded(name).toCaseFolded()) {
            const char16_t u = unit.unicode();
            if (u < 0x80) {
                keys.push_back(static_cast<char>(u));
            } else if (u < 0x800) {
                keys.push_back(static_cast<char>(0xC0 | (u >> 6)));
                keys.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            } else {
                keys.push_back(static_cast<char>(0xE0 | (u >> 12)));
                keys.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
                keys.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            }
        }
    }
    keys.append(8 - keys.size() % 8, '\0');
}

// Eight bytes of a key as one number that compares as they do.
std::uint64_t keyWord(const char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Negative, zero or positive as key a sorts before, with or after key b (both made by
// appendFoldedKey, at eight-byte boundaries).
int compareKeys(const char* a, const char* b)
{
    for (;; a += 8, b += 8) {
        const std::uint64_t x = keyWord(a);
        const std::uint64_t y = keyWord(b);
        if (x != y)
            return x < y ? -1 : 1;
        if ((x & 0xFF) == 0)
            return 0;  // the last word of both
    }
}

// How many names go between two looks at the clock.
constexpr std::size_t namesPerLook = 1024;
// Names sorted in one piece before the pieces are merged.
constexpr std::size_t runLength = 8192;

// The kind of entry, links followed; nullopt for other kinds and entries that vanished.
std::optional<EntryKind> kindOf(int dirFd, const dirent& entry)
{
    unsigned char type = entry.d_type;
    // Only links and entries of unreported type cost a further system call.
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat info {};
        // Flag 0 follows links, so a link to a directory counts as a directory, and a dangling
        // link fails here and is dropped.
        if (fstatat(dirFd, entry.d_name, &info, 0) != 0)
            return std::nullopt;
        type = S_ISREG(info.st_mode) ? DT_REG : (S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN);
    }
    if (type == DT_REG)
        return EntryKind::RegularFile;
    if (type == DT_DIR)
        return EntryKind::Directory;
    return std::nullopt;
}

[[noreturn]] void throwReadError(int code, const QString& dir)
{
    throw IOError(code, QStringLiteral("Cannot read directory %1: %2")
                            .arg(dir, QString::fromLocal8Bit(std::strerror(code))));
}

} // namespace

bool lessIgnoringCase(std::string_view a, std::string_view b)
{
    std::string keys;
    appendFoldedKey(keys, a);
    const std::size_t second = keys.size();
    appendFoldedKey(keys, b);
    const int order = compareKeys(keys.data(), keys.data() + second);
    return order != 0 ? order < 0 : a < b;
}

std::string_view NameList::at(std::size_t i) const
{
    // The length comes from the terminating zero. The view points into chars_, so a later add or
    // compact can leave it dangling; i is not checked.
    return std::string_view(chars_.data() + starts_[i]);
}

QString NameList::name(std::size_t i) const
{
    return decodeFileName(chars_.data() + starts_[i]);
}

qsizetype NameList::indexOf(const QString& name) const
{
    const QByteArray wanted = encodeFileName(name);
    const std::string_view key(wanted.constData(), static_cast<std::size_t>(wanted.size()));
    const auto found = std::lower_bound(starts_.begin(), starts_.end(), key, [this](std::size_t start, std::string_view k) {
        return lessIgnoringCase(std::string_view(chars_.data() + start), k);
    });
    // lower_bound gives the first name not below the key, which may be another name, hence the
    // exact comparison.
    if (found == starts_.end() || std::string_view(chars_.data() + *found) != key)
        return -1;
    return static_cast<qsizetype>(found - starts_.begin());
}

void NameList::add(std::string_view name)
{
    // The start is taken before appending. It is an offset because the block may move as it grows.
    starts_.push_back(chars_.size());
    chars_.append(name);
    chars_.push_back('\0');
}

void NameList::sort()
{
    NameSorter sorter(*this);
    while (!sorter.step(StepDeadline::max())) {
    }
}

struct NameSorter::State {
    // One name: its key's first word, where its key begins (in words), its place in the list.
    struct Entry {
        std::uint64_t prefix;
        std::uint32_t key;
        std::uint32_t index;
    };
    enum class Phase { Keys, Runs, Merge, Order, Done };

    explicit State(NameList& names) : list(names) {}

    // Each does one bounded piece of its phase's work and moves on to the next phase once
    // the work is done.
    void makeKeys();
    void sortRun();
    void merge();
    void placeStarts();

    const char* keyAt(const Entry& e) const { return keys.data() + std::size_t{e.key} * 8; }

    bool less(const Entry& a, const Entry& b) const
    {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Equal first words that end a key are equal keys.
        if ((a.prefix & 0xFF) != 0) {
            const int byKey = compareKeys(keyAt(a) + 8, keyAt(b) + 8);
            if (byKey != 0)
                return byKey < 0;
        }
        const char* chars = list.chars_.data();
        return std::strcmp(chars + list.starts_[a.index], chars + list.starts_[b.index]) < 0;
    }

    NameList& list;
    Phase phase = Phase::Keys;
    std::string keys;
    std::vector<Entry> entries;
    std::vector<Entry> spare;  // the merge's output
    std::vector<std::size_t> order;  // Order: the starts in sorted order
    std::size_t next = 0;  // Keys, Order: the next name or entry; Runs: where the next run begins
    // Merge: runs of width are merged pairwise into spare; the pair at lo is at i and j,
    // up to mid and hi, written to out.
    std::size_t width = runLength;
    std::size_t lo = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t mid = 0;
    std::size_t hi = 0;
    std::size_t out = 0;
    bool inPair = false;
};

NameSorter::NameSorter(NameList& list) : state_(std::make_unique<State>(list))
{
    if (list.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many names to sort");
    state_->entries.reserve(list.size());
}

NameSorter::~NameSorter() = default;

// The folded keys of the next names, and an entry for each.
void NameSorter::State::makeKeys()
{
    const std::size_t n = list.size();
    const std::size_t end = std::min(n, next + namesPerLook);
    for (; next < end; ++next) {
        const std::size_t key = keys.size();
        appendFoldedKey(keys, list.at(next));
        if (key / 8 > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("names too long to sort");
        entries.push_back({keyWord(keys.data() + key), static_cast<std::uint32_t>(key / 8),
                           static_cast<std::uint32_t>(next)});
    }
    if (next == n) {
        phase = Phase::Runs;
        next = 0;
    }
}

// The next run of entries, sorted in place.
void NameSorter::State::sortRun()
{
    const std::size_t n = list.size();
    const std::size_t end = std::min(n, next + runLength);
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(next), entries.begin() + static_cast<std::ptrdiff_t>(end),
              [this](const Entry& a, const Entry& b) { return less(a, b); });
    next = end;
    if (next == n) {
        phase = n > runLength ? Phase::Merge : Phase::Order;
        spare.resize(phase == Phase::Merge ? n : 0);
        next = 0;
    }
}

// Part of the merge of the pair of runs at lo into spare; after the last pair of a width,
// the runs are twice as wide.
void NameSorter::State::merge()
{
    const std::size_t n = list.size();
    if (!inPair) {
        mid = std::min(n, lo + width);
        hi = std::min(n, lo + 2 * width);
        i = out = lo;
        j = mid;
        inPair = true;
    }
    const std::size_t stop = std::min(hi, out + namesPerLook * 8);
    while (out < stop) {
        if (j == hi || (i < mid && !less(entries[j], entries[i])))
            spare[out++] = entries[i++];
        else
            spare[out++] = entries[j++];
    }
    if (out != hi)
        return;
    inPair = false;
    lo = hi;
    if (lo != n)
        return;
    entries.swap(spare);
    lo = 0;
    width *= 2;
    if (width >= n) {
        phase = Phase::Order;
        spare = {};
    }
}

// The names' starts in sorted order, then taken as the list's; the keys have served.
void NameSorter::State::placeStarts()
{
    const std::size_t n = list.size();
    if (next == 0) {
        keys = {};
        order.resize(n);
    }
    const std::size_t end = std::min(n, next + namesPerLook * 16);
    for (; next < end; ++next)
        order[next] = list.starts_[entries[next].index];
    if (next == n) {
        list.starts_.swap(order);
        order = {};
        entries = {};
        phase = Phase::Done;
    }
}

bool NameSorter::step(StepDeadline deadline)
{
    State& s = *state_;
    using Phase = State::Phase;
    while (s.phase != Phase::Done) {
        switch (s.phase) {
        case Phase::Keys:
            s.makeKeys();
            break;
        case Phase::Runs:
            s.sortRun();
            break;
        case Phase::Merge:
            s.merge();
            break;
        case Phase::Order:
            s.placeStarts();
            break;
        case Phase::Done:
            break;
        }
        if (s.phase == Phase::Done)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}

void NameList::compact()
{
    chars_.shrink_to_fit();
    starts_.shrink_to_fit();
}

struct ListingReader::State {
    enum class Phase { Read, SortFiles, SortDirectories, Done };

    State(const QString& directory, Wanted kinds)
        : dir(directory), handle(opendir(encodeFileName(directory).constData()), closedir), wanted(kinds)
    {
        if (!handle)
            throwReadError(errno, dir);
    }

    QString dir;
    std::unique_ptr<DIR, int (*)(DIR*)> handle;
    Wanted wanted;
    Phase phase = Phase::Read;
    DirectoryListing listing;
    std::optional<NameSorter> sorter;
};

ListingReader::ListingReader(const QString& dir, Wanted wanted) : state_(std::make_unique<State>(dir, wanted)) {}

ListingReader::~ListingReader() = default;

bool ListingReader::step(StepDeadline deadline)
{
    State& s = *state_;
    using Phase = State::Phase;
    while (s.phase == Phase::Read) {
        const int fd = dirfd(s.handle.get());
        for (std::size_t k = 0; k < namesPerLook; ++k) {
            errno = 0;
            const dirent* entry = readdir(s.handle.get());
            if (!entry) {
                if (errno != 0)
                    throwReadError(errno, s.dir);
                s.handle.reset();
                s.phase = Phase::SortFiles;
                break;
            }
            const std::string_view name(entry->d_name);
            if (name.empty() || name.front() == '.')
                continue;
            const std::optional<EntryKind> kind = kindOf(fd, *entry);
            if (kind == EntryKind::RegularFile && s.wanted != Wanted::Directories)
                s.listing.files.add(name);
            else if (kind == EntryKind::Directory && s.wanted != Wanted::Files)
                s.listing.directories.add(name);
        }
        if (s.phase == Phase::Read && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    while (s.phase != Phase::Done) {
        NameList& names = s.phase == Phase::SortFiles ? s.listing.files : s.listing.directories;
        if (!s.sorter)
            s.sorter.emplace(names);
        if (!s.sorter->step(deadline))
            return false;
        s.sorter.reset();
        s.phase = s.phase == Phase::SortFiles ? Phase::SortDirectories : Phase::Done;
        if (s.phase != Phase::Done && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}

DirectoryListing ListingReader::take()
{
    return std::move(state_->listing);
}

DirectoryListing readListing(const QString& dir, Wanted wanted)
{
    ListingReader reader(dir, wanted);
    while (!reader.step(StepDeadline::max())) {
    }
    return reader.take();
}

NameList readNames(const QString& dir, EntryKind kind, const std::function<bool(const QString&)>& accept)
{
    DirectoryListing listing = readListing(dir, kind == EntryKind::RegularFile ? Wanted::Files : Wanted::Directories);
    NameList& names = kind == EntryKind::RegularFile ? listing.files : listing.directories;
    // names refers into the local listing, so without the move the whole list would be copied.
    return accept ? names.filtered(accept) : std::move(names);
}

NameList NameList::filtered(const std::function<bool(const QString&)>& accept) const
{
    return filteredBytes([&accept](std::string_view name) { return accept(decoded(name)); });
}

NameList NameList::filteredBytes(const std::function<bool(std::string_view)>& accept) const
{
    // Names are added in this list's order, so filtering a sorted list gives a sorted one and no
    // new sort is needed.
    NameList kept;
    for (std::size_t i = 0; i < size(); ++i) {
        const std::string_view name = at(i);
        if (accept(name))
            kept.add(name);
    }
    kept.compact();
    return kept;
}

} // namespace platform
