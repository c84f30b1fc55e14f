#include "app/appearance_win.h"

#include <cwchar>
#include <string>
#include <vector>

#include "app/core/bitmap_file_check.h"
#include "app/interrupted_action_win.h"
#include "app/main_dialog_state_win.h"
#include "win/error_mode_win.h"
#include "win/owners_win.h"

namespace {

constexpr wchar_t BackgroundFileName[] = L"Smtp.bmp";

ControlColorEntry* FindEntry(HWND control) {
    for (auto& entry : DialogState.controlColors) {
        if (entry.control == control) return &entry;
    }
    return nullptr;
}

HBRUSH AcquireBrush(COLORREF color) {
    for (auto& shared : DialogState.brushes) {
        if (shared.color == color) {
            ++shared.users;
            return shared.brush.get();
        }
    }
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return nullptr;
    DialogState.brushes.push_back({color, UniqueBrush(brush), 1});
    return brush;
}

void ReleaseBrush(HBRUSH brush) {
    if (!brush) return;
    auto& brushes = DialogState.brushes;
    for (auto it = brushes.begin(); it != brushes.end(); ++it) {
        if (it->brush.get() == brush) {
            if (--it->users == 0) brushes.erase(it);
            return;
        }
    }
}

// Half a unit rounds up.
LONG PixelsToUnits(LONG pixels, LONG pixelsPerThousandUnits) {
    if (pixelsPerThousandUnits <= 0) return 0;
    return static_cast<LONG>((2LL * pixels * 1000 + pixelsPerThousandUnits) / (2LL * pixelsPerThousandUnits));
}

}  // namespace

void MeasureBackground(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    RECT thousand{0, 0, 1000, 1000};
    MapDialogRect(dialog, &thousand);
    RECT units{0, 0, PixelsToUnits(client.right - client.left, thousand.right),
               PixelsToUnits(client.bottom - client.top, thousand.bottom)};
    MapDialogRect(dialog, &units);
    DialogState.backgroundWidth = units.right;
    DialogState.backgroundHeight = units.bottom;
}

namespace {

// The picture is looked up in the current directory. A bare name would do on
// Windows, but some loaders try the program's own folder first, so the name
// is made whole from the current directory here.
std::wstring BackgroundPath() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return BackgroundFileName;
    std::wstring directory(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, directory.data());
    if (length == 0 || length >= needed) return BackgroundFileName;
    directory.resize(length);
    if (directory.back() != L'\\' && directory.back() != L'/') directory += L'\\';
    return directory + BackgroundFileName;
}

// Some loaders turn a file cut short into a picture of zeros, which would
// paint the window black; such a file counts as unreadable instead.
bool BackgroundFileIsWhole(const std::wstring& path) {
    UniqueHandle file(CallWithoutErrorBoxes([&] {
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file.valid()) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return false;
    char head[BitmapHeadersLength] = {};
    DWORD read = 0;
    const BOOL readOk = CallWithoutErrorBoxes([&] {
        return ReadFile(file.get(), head, sizeof head, &read, nullptr);
    });
    return readOk && BitmapFileLooksWhole(std::string_view(head, read), static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace

void LoadBackground() {
    const std::wstring path = BackgroundPath();
    if (!BackgroundFileIsWhole(path)) return;
    DialogState.backgroundBitmap.reset(static_cast<HBITMAP>(CallWithoutErrorBoxes([&] {
        return LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, DialogState.backgroundWidth,
                          DialogState.backgroundHeight, LR_LOADFROMFILE);
    })));
}

void EraseBackground(HWND dialog, HDC target) {
    const MainDialogState& state = DialogState;
    if (!state.backgroundBitmap.get()) {
        // No picture: the dialog's usual face colour rather than whatever an
        // empty memory DC would copy.
        RECT client{};
        GetClientRect(dialog, &client);
        FillRect(target, &client, GetSysColorBrush(COLOR_3DFACE));
        return;
    }
    UniqueDc memory(CreateCompatibleDC(target));
    if (!memory.get()) return;
    ScopedSelectObject select(memory.get(), state.backgroundBitmap.get());
    BitBlt(target, 0, 0, state.backgroundWidth, state.backgroundHeight, memory.get(), 0, 0, SRCCOPY);
}

void ReleaseBackground() { DialogState.backgroundBitmap.reset(); }

BOOL CALLBACK ColorEditFields(HWND child, LPARAM lParam) {
    // After a failure the enumeration stops: the next field would fail the
    // same way, and one box says it.
    return CatchAtBarrier<BOOL>(FALSE, [&] {
        wchar_t className[128] = {};
        GetClassNameW(child, className, 128);
        // The platform reports the class as "Edit"; the test ignores case.
        if (_wcsicmp(className, L"EDIT") == 0) {
            SetControlColors(reinterpret_cast<HWND>(lParam), GetDlgCtrlID(child), EditTextColor, EditBackColor);
        }
        return TRUE;
    });
}

void SetControlColors(HWND dialog, int controlId, COLORREF text, COLORREF background) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) return;
    ControlColorEntry* entry = FindEntry(control);
    if (!entry) {
        DialogState.controlColors.push_back({control});
        entry = &DialogState.controlColors.back();
    }
    entry->hasTextColor = true;
    entry->textColor = text & 0xFFFFFF;
    const COLORREF backColor = background & 0xFFFFFF;
    HBRUSH brush = AcquireBrush(backColor);
    HBRUSH earlier = entry->brush;
    entry->background = brush ? Background::Color : Background::PlatformDefault;
    entry->backColor = backColor;
    entry->brush = brush;
    ReleaseBrush(earlier);
}

INT_PTR AnswerColorRequest(HWND, UINT, WPARAM wParam, LPARAM lParam) {
    const ControlColorEntry* entry = FindEntry(reinterpret_cast<HWND>(lParam));
    if (!entry || !entry->hasTextColor) return 0;
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, entry->textColor);
    if (entry->background == Background::Color) {
        SetBkColor(dc, entry->backColor);
        return reinterpret_cast<INT_PTR>(entry->brush);
    }
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

void ReleaseControlColors() {
    for (const auto& entry : DialogState.controlColors) ReleaseBrush(entry.brush);
    DialogState.controlColors.clear();
}
