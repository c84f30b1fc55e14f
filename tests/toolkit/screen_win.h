// Reading a window's pixels back from the screen: what the X server shows is
// what is read. Colours, captures of a window or of any part of the screen,
// where a window's controls lie, counts of pixels by kind, and a capture
// written out as a PNG file on the Unix side.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

using Rgb = std::uint32_t;  // 0xRRGGBB, as MakeBitmapFile takes it

constexpr Rgb White = 0xFFFFFF;

inline int RedOf(Rgb c) { return (c >> 16) & 0xFF; }
inline int GreenOf(Rgb c) { return (c >> 8) & 0xFF; }
inline int BlueOf(Rgb c) { return c & 0xFF; }
Rgb FromColorRef(COLORREF c);
Rgb FaceColor();  // the system's dialog face colour
// Every channel within `tolerance` of the other colour's.
bool Near(Rgb a, Rgb b, int tolerance = 8);
std::string Hex(Rgb c);  // "RRGGBB"

// Pixels as the screen shows them, top-down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    bool Empty() const { return pixels.empty(); }
    Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A rectangle of the screen, copied through the screen's device context into
// a bitmap of our own; empty if nothing could be read.
Picture CaptureScreen(const RECT& area);
Picture CaptureWholeScreen();
Picture CaptureWindow(HWND window);  // the outer rectangle, caption and frame with it
Picture CaptureClient(HWND window);

SIZE ClientSize(HWND window);
// The child windows' outer rectangles in the parent's client coordinates, in
// creation order (for MainDialog, the layout table's order).
std::vector<RECT> ControlRects(HWND dialog);
// MainDialog's control of that name in the layout table.
HWND ControlNamed(HWND dialog, std::string_view name);
// A control's inside (within a field's sunken edge) in its parent's client
// coordinates.
RECT InsideOf(HWND control);
// A control's inside in screen coordinates.
RECT InsideOnScreen(HWND control);

// Pixels of a rectangle (less its outermost pixel all round) by kind.
struct PixelKinds {
    int total = 0;
    int white = 0;
    int blue = 0;         // clearly blue: a glyph's core
    int blueOnWhite = 0;  // white, blue or a blend of the two (smoothed glyph edges)
    int face = 0;         // the dialog face colour
    int yellowish = 0;
    int dark = 0;

    std::string Describe() const;
};
PixelKinds CountKinds(const Picture& picture, RECT rect);
// Dark pixels (text in the usual system colours) inside a control as the
// screen shows it now.
int DarkPixelsIn(HWND control);

// A 24-bit bitmap file of the capture.
std::string BitmapFileOf(const Picture& picture);
// Writes the capture as a PNG file at `target` (a Unix or a Windows path),
// through ImageMagick on the Unix side.
bool SavePng(const Picture& picture, const std::wstring& target);


}  // namespace toolkit
