/*
 * Finds other processes' dialogs by filtering the top-level windows, then reads, fills or answers
 * them through messages. Each lookup goes through Dialogs, which lends CollectDialogs a
 * WindowSearch for the length of one enumeration. Messages that need a reply carry a timeout,
 * while answering a box is posted and a click waits on its own thread, so neither holds up the
 * caller.
 */
#include "tests/toolkit/windows_win.h"

#include "tests/toolkit/wait_win.h"

namespace toolkit {

namespace {

struct WindowSearch {
    // A reference, good only while the Dialogs call that made the search is running.
    const std::function<bool(DWORD)>& ofProcess;
    HWND exclude;
    std::wstring_view caption;  // empty: any dialog
    bool answerableOnly;
    std::vector<HWND> found;
};

// Returns TRUE even for a window it rejects, because FALSE would end the enumeration.
BOOL CALLBACK CollectDialogs(HWND window, LPARAM lParam) {
    auto& search = *reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (window == search.exclude || !IsWindowVisible(window) || !search.ofProcess(owner)) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (std::wstring_view(className) != L"#32770") return TRUE;
    // A group's window while it counts (its OK button disabled) is no box
    // to read yet: it becomes one with the outcome.
    if (search.answerableOnly) {
        const HWND ok = GetDlgItem(window, IDOK);
        // A dialog with no OK button at all still counts as answerable.
        if (ok != nullptr && !IsWindowEnabled(ok)) return TRUE;
    }
    if (!search.caption.empty()) {
        wchar_t caption[256] = {};
        GetWindowTextW(window, caption, 256);
        if (search.caption != caption) return TRUE;
    }
    search.found.push_back(window);
    return TRUE;
}

std::vector<HWND> Dialogs(const std::function<bool(DWORD)>& ofProcess, HWND exclude, std::wstring_view caption,
                          bool answerableOnly = true) {
    WindowSearch search{ofProcess, exclude, caption, answerableOnly, {}};
    // EnumWindows returns only after the last callback, so a search on the stack is enough.
    EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD WINAPI SendClick(void* button) {
    DWORD_PTR result = 0;
    // It gives up only when the program is gone.
    SendMessageTimeoutW(static_cast<HWND>(button), BM_CLICK, 0, 0, SMTO_NORMAL, 600000, &result);
    return 0;
}

}  // namespace

std::wstring WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length)) return {};
    // WM_GETTEXT counts the terminator in the size it is given but not in its result: for "abc"
    // the length is 3, the buffer 4 and `copied` 3.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                        10000, &copied);
    // Cuts off the terminator; if the second message failed, `copied` is still 0 and the result is
    // empty.
    text.resize(copied);
    return text;
}

bool SetWindowTextBounded(HWND window, std::wstring_view text) {
    const std::wstring copy(text);
    DWORD_PTR result = 0;
    // True takes both a reply in time and a reply of TRUE from the window.
    return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()), SMTO_NORMAL, 5000,
                               &result) != 0 &&
           result == TRUE;
}

std::vector<HWND> VisibleDialogs(DWORD processId, HWND exclude, std::wstring_view caption) {
    return Dialogs([processId](DWORD owner) { return owner == processId; }, exclude, caption);
}

std::vector<HWND> VisibleDialogs(const std::function<bool(DWORD)>& ofProcess, HWND exclude) {
    return Dialogs(ofProcess, exclude, L"");
}

std::vector<HWND> VisibleWindows(const std::function<bool(DWORD)>& ofProcess) {
    return Dialogs(ofProcess, nullptr, L"", false);
}

MessageBoxContent ReadMessageBox(HWND box) {
    // The box's text is the static control with id 0xFFFF.
    return {WindowText(box), WindowText(GetDlgItem(box, 0xFFFF))};
}

// Posts the notification an OK button would send its dialog, without touching the button, and
// returns before it is handled.
void AnswerMessageBox(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

bool CloseMessageBox(HWND box) {
    AnswerMessageBox(box);
    // False if the box is still there after DefaultBound, 30 seconds.
    return WaitUntil([&] { return !IsWindow(box); });
}

UniqueHandle SendClickFromThread(HWND button) {
    // The button handle itself is the thread's argument, so nothing of the caller's has to outlive
    // this call.
    return UniqueHandle(
        CreateThread(nullptr, 64 * 1024, SendClick, button, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

}  // namespace toolkit
