#pragma once

namespace platform {

// The window metrics the 16-bit system reported by index, read from the Qt style and screen.
enum class Metric {
    MenuHeight, CaptionHeight, BorderX, BorderY, FrameX, FrameY, DlgFrameX, DlgFrameY,
    CaptionButtonX, CaptionButtonY, HScrollX, HScrollY, VScrollX, VScrollY, ThumbX, ThumbY,
    FullScreenX, FullScreenY, MinX, MinY, MinTrackX, MinTrackY, CursorX, CursorY, IconX, IconY,
    DoubleClickX, DoubleClickY, IconSpacingX, IconSpacingY
};

int systemMetric(Metric metric);

// Bits per pixel of the screen and its number of colour planes (always 1 here).
int screenBitsPerPixel();
int screenPlanes();

} // namespace platform
