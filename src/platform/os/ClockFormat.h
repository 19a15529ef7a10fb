#pragma once
#include <QDateTime>
#include <QString>

namespace platform {

// The date in the user's short date format and the time in the long time format, from the
// C library's locale. Without regional settings (the C locale): month/day/two-digit year and
// a 12-hour clock with "am" and "pm".
QString shortDateText(const QDateTime& moment);
QString longTimeText(const QDateTime& moment);

} // namespace platform
