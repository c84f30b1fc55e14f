/*
 * Copies rectangles of the screen into plain pixel arrays and measures them by colour. The window
 * and control helpers first turn client rectangles into screen or parent coordinates, and the
 * captures all end in CaptureScreen, whose Picture is then counted, turned into bitmap bytes or
 * saved as PNG. A failed capture is an empty Picture, which the counting and saving code accepts.
 * Since the screen itself is read, a window that covers the target is captured in its place.
 */
#include "tests/toolkit/screen_win.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "win/owners_win.h"

namespace toolkit {

namespace {
// A DC from GetDC goes back through ReleaseDC with the same window, null here, and not through
// DeleteDC.
struct ScreenDcRelease {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
// What GetDC(nullptr) hands out: the whole screen's DC.
using UniqueScreenDc = UniqueOwner<HDC, ScreenDcRelease>;
}  // namespace

// COLORREF keeps red in its lowest byte, so the outer channels swap: 0x00C08040 has red 0x40 and
// becomes 0x4080C0.
Rgb FromColorRef(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
Rgb FaceColor() { return FromColorRef(GetSysColor(COLOR_3DFACE)); }

// The bound is inclusive and applies per channel: with 8, 0xF7F7F7 is near white (255 - 247 = 8)
// but 0xF6FFFF is not.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(RedOf(a) - RedOf(b)) <= tolerance && std::abs(GreenOf(a) - GreenOf(b)) <= tolerance &&
           std::abs(BlueOf(a) - BlueOf(b)) <= tolerance;
}

std::string Hex(Rgb c) {
    char text[16];
    wsprintfA(text, "%06X", static_cast<unsigned>(c));
    return text;
}

Picture CaptureScreen(const RECT& area) {
    Picture picture;
    picture.width = area.right - area.left;
    picture.height = area.bottom - area.top;
    if (picture.width <= 0 || picture.height <= 0) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // Rows from the top make the copied words match Picture::At, which indexes y * width + x. At
    // 32 bits a pixel the rows have no padding, so one straight copy is enough.
    info.bmiHeader.biHeight = -picture.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const UniqueScreenDc screen(GetDC(nullptr));
    const UniqueDc memory(CreateCompatibleDC(screen.get()));
    void* bits = nullptr;
    const UniqueBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap && bits) {
        // Declared after the DC and the bitmap, so it is destroyed before either of them.
        const ScopedSelectObject selected(memory.get(), bitmap.get());
        if (BitBlt(memory.get(), 0, 0, picture.width, picture.height, screen.get(), area.left, area.top,
                   SRCCOPY | CAPTUREBLT)) {
            // GDI may batch drawing calls; the section's memory is read directly below, so the
            // copy must be finished first.
            GdiFlush();
            const auto* words = static_cast<const std::uint32_t*>(bits);
            picture.pixels.assign(words, words + static_cast<std::size_t>(picture.width) * picture.height);
            // The fourth byte of a 32-bit BI_RGB pixel carries no colour; cleared, whole values
            // compare as 0xRRGGBB.
            for (Rgb& pixel : picture.pixels) pixel &= 0xFFFFFF;
        }
    }
    // A fresh Picture also resets width and height, so a failed copy leaves no size without
    // pixels.
    if (picture.pixels.empty()) return {};
    return picture;
}

Picture CaptureWholeScreen() {
    return CaptureScreen({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

Picture CaptureWindow(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    return CaptureScreen(outer);
}

Picture CaptureClient(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // The RECT is passed as its two corner points, hence the count of 2.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return CaptureScreen(client);
}

SIZE ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

std::vector<RECT> ControlRects(HWND dialog) {
    std::vector<RECT> rects;
    // Siblings come in Z order, so restacking the children would change the order of the result.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        rects.push_back(rect);
    }
    return rects;
}

// Steps through the layout table and the child windows together, so a name is matched by position
// alone: the third row gives the third child. Null if the name is not in the table or the children
// run out first.
HWND ControlNamed(HWND dialog, std::string_view name) {
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ControlRow& row : MainDialogControls) {
        if (!child || row.name == name) return child;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    return nullptr;
}

RECT InsideOf(HWND control) {
    RECT rect{};
    GetClientRect(control, &rect);
    MapWindowPoints(control, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT InsideOnScreen(HWND control) {
    RECT rect{};
    GetClientRect(control, &rect);
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string PixelKinds::Describe() const {
    std::ostringstream out;
    out << total << " pixels: " << white << " white, " << blue << " blue, " << blueOnWhite << " blue-on-white, "
        << face << " face, " << yellowish << " yellowish, " << dark << " dark";
    return out.str();
}

PixelKinds CountKinds(const Picture& picture, RECT rect) {
    PixelKinds kinds;
    if (picture.Empty()) return kinds;
    const Rgb face = FaceColor();
    // Leaves out the border pixel: a 10 by 10 rectangle counts at most 8 by 8 = 64 pixels. The
    // loops then clip to the picture, which keeps At within its array.
    InflateRect(&rect, -1, -1);
    for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, picture.height); ++y) {
        for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, picture.width); ++x) {
            const Rgb c = picture.At(x, y);
            const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
            ++kinds.total;
            // The kinds overlap, so their sum can exceed the total: pure white is also
            // blueOnWhite, and 0x0000FF is both blue and blueOnWhite, while the blend 0x8080FF is
            // blueOnWhite but not blue.
            kinds.white += Near(c, White);
            kinds.blue += b >= 0xC0 && r <= 0x50 && g <= 0x50;
            kinds.blueOnWhite += b >= 0xE0 && std::abs(r - g) <= 0x30;
            kinds.face += Near(c, face, 2);
            kinds.yellowish += r >= 0xC0 && g >= 0xC0 && b <= 0x60;
            kinds.dark += r < 0x40 && g < 0x40 && b < 0x40;
        }
    }
    return kinds;
}

int DarkPixelsIn(HWND control) {
    const RECT inside = InsideOnScreen(control);
    const Picture picture = CaptureScreen(inside);
    return CountKinds(picture, {0, 0, picture.width, picture.height}).dark;
}

std::string BitmapFileOf(const Picture& picture) {
    return MakeBitmapFile(picture.width, picture.height, [&](int x, int y, int, int) { return picture.At(x, y); });
}

bool SavePng(const Picture& picture, const std::wstring& target) {
    if (picture.Empty()) return false;
    const std::string bitmapUnix = "/tmp/tavrix-screenshot-" + std::to_string(GetCurrentProcessId()) + ".bmp";
    const std::wstring bitmapWindows = WindowsPathOfUnix(bitmapUnix);
    if (!WriteFileBytes(bitmapWindows, BitmapFileOf(picture))) return false;
    const bool unixTarget = !target.empty() && target[0] == L'/';
    // The converter needs the Unix spelling of the target and the file calls here need the Windows
    // one, so both are derived from whichever was given.
    const std::string targetUnix = unixTarget ? Utf8FromWide(target) : UnixPathOf(target);
    const std::wstring targetWindows = unixTarget ? WindowsPathOfUnix(Utf8FromWide(target)) : target;
    // The paths stand in single quotes on the command line, and a quote inside the target would
    // end its argument early.
    if (targetUnix.empty() || targetUnix.find('\'') != std::string::npos) return false;
    // With any older file removed, the final Exists shows that this run wrote the picture.
    DeleteFileW(targetWindows.c_str());
    const bool ran = RunOnUnixSide("/usr/bin/convert '" + bitmapUnix + "' 'png:" + targetUnix + "'");
    DeleteFileW(bitmapWindows.c_str());
    return ran && Exists(targetWindows);
}

}  // namespace toolkit
