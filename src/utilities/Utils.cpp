/*
 * Gives the program date arithmetic, week numbers, a file size lookup, message boxes and one
 * shared snapshot of screen metrics. A date value counts days from 30 December 1899, with the time
 * of day as its fraction; the date functions convert through QDate and build on one another, from
 * DecodeDate up to WeekOfYear. SystemMetric is null until InitializeUtilities runs and again after
 * FinalizeUtilities, so it may be read only in between.
 */
#include "utilities/Utils.h"
#include "platform/ui/Dialogs.h"
#include "platform/os/FileSearch.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowDisabler.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <array>
#include <cmath>
#include <limits>

namespace {

const qint64 dateOrigin = QDate(1899, 12, 30).toJulianDay();

// Indexed by weekday, 1 = Sunday.
constexpr std::array<int, 8> StartOffset = {0, -1, 0, 1, 2, 3, -3, -2};
// Days from a weekday to the Wednesday of its Monday-based week: Monday +2, Sunday -4. Slot 0 is
// padding, as DayOfWeek starts at 1.
constexpr std::array<int, 8> MidweekOffset = {0, -4, 2, 1, 0, -1, -2, -3};

QDate toQDate(TDateTime date)
{
    // Rounding down keeps times before the origin on their own day: -0.25 is 18:00 on 29 December
    // 1899.
    return QDate::fromJulianDay(dateOrigin + static_cast<qint64>(std::floor(date)));
}

std::int16_t to16(int value)
{
    return static_cast<std::int16_t>(value);
}

} // namespace

std::unique_ptr<TSystemMetric> SystemMetric;
bool IsWin95 = false;

TDateTime EncodeDate(int year, int month, int day)
{
    return static_cast<TDateTime>(QDate(year, month, day).toJulianDay() - dateOrigin);
}

void DecodeDate(TDateTime date, int& year, int& month, int& day)
{
    toQDate(date).getDate(&year, &month, &day);
}

TDateTime Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const double fraction = now.time().msecsSinceStartOfDay() / 86400000.0;
    return static_cast<TDateTime>(now.date().toJulianDay() - dateOrigin) + fraction;
}

int DayOfWeek(TDateTime date)
{
    // Qt numbers Monday 1 to Sunday 7; the remainder makes Sunday 1 and Saturday 7, as the offset
    // tables expect.
    return toQDate(date).dayOfWeek() % 7 + 1;
}

qint64 GetFileSize(const QString& name)
{
    const std::optional<platform::SearchRec> found = platform::FindFirst(name);
    // 0 stands both for no match and for an empty file.
    return found ? found->size : 0;
}

TDateTime YearStart(TDateTime date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return EncodeDate(y, 1, 1);
}

TDateTime YearEnd(TDateTime date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return EncodeDate(y, 12, 31);
}

std::int16_t DayOfYear(TDateTime date)
{
    return to16(static_cast<int>(std::trunc(date - YearStart(date))) + 1);
}

std::int16_t WeekOfYear(TDateTime date)
{
    const TDateTime ys = YearStart(date);
    // x is 1 on the Monday that opens week 1. With 1 January a Thursday, 5 January gives 5 + 3 =
    // 8, so week 2.
    const int x = DayOfYear(date) + StartOffset[static_cast<std::size_t>(DayOfWeek(ys))];
    const int y = DayOfYear(date) + MidweekOffset[static_cast<std::size_t>(DayOfWeek(date))];
    // The date precedes week 1 and takes the week of the previous 31 December: 1 January 2023, a
    // Sunday, gives 1 - 1 = 0 and ends as week 52.
    if (x <= 0)
        return WeekOfYear(ys - 1.0);
    // A Wednesday on or after 31 December puts the week's Thursday in the next year, hence week 1:
    // 30 December 2024 gives 365 + 2 = 367, past 366.
    if (DayOfYear(YearEnd(ys)) > y)
        return to16((x - 1) / 7 + 1);
    return 1;
}

std::int16_t ColorCount()
{
    const int bits = platform::screenBitsPerPixel() * platform::screenPlanes();
    // 1 << 15 is 32768, one more than the return type holds.
    if (bits >= 15)
        return std::numeric_limits<std::int16_t>::max();
    return to16(1 << bits);
}

std::int16_t TaskMessageBox(const QString& caption, const QString& message, std::uint16_t flags)
{
    using platform::MsgType;
    const platform::WindowDisabler disabled;
    MsgType icon = MsgType::Information;
    switch (flags & 0x00F0) {
    case MB_ICONSTOP: icon = MsgType::Error; break;
    case MB_ICONQUESTION: icon = MsgType::Confirmation; break;
    case MB_ICONEXCLAMATION: icon = MsgType::Warning; break;
    default: break;
    }
    const bool yesNo = (flags & 0x000F) == MB_YESNO;
    const platform::MsgResult result = platform::dialogs().messageBox(
        caption, message, icon, yesNo ? platform::MsgButtons::YesNo : platform::MsgButtons::Ok);
    if (!yesNo)
        return IDOK;
    // Any result but Yes counts as No.
    return result == platform::MsgResult::Yes ? IDYES : IDNO;
}

void InfoBox(const QString& message)
{
    if (IsWin95)
        TaskMessageBox(QStringLiteral("Information"), message, MB_ICONINFORMATION | MB_OK);
    else
        platform::messageDlg(message, platform::MsgType::Information, platform::MsgButtons::Ok);
}

TSystemMetric::TSystemMetric()
{
    using platform::Metric;
    auto m = [](Metric metric) { return to16(platform::systemMetric(metric)); };
    auto pt = [&](Metric x, Metric y) { return TPoint{m(x), m(y)}; };
    MenuHeight = m(Metric::MenuHeight);
    CaptionHeight = m(Metric::CaptionHeight);
    Border = pt(Metric::BorderX, Metric::BorderY);
    Frame = pt(Metric::FrameX, Metric::FrameY);
    DlgFrame = pt(Metric::DlgFrameX, Metric::DlgFrameY);
    CaptionButton = pt(Metric::CaptionButtonX, Metric::CaptionButtonY);
    HScroll = pt(Metric::HScrollX, Metric::HScrollY);
    VScroll = pt(Metric::VScrollX, Metric::VScrollY);
    Thumb = pt(Metric::ThumbX, Metric::ThumbY);
    FullScreen = pt(Metric::FullScreenX, Metric::FullScreenY);
    MinSize = pt(Metric::MinX, Metric::MinY);
    MinTrack = pt(Metric::MinTrackX, Metric::MinTrackY);
    CursorSize = pt(Metric::CursorX, Metric::CursorY);
    IconSize = pt(Metric::IconX, Metric::IconY);
    DoubleClick = pt(Metric::DoubleClickX, Metric::DoubleClickY);
    IconSpacing = pt(Metric::IconSpacingX, Metric::IconSpacingY);
    Colors = ColorCount();
}

void InitializeUtilities()
{
    // A repeated call keeps the existing object and its earlier readings.
    if (!SystemMetric)
        SystemMetric = std::make_unique<TSystemMetric>();
    IsWin95 = false;
}

void FinalizeUtilities()
{
    SystemMetric.reset();
}
