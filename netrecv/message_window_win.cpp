/*
 * Builds and runs the window that shows waiting messages one at a time. The receiver's waiting
 * list and state.current decide what is seen: the buttons move the index or call an action, and
 * RefreshMessageWindow then brings the index into range, fills the controls and shows or hides the
 * window. The window procedure finds the state through a pointer stored at creation, so the state
 * must outlive the window. The class is registered first, then the window is created, and the
 * caller puts the handle into state.window before a refresh can have effect.
 */
#include "netrecv/message_window_win.h"

#include <algorithm>
#include <optional>
#include <string>

#include "netrecv/core/entry_text.h"
#include "unicode/decimal.h"
#include "win/callback_barrier_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

void ShowPrevious(NetrecvState& state) {
    if (state.current > 0) --state.current;
    RefreshMessageWindow(state, false);
}

void ShowNext(NetrecvState& state) {
    // Written as an addition, since size() - 1 would wrap round to a huge number on an empty list.
    if (state.current + 1 < state.receiver->Waiting().size()) ++state.current;
    RefreshMessageWindow(state, false);
}

// Leaves the index and the window alone. If the list gets shorter, the next RefreshMessageWindow
// puts the index right.
void MarkRead(NetrecvState& state) { state.windowActions.read(state); }

// The window's controls, as data: what builds the window reads it, and so
// do the tests (by id). Geometry in pixels at 96 dpi, scaled at creation.
struct ControlSpec {
    const wchar_t* className;
    int id;
    const wchar_t* text;
    int x, y, width, height;
    DWORD style;
    // Null for a control that does nothing when clicked.
    void (*clicked)(NetrecvState&);
};

// SS_NOPREFIX shows an "&" in a sender's name as it is; otherwise it would vanish and underline
// the next letter.
constexpr DWORD Label = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP;
constexpr DWORD Button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The controls are created in this order, and Tab follows it: the text field, then the three
// buttons.
const ControlSpec Controls[] = {
    // The mark and its line come first, apart from the sender's names and text.
    {L"STATIC", TrustMark, L"", 12, 8, 20, 20, WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, nullptr},
    {L"STATIC", TrustLine, L"", 38, 10, 430, 18, Label | SS_ENDELLIPSIS, nullptr},
    // Cut with an ellipsis, so that a cut name shows that it is one.
    {L"STATIC", FromLine, L"", 12, 36, 456, 18, Label | SS_ENDELLIPSIS, nullptr},
    {L"STATIC", CameLine, L"", 12, 56, 456, 18, Label, nullptr},
    {L"EDIT", TextField, L"", 12, 80, 456, 160,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
     nullptr},
    // Over the text field's foot, shown only for a message with files (PlaceFilesLine).
    {L"STATIC", FilesLine, L"", 12, 208, 456, 32, WS_CHILD | SS_NOPREFIX | SS_LEFT, nullptr},
    {L"STATIC", PositionLine, L"", 12, 256, 90, 20, Label, nullptr},
    {L"BUTTON", PreviousButton, L"< Предыдущее", 110, 250, 116, 30, Button | BS_PUSHBUTTON, ShowPrevious},
    {L"BUTTON", NextButton, L"Следующее >", 232, 250, 116, 30, Button | BS_PUSHBUTTON, ShowNext},
    {L"BUTTON", ReadButton, L"Прочитано", 354, 250, 114, 30, Button | BS_DEFPUSHBUTTON, MarkRead},
};
// Derived from the table: 12 + 456 + 12 across, and 250 + 30 + 12 down to below the buttons.
// Moving a control at the edge means changing these too.
constexpr int ClientWidth = 480, ClientHeight = 292;
constexpr COLORREF ConfirmedColour = RGB(0, 122, 51), UnconfirmedColour = RGB(176, 96, 0);

// The index is checked because painting can ask while the list is empty or already shorter than
// the index; the answer is then "not confirmed".
bool ShowsConfirmed(const NetrecvState& state) {
    const auto& waiting = state.receiver->Waiting();
    return state.current < waiting.size() && !waiting[state.current].confirmedBy.empty();
}

// The mark, from the DC's own brush and pen, so that painting makes nothing:
// a white check on a green disc, or a white "!" on an amber one.
void DrawMark(const DRAWITEMSTRUCT& item, bool confirmed) {
    const HDC dc = item.hDC;
    const RECT& box = item.rcItem;
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    const int size = std::min(box.right - box.left, box.bottom - box.top);
    // Maps a grid of 20 by 20 onto the box, whatever its size. In a box of 30 pixels the point (4,
    // 10) lands at (6, 15).
    const auto at = [&](int x, int y) { return POINT{box.left + x * size / 20, box.top + y * size / 20}; };
    const ScopedSelectObject brush(dc, GetStockObject(DC_BRUSH)), pen(dc, GetStockObject(DC_PEN));
    SetDCBrushColor(dc, confirmed ? ConfirmedColour : UnconfirmedColour);
    // The pen draws the outline and has a colour apart from the brush; left alone, it would ring
    // the disc in black.
    SetDCPenColor(dc, confirmed ? ConfirmedColour : UnconfirmedColour);
    Ellipse(dc, box.left, box.top, box.left + size, box.top + size);
    SetDCBrushColor(dc, RGB(255, 255, 255));
    SetDCPenColor(dc, RGB(255, 255, 255));
    if (confirmed) {
        const POINT check[] = {at(4, 10), at(6, 8), at(9, 11), at(14, 5), at(16, 7), at(9, 15)};
        Polygon(dc, check, 6);
    } else {
        const POINT bar[] = {at(9, 4), at(11, 4), at(11, 12), at(9, 12)};
        Polygon(dc, bar, 4);
        // Ellipse leaves out the right and bottom edges of its rectangle, hence the 1 added to
        // each. In a box of 20 the dot spans 9 to 12 across and 14 to 17 down.
        Ellipse(dc, at(9, 14).x, at(9, 14).y, at(11, 16).x + 1, at(11, 16).y + 1);
    }
}

// MulDiv multiplies before it divides and rounds to the nearest: 20 pixels become 30 at 144 dpi.
int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

// A multi-line edit control breaks lines at "\r\n" and not at a lone '\n', so "a\nb" becomes
// "a\r\nb". The text is expected to hold bare '\n' breaks, as a '\r' is added before each one.
std::wstring WithCrLf(std::u16string_view text) {
    std::wstring out;
    for (char16_t unit : text) {
        if (unit == u'\n') out += L'\r';
        out += static_cast<wchar_t>(unit);
    }
    return out;
}


void SetText(HWND window, int id, std::u16string_view text) {
    const std::wstring wide = WideFromUtf16(text);
    SetDlgItemTextW(window, id, wide.c_str());
}

// The text field gives the files line its foot while there is one to show.
void PlaceFilesLine(HWND window, bool shown) {
    const HWND files = GetDlgItem(window, FilesLine), text = GetDlgItem(window, TextField);
    RECT line{}, field{};
    GetWindowRect(files, &line);
    GetWindowRect(text, &field);
    // The files line never moves, so its rectangle gives the field's bottom in both cases,
    // whatever the field's present height. At 96 dpi the line runs from 208 to 240: shown, the
    // field ends at 208 - 5 = 203; hidden, it goes down to 240. Both rectangles are in screen
    // coordinates, and only their differences are used.
    const int bottom = shown ? line.top - (line.bottom - line.top) / 6 : line.bottom;
    SetWindowPos(text, nullptr, 0, 0, field.right - field.left, bottom - field.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(files, shown ? SW_SHOWNA : SW_HIDE);
}

// Needs a list that is not empty and an index within it; RefreshMessageWindow sees to both before
// the call.
void Fill(NetrecvState& state) {
    const auto& waiting = state.receiver->Waiting();
    const Unread& entry = waiting[state.current];
    SetText(state.window, TrustLine, MarkText(entry));
    // The mark has no text whose change would repaint it, so it is invalidated by hand when
    // another message comes up.
    InvalidateRect(GetDlgItem(state.window, TrustMark), nullptr, TRUE);
    SetText(state.window, FromLine, FromText(entry));
    // An entry can carry several ids, and the first one decides. The check for none comes before
    // front(), which needs at least one.
    const bool whileLocked = !entry.ids.empty() && state.cameWhileLocked.count(entry.ids.front()) != 0;
    SetText(state.window, CameLine,
            whileLocked ? u"пришло, пока компьютер был заблокирован (" + entry.came + u")" : u"пришло " + entry.came);
    const std::wstring wide = WithCrLf(entry.summary ? SummaryText(entry) : entry.text);
    SetDlgItemTextW(state.window, TextField, wide.c_str());
    SetText(state.window, FilesLine, FilesText(entry));
    PlaceFilesLine(state.window, entry.files != 0);
    // People count from 1: index 1 of 5 messages reads "2 из 5".
    SetText(state.window, PositionLine, DecimalText(state.current + 1) + u" из " + DecimalText(waiting.size()));
    EnableWindow(GetDlgItem(state.window, PreviousButton), state.current > 0);
    EnableWindow(GetDlgItem(state.window, NextButton), state.current + 1 < waiting.size());
}

LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_NCCREATE has stored the pointer. Windows sends some messages before that one,
    // so each use of the state below tests it first.
    auto* state = reinterpret_cast<NetrecvState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // An empty result hands the message on to DefWindowProcW; a value is the final answer.
    const auto handled = [&]() -> std::optional<LRESULT> {
        switch (message) {
            case WM_NCCREATE: {
                const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
                SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
                // Breaks instead of answering, because the default handling must still run for the
                // window to be created with its title.
                break;
            }
            case WM_ACTIVATE:
                // The moment the window became active, from which IsEarlyKey measures.
                if (state && LOWORD(wParam) != WA_INACTIVE) state->focusSinceMs = GetTickCount64();
                break;
            case DM_GETDEFID:
                // IsDialogMessage asks which button Enter presses.
                return MAKELRESULT(ReadButton, DC_HASDEFID);
            case WM_COMMAND:
                // The notification code keeps out the text field's own notices, which arrive as
                // WM_COMMAND too.
                if (state && HIWORD(wParam) == BN_CLICKED) {
                    for (const ControlSpec& control : Controls) {
                        if (control.id == LOWORD(wParam) && control.clicked) control.clicked(*state);
                    }
                    return 0;
                }
                break;
            case WM_CLOSE:
                // The messages stay unread; the tray shows them again.
                ShowWindow(window, SW_HIDE);
                if (state) state->windowShown = false;
                // Answered here, as the default handling of WM_CLOSE would destroy the window, and
                // later refreshes need it.
                return 0;
            case WM_DRAWITEM:
                if (state && wParam == TrustMark) {
                    DrawMark(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), ShowsConfirmed(*state));
                    return TRUE;
                }
                break;
            // A read-only edit control asks for its colours with this message, as a label does, so
            // both the trust line and the text field are handled here. The brush returned fills
            // the background behind the text; it belongs to the system and is not to be deleted.
            case WM_CTLCOLORSTATIC:
                if (state && reinterpret_cast<HWND>(lParam) == GetDlgItem(window, TrustLine)) {
                    const COLORREF colour = ShowsConfirmed(*state) ? ConfirmedColour : UnconfirmedColour;
                    SetTextColor(reinterpret_cast<HDC>(wParam), colour);
                    SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
                }
                // The read-only text is a page to read, not a greyed field.
                if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, TextField)) {
                    SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
                    SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
                }
                break;
            default: break;
        }
        return std::nullopt;
    };
    // An exception must not pass through the Windows code that called this procedure. One thrown
    // in the handler ends here: it is reported through the caught action, if the state is known,
    // and the message is answered with 0.
    const std::optional<LRESULT> answer =
        RunBehindBarrier(handled, [&](CaughtFailure failure) noexcept -> std::optional<LRESULT> {
            if (!state) return 0;
            state->windowActions.caught(*state, failure,
                                        [&] { return u"сообщение " + DecimalText(message) + u" окна сообщений"; });
            return 0;
        });
    return answer ? *answer : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool RegisterMessageWindow(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MessageWindowProc;
    windowClass.hInstance = instance;
    // LR_SHARED leaves the icon and the cursor in the system's ownership, so nothing here has to
    // destroy them.
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    windowClass.hCursor = static_cast<HCURSOR>(LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    // A class takes a system colour as its index plus 1, so that index 0 is not mistaken for no
    // brush at all.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = MessageWindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

// Returns the window hidden, or null if it could not be created; RefreshMessageWindow shows it
// when there is a message. A child control that fails to be created does not fail the whole.
HWND CreateMessageWindow(NetrecvState& state, const MessageWindowActions& actions) {
    // Set before the window exists, since its procedure already runs during creation and may need
    // the caught action.
    state.windowActions = actions;
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Topmost, and a taskbar button of its own that can flash.
    const DWORD exStyle = WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME;
    // The table's sizes are for the inside of the window; AdjustWindowRectEx adds the caption and
    // borders, so the controls fit whatever the frame's thickness.
    RECT frame{0, 0, Scaled(ClientWidth, dpi), Scaled(ClientHeight, dpi)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred across the work area, with a third of the spare height above: in a work area 1040
    // high, a window of 320 starts 240 from its top.
    HWND window = CreateWindowExW(exStyle, MessageWindowClass, MessageWindowTitle, style,
                                  work.left + (work.right - work.left - width) / 2,
                                  work.top + (work.bottom - work.top - height) / 3, width, height, nullptr, nullptr,
                                  state.instance, &state);
    if (!window) return nullptr;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // If the metrics cannot be had, both fonts stay unset, and the loop below leaves the controls
    // with their default font.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        state.font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
        LOGFONTW bold = metrics.lfMessageFont;
        bold.lfWeight = FW_BOLD;
        state.markFont.reset(CreateFontIndirectW(&bold));
    }
    for (const ControlSpec& control : Controls) {
        HWND child = CreateWindowExW(0, control.className, control.text, control.style, Scaled(control.x, dpi),
                                     Scaled(control.y, dpi), Scaled(control.width, dpi), Scaled(control.height, dpi),
                                     window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), state.instance,
                                     nullptr);
        const HFONT font = control.id == TrustLine && state.markFont ? state.markFont.get() : state.font.get();
        if (child && font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return window;
}

// Brings the window into line with the list and the lock, and is to be called after either
// changes. `arrived` only adds the flashing, so turning pages passes false.
void RefreshMessageWindow(NetrecvState& state, bool arrived) {
    if (!state.window) return;
    const auto& waiting = state.receiver->Waiting();
    if (waiting.empty() || state.locked) {
        // A lock hides the window but keeps the index, so the same place comes back after
        // unlocking; only an empty list resets it.
        if (waiting.empty()) state.current = 0;
        ShowWindow(state.window, SW_HIDE);
        state.windowShown = false;
        return;
    }
    // The list may have shrunk since the last refresh: with index 2 and two messages left, the
    // index becomes 1.
    if (state.current >= waiting.size()) state.current = waiting.size() - 1;
    // Filled before it is shown, so the previous message does not appear for a moment.
    Fill(state);
    if (!state.windowShown || !IsWindowVisible(state.window)) {
        // Shown without activation: the keyboard stays where the person is typing.
        ShowWindow(state.window, SW_SHOWNOACTIVATE);
        state.windowShown = true;
    }
    // Repeated at each refresh to raise the window over other topmost ones, still without taking
    // the focus.
    SetWindowPos(state.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (arrived && GetForegroundWindow() != state.window) {
        // FLASHW_TIMERNOFG keeps the taskbar button flashing until the window comes to the
        // foreground.
        FLASHWINFO flash{sizeof flash, state.window, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&flash);
    }
    // Runs after each refresh that leaves the window on screen, page turns included, and not just
    // when it first appears.
    state.windowActions.shown(state);
}

// Tells a key pressed too soon after the window became active, when it may have been meant for
// another program; Enter would press the read button. Only keyboard messages for this window or
// its children count, so the mouse works at once. The time is taken at the call, not from the
// message, and a key exactly KeysIgnoredMs after activation is no longer early.
bool IsEarlyKey(const NetrecvState& state, const MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !state.window) return false;
    if (message.hwnd != state.window && !IsChild(state.window, message.hwnd)) return false;
    return GetTickCount64() - state.focusSinceMs < KeysIgnoredMs;
}

}  // namespace netrecv
