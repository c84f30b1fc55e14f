#include "netsend/burst_window_win.h"

#include <algorithm>

#include "netsend/core/read_receipts.h"
#include "netsend/ui_library_win.h"
#include "win/callback_barrier_win.h"
#include "win/process_image_win.h"
#include "win/system_library_win.h"
#include "win/text_codec_win.h"
#include "win/thread_win.h"

namespace netsend {

namespace {

// The controls. The text keeps a message box's id, so that whatever reads
// a box's text from outside reads this window's too.
constexpr int TextId = 0xFFFF;
constexpr int IconId = 0x14;
constexpr int ScriptLineId = 100;
constexpr int OpenRecordId = 101;
constexpr UINT_PTR RefreshTimer = 1;
constexpr UINT_PTR RestackTimer = 2;
constexpr UINT RestackMs = 200;
constexpr UINT RefreshMs = 250;
constexpr UINT OutcomeMessage = WM_APP;
constexpr UINT CloseMessage = WM_APP + 1;
// The window's thread paints and runs the dialog manager: more stack than
// a worker's call needs.
constexpr SIZE_T WindowStackBytes = 256 * 1024;

constexpr DWORD WindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD WindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;

int TextWidth(HDC dc, HFONT font, std::u16string_view text, RECT* size) {
    const UiCalls& ui = Ui();
    const HGDIOBJ previous = ui.select(dc, font);
    const std::wstring wide = WideFromUtf16(text);
    RECT needed{0, 0, 0, 0};
    ui.drawText(dc, wide.c_str(), static_cast<int>(wide.size()), &needed,
                DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    ui.select(dc, previous);
    if (size != nullptr) *size = needed;
    return needed.right;
}

// Whether `process` runs this very program (a copy of the group showing
// this PC's message).
bool SameProgram(DWORD process) {
    if (process == GetCurrentProcessId()) return true;
    static const std::wstring own = ProcessImagePath(GetCurrentProcessId());
    const std::wstring theirs = ProcessImagePath(process);
    return !own.empty() && CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), theirs.c_str(),
                                                static_cast<int>(theirs.size()), TRUE) == CSTR_EQUAL;
}

// This PC's message, shown by a copy of the group, stays above the group's
// window when that comes forward with its outcome. Under Wine a topmost
// box that was never activated is still drawn beneath a window raised
// after it, though it is above it in the window order; stacking it anew
// (a real change, not the order it already has) once the raise is over
// draws it where it is.
BOOL CALLBACK RestackTopmost(HWND window, LPARAM self) {
    const UiCalls& ui = Ui();
    if (window == reinterpret_cast<HWND>(self) || !ui.visible(window) ||
        (ui.windowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) {
        return TRUE;
    }
    DWORD process = 0;
    ui.windowProcess(window, &process);
    if (SameProgram(process)) {
        constexpr UINT Keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        ui.place(window, HWND_NOTOPMOST, 0, 0, 0, 0, Keep);
        ui.place(window, HWND_TOPMOST, 0, 0, 0, 0, Keep);
    }
    return TRUE;
}

}  // namespace

void BoundFontRelease::operator()(HFONT font) const { Ui().deleteObject(font); }

BurstWindow::BurstWindow(Progress progress)
    : progress_(std::move(progress)), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!ready_) return;
    thread_ = StartThread(WindowStackBytes, [this] {
        RunBehindBarrier([&] { Loop(); }, [&](CaughtFailure) noexcept { SetEvent(ready_.get()); });
    });
}

BurstWindow::~BurstWindow() {
    if (!thread_) return;
    WaitForSingleObject(ready_.get(), INFINITE);
    if (window_ != nullptr) Ui().post(window_, CloseMessage, 0, 0);
    WaitForSingleObject(thread_.get(), INFINITE);
}

bool BurstWindow::ShowOutcome(const WindowOutcome& outcome, HANDLE changed, const std::function<void()>& onChanged) {
    if (!thread_) return false;
    WaitForSingleObject(ready_.get(), INFINITE);
    if (window_ == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
    }
    if (!Ui().post(window_, OutcomeMessage, 0, 0)) return false;
    const HANDLE handles[] = {thread_.get(), changed};
    while (WaitForMultipleObjects(changed != nullptr ? 2 : 1, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        if (onChanged) onChanged();
    }
    return true;
}

void BurstWindow::Loop() {
    const bool made = Make();
    SetEvent(ready_.get());
    const UiCalls& ui = Ui();
    if (made) {
        MSG message;
        while (ui.getMessage(&message, nullptr, 0, 0) > 0) {
            if (!ui.isDialogMessage(window_, &message)) {
                ui.translate(&message);
                ui.dispatch(&message);
            }
        }
    }
    font_.reset();
    smallFont_.reset();
}

bool BurstWindow::Make() {
    const UiCalls& ui = Ui();
    if (!ui.Complete()) return false;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!ui.parameters(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return false;
    // The text in the font boxes are drawn in, which the report was laid
    // out for (box_metrics_win.h); the line for scripts a size smaller.
    font_.reset(ui.createFont(&metrics.lfMessageFont));
    LOGFONTW small = metrics.lfMessageFont;
    small.lfHeight = small.lfHeight * 5 / 6;
    smallFont_.reset(ui.createFont(&small));
    if (!font_ || !smallFont_) return false;

    struct alignas(4) Template {
        DLGTEMPLATE head;
        WORD menu, windowClass, title;
    } const form{{WindowStyle, WindowExStyle, 0, 0, 0, 0, 0}, 0, 0, 0};
    window_ = ui.createDialog(nullptr, &form.head, nullptr, &Procedure, reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return false;
    const auto child = [&](const wchar_t* windowClass, DWORD style, int id, const wchar_t* text, HFONT font) {
        const HWND made = ui.createWindow(0, windowClass, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        if (made != nullptr) ui.send(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return made != nullptr;
    };
    const bool controls =
        child(L"STATIC", WS_VISIBLE | SS_ICON, IconId, nullptr, font_.get()) &&
        child(L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, TextId, L"", font_.get()) &&
        child(L"STATIC", SS_LEFT | SS_NOPREFIX, ScriptLineId, L"", smallFont_.get()) &&
        child(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, OpenRecordId, L"Открыть отчёт", font_.get()) &&
        child(L"BUTTON", WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, IDOK, L"OK", font_.get());
    if (!controls) {
        ui.destroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    ui.send(ui.item(window_, IconId), STM_SETICON, reinterpret_cast<WPARAM>(ui.loadIcon(nullptr, IDI_INFORMATION)), 0);
    ui.setText(window_, WideFromUtf16(ProgressTitle).c_str());
    shown_ = progress_();
    const std::u16string text = ProgressText(shown_);
    ui.setText(ui.item(window_, TextId), WideFromUtf16(text).c_str());
    // As wide as the widest count it may come to, so that it does not
    // grow while it counts.
    Layout(ProgressText({99999, 99999, 99999, 99999}), u"", false);
    ui.setTimer(window_, RefreshTimer, RefreshMs, nullptr);
    ui.show(window_, SW_SHOWNORMAL);
    ui.foreground(window_);
    return true;
}

// The object comes with WM_INITDIALOG and is kept on the window; what comes
// before it has no object to go to.
INT_PTR CALLBACK BurstWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const UiCalls& ui = Ui();
    if (message == WM_INITDIALOG) {
        reinterpret_cast<BurstWindow*>(lParam)->window_ = window;
        ui.setWindowLongPtr(window, GWLP_USERDATA, lParam);
        return TRUE;
    }
    BurstWindow* const self = reinterpret_cast<BurstWindow*>(ui.windowLongPtr(window, GWLP_USERDATA));
    if (self == nullptr) return FALSE;
    return RunBehindBarrier([&] { return self->Handle(message, wParam, lParam); },
                            [](CaughtFailure) noexcept { return static_cast<INT_PTR>(FALSE); });
}

INT_PTR BurstWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const UiCalls& ui = Ui();
    switch (message) {
        case WM_TIMER:
            if (wParam == RestackTimer) {
                ui.killTimer(window_, RestackTimer);
                ui.enumWindows(&RestackTopmost, reinterpret_cast<LPARAM>(window_));
            } else {
                Refresh();
            }
            return TRUE;
        case OutcomeMessage:
            Become();
            return TRUE;
        case CloseMessage:
            ui.destroyWindow(window_);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                // Enter, Esc and the close box: only the outcome closes; the
                // counts stay up until the burst is over.
                case IDOK:
                case IDCANCEL:
                    if (finished_) ui.destroyWindow(window_);
                    return TRUE;
                case OpenRecordId:
                    if (HIWORD(wParam) == BN_CLICKED) OpenRecord();
                    return TRUE;
            }
            return FALSE;
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) != ui.item(window_, ScriptLineId)) return FALSE;
            ui.textColor(reinterpret_cast<HDC>(wParam), ui.sysColor(COLOR_GRAYTEXT));
            ui.backgroundMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<INT_PTR>(ui.sysBrush(COLOR_BTNFACE));
        case WM_DESTROY:
            ui.killTimer(window_, RefreshTimer);
            ui.postQuit(0);
            return TRUE;
    }
    return FALSE;
}

// The outcome's text with the count under it.
void BurstWindow::RefreshReceipts() {
    if (!receipts_) return;
    const std::u16string count = receipts_();
    if (count == countShown_) return;
    countShown_ = count;
    Ui().setText(Ui().item(window_, TextId), WideFromUtf16(outcomeText_ + u"\r\n\r\n" + count).c_str());
}

void BurstWindow::Refresh() {
    if (finished_) return RefreshReceipts();
    const BurstProgress now = progress_();
    if (now == shown_) return;
    shown_ = now;
    Ui().setText(Ui().item(window_, TextId), WideFromUtf16(ProgressText(now)).c_str());
}

void BurstWindow::Become() {
    const UiCalls& ui = Ui();
    WindowOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome = outcome_;
    }
    finished_ = true;
    recordPath_ = outcome.recordPath;
    outcomeText_ = outcome.text;
    receipts_ = outcome.receipts;
    if (!receipts_) ui.killTimer(window_, RefreshTimer);
    ui.setText(window_, WideFromUtf16(outcome.title).c_str());
    ui.setText(ui.item(window_, TextId), WideFromUtf16(outcome.text).c_str());
    ui.setText(ui.item(window_, ScriptLineId), WideFromUtf16(outcome.scriptLine).c_str());
    ui.send(ui.item(window_, IconId), STM_SETICON,
            reinterpret_cast<WPARAM>(ui.loadIcon(nullptr, outcome.failed ? IDI_ERROR : IDI_INFORMATION)), 0);
    const bool withRecord = !outcome.recordPath.empty();
    // Room for the widest count it may come to, so that it does not grow.
    std::u16string room = outcome.text;
    if (receipts_) {
        room += u"\r\n\r\n" + receipts_() + u" 9999\r\n" + std::u16string(PortGivenNote);
        RefreshReceipts();
    }
    Layout(room, outcome.scriptLine, withRecord);
    ui.show(ui.item(window_, ScriptLineId), outcome.scriptLine.empty() ? SW_HIDE : SW_SHOW);
    ui.show(ui.item(window_, OpenRecordId), withRecord ? SW_SHOW : SW_HIDE);
    const HWND ok = ui.item(window_, IDOK);
    ui.enable(ok, TRUE);
    ui.send(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok), TRUE);
    ui.foreground(window_);
    // Once Wine has raised this window (it does so after the call returns).
    ui.setTimer(window_, RestackTimer, RestackMs, nullptr);
}

// A message box's proportions: the icon, the text beside it, the buttons'
// row beneath at the right, margins of one line; the window centred in the
// work area of the primary screen.
void BurstWindow::Layout(std::u16string_view text, std::u16string_view scriptLine, bool withRecord) {
    const UiCalls& ui = Ui();
    const HDC dc = ui.getDc(window_);
    if (dc == nullptr) return;
    RECT textSize{}, lineSize{};
    TextWidth(dc, font_.get(), text, &textSize);
    if (!scriptLine.empty()) TextWidth(dc, smallFont_.get(), scriptLine, &lineSize);
    RECT letter{};
    TextWidth(dc, font_.get(), u"Ж", &letter);
    const int openWidth = TextWidth(dc, font_.get(), u"Открыть отчёт", nullptr);
    ui.releaseDc(window_, dc);

    const int line = std::max<int>(letter.bottom, 8);
    const int margin = line;
    const int icon = ui.metrics(SM_CXICON);
    const int buttonHeight = line * 7 / 4 + 4;
    const int okWidth = line * 6;
    const int openButton = std::max(okWidth, openWidth + line * 2);
    const int textLeft = margin + icon + margin;
    const int buttons = (withRecord ? openButton + margin / 2 : 0) + okWidth;
    // Some room beyond what the text measures: Wine draws a long line of
    // small type a few pixels wider than it measures it, and the static
    // control cuts what goes past its edge.
    const int textWidth = static_cast<int>(textSize.right) + line;
    const int clientWidth =
        std::max<int>({textLeft + textWidth + margin,
                       textLeft + static_cast<int>(lineSize.right) + margin, margin + buttons + margin});
    int y = margin;
    const int textHeight = std::max<int>(textSize.bottom, icon);
    ui.move(ui.item(window_, IconId), margin, y, icon, icon, FALSE);
    ui.move(ui.item(window_, TextId), textLeft, y, clientWidth - textLeft - margin, textHeight, FALSE);
    y += textHeight;
    if (!scriptLine.empty()) {
        y += margin / 2;
        ui.move(ui.item(window_, ScriptLineId), textLeft, y, clientWidth - textLeft - margin, lineSize.bottom, FALSE);
        y += lineSize.bottom;
    }
    y += margin;
    int x = clientWidth - margin - okWidth;
    ui.move(ui.item(window_, IDOK), x, y, okWidth, buttonHeight, FALSE);
    if (withRecord) ui.move(ui.item(window_, OpenRecordId), x - margin / 2 - openButton, y, openButton, buttonHeight, FALSE);
    y += buttonHeight + margin;

    RECT outer{0, 0, clientWidth, y};
    ui.adjust(&outer, WindowStyle, FALSE, WindowExStyle);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    RECT work{0, 0, ui.metrics(SM_CXSCREEN), ui.metrics(SM_CYSCREEN)};
    ui.parameters(SPI_GETWORKAREA, 0, &work, 0);
    const int left = std::max<int>(work.left, work.left + (work.right - work.left - width) / 2);
    const int top = std::max<int>(work.top, work.top + (work.bottom - work.top - height) / 2);
    ui.place(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ui.invalidate(window_, nullptr, TRUE);
}

// Notepad by the system folder's full path: a bare name would be looked for
// in the program's and the current folder first.
void BurstWindow::OpenRecord() const {
    const std::wstring notepad = SystemFilePath(L"notepad.exe");
    if (notepad.empty()) return;
    std::wstring commandLine = L"notepad.exe \"" + WideFromUtf16(recordPath_) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    UniqueProcessInformation started;
    CreateProcessW(notepad.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                   started.receive());
}

}  // namespace netsend
