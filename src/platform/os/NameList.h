#pragma once
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Order of names without regard to letter case (Unicode case folding, as
// QString::compare with Qt::CaseInsensitive); names that differ only in case are ordered by
// their bytes. Names are the file system's bytes (UTF-8 where they decode).
bool lessIgnoringCase(std::string_view a, std::string_view b);

// The point in time a step of work should end by.
using StepDeadline = std::chrono::steady_clock::time_point;

// The names of one directory listing, kept in one block of memory: a large directory costs
// a few bytes beyond the names themselves.
class NameList {
public:
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    // The i-th name as the file system spells it.
    std::string_view at(std::size_t i) const;
    // The i-th name as text (platform/core/FileNames.h: bytes that do not decode are kept).
    QString name(std::size_t i) const;
    // Position of the name spelt exactly so, or -1. Needs the list sorted.
    qsizetype indexOf(const QString& name) const;

    void add(std::string_view name);
    void sort();
    // The names accept keeps, in this list's order; accept is given each name as text, or
    // as the file system's bytes (zero-terminated after the view's end).
    NameList filtered(const std::function<bool(const QString& name)>& accept) const;
    NameList filteredBytes(const std::function<bool(std::string_view name)>& accept) const;
    // Gives back the room that growing left unused.
    void compact();

private:
    friend class NameSorter;

    std::string chars_;               // every name followed by '\0'
    std::vector<std::size_t> starts_; // where each name begins in chars_
};

// Sorts a NameList in steps (NameList::sort in one go): each name's folded key is made once,
// runs of names are sorted, then merged. Between steps the caller may do other work, as long
// as it leaves the list alone.
class NameSorter {
public:
    explicit NameSorter(NameList& list);
    ~NameSorter();
    // Works until deadline or until the list is sorted; true once it is.
    bool step(StepDeadline deadline);

private:
    struct State;
    std::unique_ptr<State> state_;
};

enum class EntryKind { RegularFile, Directory };

// What one read of a directory gives: the sorted names of its regular files and of its
// sub-directories (links followed), hidden entries (a name beginning with '.') left out.
struct DirectoryListing {
    NameList files;
    NameList directories;
};
enum class Wanted { Files, Directories, Both };

// Reads dir once, keeping the names wanted. Throws IOError when dir cannot be read.
DirectoryListing readListing(const QString& dir, Wanted wanted = Wanted::Both);

// readListing in steps, for a caller that handles events between them.
class ListingReader {
public:
    // Opens dir; throws IOError when it cannot.
    ListingReader(const QString& dir, Wanted wanted);
    ~ListingReader();
    // Reads and sorts until deadline or until the listing is complete; true once it is.
    // Throws IOError when the directory cannot be read on.
    bool step(StepDeadline deadline);
    // The complete listing, once step has said so.
    DirectoryListing take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The sorted names of the entries of dir of the given kind that readListing keeps and, when
// accept is given, that it accepts. Throws IOError when dir cannot be read.
NameList readNames(const QString& dir, EntryKind kind,
                   const std::function<bool(const QString& name)>& accept = {});

} // namespace platform
