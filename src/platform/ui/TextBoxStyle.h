#pragma once
#include <cstdint>

// Text alignment of the panels and edit fields.
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// Border of the edit fields: none, or a single line.
enum TBorderStyle : std::uint8_t { bsNone, bsSingle };
