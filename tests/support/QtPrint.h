/*
 * Formats Qt strings, lists, byte arrays, rectangles and sizes as readable text for failed
 * assertions. The PrintTo overloads for strings and lists pass on to the stream operators, so both
 * ways print alike.
 */
#pragma once
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <ostream>

// Lets GoogleTest print Qt values in assertion messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << '"' << s.toStdString() << '"'; }
// A list of a and b prints as a | b, without quotes.
inline std::ostream& operator<<(std::ostream& os, const QStringList& l) { return os << l.join(QStringLiteral(" | ")); }
inline std::ostream& operator<<(std::ostream& os, const QByteArray& b) { return os << b.toStdString(); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << s; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l; }
// For example (1,2 30x40): position, then size.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << '(' << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
