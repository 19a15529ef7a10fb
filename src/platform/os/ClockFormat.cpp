/*
 * Turns a moment into date or time text in one of two ways. Both public functions first ask
 * hasRegionalSettings(): with a regional locale, format() applies the C library's own pattern,
 * otherwise the text is put together by hand from the parts of the moment.
 */
#include "platform/os/ClockFormat.h"

#include <array>
#include <clocale>
#include <cstring>
#include <ctime>
#include <langinfo.h>

namespace platform {
namespace {

bool hasRegionalSettings()
{
    // A null locale only asks for the current name and changes nothing. Variants such as C.UTF-8
    // count as the plain C locale below.
    const char* name = std::setlocale(LC_TIME, nullptr);
    if (!name)
        return false;
    return std::strcmp(name, "C") != 0 && std::strncmp(name, "C.", 2) != 0 && std::strcmp(name, "POSIX") != 0;
}

QString format(const QDateTime& moment, nl_item item)
{
    const std::time_t seconds = static_cast<std::time_t>(moment.toSecsSinceEpoch());
    std::tm parts {};
    localtime_r(&seconds, &parts);
    std::array<char, 128> buffer {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is the locale's own date or time format.
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), nl_langinfo(item), &parts);
#pragma GCC diagnostic pop
    // strftime gives 0 when the text does not fit the buffer, which yields an empty string.
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(n)).trimmed();
}

} // namespace

QString shortDateText(const QDateTime& moment)
{
    if (!hasRegionalSettings()) {
        const QDate d = moment.date();
        // 7 March 2005 becomes 3/7/05.
        return QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year() % 100, 2, 10, QLatin1Char('0'));
    }
    return format(moment, D_FMT);
}

QString longTimeText(const QDateTime& moment)
{
    if (!hasRegionalSettings()) {
        const QTime t = moment.time();
        // Hours 0 and 12 both show as 12, and 13 as 1.
        const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
        return QStringLiteral("%1:%2:%3 %4").arg(hour12)
            .arg(t.minute(), 2, 10, QLatin1Char('0'))
            .arg(t.second(), 2, 10, QLatin1Char('0'))
            .arg(t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
    }
    return format(moment, T_FMT);
}

} // namespace platform
