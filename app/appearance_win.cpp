#include "app/appearance_win.h"

#include <cwchar>
#include <string>
#include <vector>

#include "app/bitmap_file_check.h"
#include "app/callback_barrier_win.h"
#include "app/main_dialog_layout.h"
#include "app/platform_win.h"

namespace {

constexpr wchar_t BackgroundFileName[] = L"Smtp.bmp";

UniqueBitmap BackgroundBitmap;
LONG BackgroundWidth = 0;
LONG BackgroundHeight = 0;

enum class Background { NotSet, PlatformDefault, Color };

struct ControlColorEntry {
    HWND control;
    bool hasTextColor = false;
    COLORREF textColor = 0;
    Background background = Background::NotSet;
    COLORREF backColor = 0;
    HBRUSH brush = nullptr;  // owned by the brush pool below
};

// At most one brush per background colour, shared by every control that has
// that colour, and deleted when the last of them lets go of it.
struct SharedBrush {
    COLORREF color;
    UniqueBrush brush;
    int users;
};

std::vector<ControlColorEntry> ControlColors;
std::vector<SharedBrush> Brushes;

ControlColorEntry* FindEntry(HWND control) {
    for (auto& entry : ControlColors) {
        if (entry.control == control) return &entry;
    }
    return nullptr;
}

HBRUSH AcquireBrush(COLORREF color) {
    for (auto& shared : Brushes) {
        if (shared.color == color) {
            ++shared.users;
            return shared.brush.get();
        }
    }
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return nullptr;
    Brushes.push_back({color, UniqueBrush(brush), 1});
    return brush;
}

void ReleaseBrush(HBRUSH brush) {
    if (!brush) return;
    for (auto it = Brushes.begin(); it != Brushes.end(); ++it) {
        if (it->brush.get() == brush) {
            if (--it->users == 0) Brushes.erase(it);
            return;
        }
    }
}

// Half a unit rounds up.
LONG PixelsToUnits(LONG pixels, LONG pixelsPerThousandUnits) {
    if (pixelsPerThousandUnits <= 0) return 0;
    return static_cast<LONG>((2LL * pixels * 1000 + pixelsPerThousandUnits) / (2LL * pixelsPerThousandUnits));
}

// The size of the client area, taken through dialog units like the rest of
// MainDialog's geometry.
void MeasureBackground(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    RECT thousand{0, 0, 1000, 1000};
    MapDialogRect(dialog, &thousand);
    RECT units{0, 0, PixelsToUnits(client.right - client.left, thousand.right),
               PixelsToUnits(client.bottom - client.top, thousand.bottom)};
    MapDialogRect(dialog, &units);
    BackgroundWidth = units.right;
    BackgroundHeight = units.bottom;
}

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

void LoadBackground() {
    const std::wstring path = BackgroundPath();
    if (!BackgroundFileIsWhole(path)) return;
    BackgroundBitmap.reset(static_cast<HBITMAP>(CallWithoutErrorBoxes([&] {
        return LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, BackgroundWidth, BackgroundHeight, LR_LOADFROMFILE);
    })));
}

void EraseBackground(HWND dialog, HDC target) {
    if (!BackgroundBitmap.get()) {
        // No picture: the dialog's usual face colour rather than whatever an
        // empty memory DC would copy.
        RECT client{};
        GetClientRect(dialog, &client);
        FillRect(target, &client, GetSysColorBrush(COLOR_3DFACE));
        return;
    }
    UniqueMemoryDc memory(target);
    if (!memory.get()) return;
    ScopedSelectObject select(memory.get(), BackgroundBitmap.get());
    BitBlt(target, 0, 0, BackgroundWidth, BackgroundHeight, memory.get(), 0, 0, SRCCOPY);
}

}  // namespace

INT_PTR MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetFocus(GetDlgItem(dialog, RecipientFieldId));
            MeasureBackground(dialog);
            LoadBackground();
            return 1;
        case WM_ERASEBKGND:
            EraseBackground(dialog, reinterpret_cast<HDC>(wParam));
            return 1;  // erased: the dialog's own fill must not run
        case WM_DESTROY:
            BackgroundBitmap.reset();
            return 0;
        default:
            return 0;
    }
}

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
        ControlColors.push_back({control});
        entry = &ControlColors.back();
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
    for (const auto& entry : ControlColors) ReleaseBrush(entry.brush);
    ControlColors.clear();
}
