#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string_view>

namespace platform {

// True when name matches the mask without regard to letter case. '*' and '?' are wildcards;
// as on the 16-bit system "*.*" matches every name, with or without a dot.
bool MatchesMask(const QString& name, const QString& mask);

// A mask made ready once, for matching many names as MatchesMask does.
class FileMask {
public:
    explicit FileMask(const QString& mask);
    bool matches(const QString& name) const;
    // The same for a name as the file system's bytes (zero-terminated after its end).
    bool matchesBytes(std::string_view name) const;
    // True for "*.*" and "*": no name needs matching.
    bool matchesEveryName() const { return everything_; }

private:
    bool everything_ = false;
    QByteArray pattern_;        // the mask for the file system's names
    QByteArray withoutAnyExt_;  // "name.*" as "name", for names without a dot; else empty
    bool ascii_ = false;        // the mask is ASCII: ASCII names are matched without fnmatch
    QByteArray asciiPattern_;   // the mask as given ('[' plain)
    QByteArray asciiWithoutAnyExt_;
};

struct SearchRec {
    QString name;
    qint64 size = 0;
};

// The first directory entry (of any kind, hidden and directories included; "." and ".." are
// not entries) that matches pattern. A bare pattern is searched in the current directory;
// wildcards are allowed in the last component only. Entries are taken in case-insensitive
// name order, so "first" is the same on every file system. Nothing when none matches or the
// directory cannot be read.
std::optional<SearchRec> FindFirst(const QString& pattern);

} // namespace platform
