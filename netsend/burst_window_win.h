// A group send's one window, shown by its courier from the burst's start:
// how many of the group's lines it has taken, how many arrived, failed and
// are still waited for, brought up to date a few times a second. At the
// burst's end the same window becomes the outcome (the report, or
// "Доставлено всем: N"), names the record file, offers to open it, and
// closes with OK. A group whose messages went sealed goes on counting under
// the outcome who has read it ("Прочитали: N из M") until it is closed.
//
// The window lives on a thread of its own, which reads the burst through
// `progress` (under the runner's lock, never for long); the courier's
// thread only hands it the outcome and waits for the person to close it.
// user32 and gdi32 are bound on first use (see ui_library_win.h).
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>

#include "netsend/core/burst.h"
#include "win/owners_win.h"

namespace netsend {

// A font deleted through the bound gdi32.
struct BoundFontRelease {
    void operator()(HFONT font) const;
};
using BoundFont = UniqueOwner<HFONT, BoundFontRelease>;

struct WindowOutcome {
    std::u16string title;
    std::u16string text;        // laid out to WindowRoomOnThisScreen already
    std::u16string scriptLine;  // the exit code, small, last
    std::u16string recordPath;  // empty: no record file to open
    bool failed = false;
    std::function<std::u16string()> receipts;  // the count under the text, read on the window's thread; none: no count
};

class BurstWindow {
public:
    using Progress = std::function<BurstProgress()>;
    // Shows the window (on its own thread) and returns at once.
    explicit BurstWindow(Progress progress);
    // Closes a window that never showed an outcome.
    ~BurstWindow();
    BurstWindow(const BurstWindow&) = delete;
    BurstWindow& operator=(const BurstWindow&) = delete;

    // The outcome in place of the progress; returns once the person has
    // closed the window: true, or false at once when there is no window to
    // show it in (it could not be made), for a box to tell it instead.
    // Meanwhile `changed`, when set, calls `onChanged` on this thread.
    bool ShowOutcome(const WindowOutcome& outcome, HANDLE changed = nullptr, const std::function<void()>& onChanged = {});

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Loop();
    bool Make();
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Refresh();
    void RefreshReceipts();
    void Become();
    void Layout(std::u16string_view text, std::u16string_view scriptLine, bool withRecord);
    void OpenRecord() const;

    Progress progress_;
    UniqueHandle ready_;  // set once the window is up, or has failed to come
    UniqueHandle thread_;
    HWND window_ = nullptr;  // the window thread's; read by others once ready_ is set
    BoundFont font_, smallFont_;
    BurstProgress shown_;
    bool finished_ = false;
    std::u16string recordPath_;  // the window thread's: what the outcome's record button opens
    std::u16string outcomeText_, countShown_;  // the window thread's: the outcome's text, the count under it
    std::function<std::u16string()> receipts_;
    std::mutex mutex_;  // guards outcome_, set by the courier's thread
    WindowOutcome outcome_;
};

}  // namespace netsend
