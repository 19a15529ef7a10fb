#pragma once
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>

// A date-time value: days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

struct TPoint {
    std::int16_t X = 0;
    std::int16_t Y = 0;
};

TDateTime EncodeDate(int year, int month, int day);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
TDateTime Now();
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);

// Size of the first directory entry that matches name (wildcards allowed), or 0. Sizes are
// 64-bit here: files beyond 2 GiB are common.
qint64 GetFileSize(const QString& name);

TDateTime YearStart(TDateTime date);
TDateTime YearEnd(TDateTime date);
std::int16_t DayOfYear(TDateTime date);
// ISO 8601 week number, 1 to 53.
std::int16_t WeekOfYear(TDateTime date);

// Number of colours of the screen: 2 to the power of bits per pixel times planes. Screens of
// 15 bits per pixel or more give 32767, the largest count the 16-bit result holds.
std::int16_t ColorCount();

// Message box flags and button identifiers, with the values the program's callers pass and
// compare (those of the 16-bit system's message box call).
constexpr std::uint16_t MB_OK = 0x0000;
constexpr std::uint16_t MB_YESNO = 0x0004;
constexpr std::uint16_t MB_ICONSTOP = 0x0010;
constexpr std::uint16_t MB_ICONQUESTION = 0x0020;
constexpr std::uint16_t MB_ICONEXCLAMATION = 0x0030;
constexpr std::uint16_t MB_ICONINFORMATION = 0x0040;
constexpr std::int16_t IDOK = 1;
constexpr std::int16_t IDYES = 6;
constexpr std::int16_t IDNO = 7;

// Shows a message box (through the dialogs adapter) with the program's other windows disabled meanwhile;
// returns the identifier of the button pressed. Caption and message are kept whole.
std::int16_t TaskMessageBox(const QString& caption, const QString& message, std::uint16_t flags);
// An information message with one OK button; returns when it is closed.
void InfoBox(const QString& message);

// Snapshot of the window metrics, taken once at start-up.
class TSystemMetric {
public:
    TSystemMetric();

    std::int16_t Colors = 0;
    std::int16_t MenuHeight = 0;
    std::int16_t CaptionHeight = 0;
    TPoint Border, Frame, DlgFrame, CaptionButton, HScroll, VScroll, Thumb, FullScreen, MinSize,
        MinTrack, CursorSize, IconSize, DoubleClick, IconSpacing;
};

// Set by InitializeUtilities, freed by FinalizeUtilities.
extern std::unique_ptr<TSystemMetric> SystemMetric;
// Whether the system is the old 95-style one that needs a dialog of its own: never here, so the
// standard dialog path is taken.
extern bool IsWin95;

// Sets up this file's globals (needs the application object) and frees them again.
void InitializeUtilities();
void FinalizeUtilities();

// Holds this file's globals set up for its lifetime: InitializeUtilities when made,
// FinalizeUtilities when destroyed.
class UtilitiesUnit {
public:
    UtilitiesUnit() { InitializeUtilities(); }
    ~UtilitiesUnit() { FinalizeUtilities(); }
    UtilitiesUnit(const UtilitiesUnit&) = delete;
    UtilitiesUnit& operator=(const UtilitiesUnit&) = delete;
};
