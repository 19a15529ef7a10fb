#pragma once
#include <QColor>
#include <cstdint>

// Colours: red in bits 0-7, green in 8-15, blue in 16-23; system colours are negative,
// -(system colour index + 1).
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clNavy = 0x800000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clBtnFace = -(15 + 1);
constexpr TColor clWindow = -(5 + 1);
constexpr TColor clWindowFrame = -(6 + 1);

namespace platform {
QColor toQColor(TColor color);
} // namespace platform
