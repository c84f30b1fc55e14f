#include "app/main_dialog_win.h"

#include <cstring>
#include <vector>

#include "app/appearance_win.h"
#include "app/core/main_dialog_layout.h"
#include "app/interrupted_action_win.h"
#include "app/main_dialog_state_win.h"
#include "dispatch/send_group_win.h"
#include "dispatch/send_one_win.h"
#include "extras/help_and_list_win.h"
#include "win/error_mode_win.h"
#include "win/stop_box_win.h"
#include "win/text_codec_win.h"
#include "win/window_text_win.h"

HWND MainDialog = nullptr;
MainDialogState DialogState;

namespace {

constexpr std::string_view DeliveryToolFileName = "Netsend.exe";
constexpr std::string_view MissingToolText = "Файл Netsend.exe не найден . Программа завершается. ";
constexpr std::string_view MissingToolTitle = "Tavrix 2.5";

struct ButtonBinding {
    int id;
    void (*clicked)(HWND dialog);
    // Asked first for every command of the control, whatever its
    // notification code; true: the command ends there.
    bool (*beforeAnyCommand)(HWND dialog) = nullptr;
};

// Which control runs which handler; controls not listed have none.
constexpr ButtonBinding ButtonBindings[] = {
    {HelpButtonId, [](HWND) { ShowHelp(); }},
    {EditListButtonId, [](HWND) { EditList(); }},
    {SendGroupButtonId, SendToGroup, AskedForGroupText},
    {SendOneButtonId, SendOneButtonClicked},
    {ExitButtonId, [](HWND dialog) { EndMainDialog(dialog, 0); }},
};

// A control that failed to appear has no handler either.
const ButtonBinding* BindingFor(HWND dialog, int id) {
    if (!GetDlgItem(dialog, id)) return nullptr;
    for (const auto& binding : ButtonBindings) {
        if (binding.id == id) return &binding;
    }
    return nullptr;
}

// The one place a notification code is looked at: the handlers see clicks
// only. Other codes come from outside (the buttons have no BS_NOTIFY).
void OnButtonCommand(HWND dialog, const ButtonBinding& binding, WORD code) {
    if (binding.beforeAnyCommand && binding.beforeAnyCommand(dialog)) return;
    if (code == BN_CLICKED) binding.clicked(dialog);
}

// A nonzero answer also goes into DWLP_MSGRESULT unless something is there
// already, which is where the dialog manager looks for it.
INT_PTR Answer(HWND dialog, INT_PTR result) {
    if (GetWindowLongPtrW(dialog, DWLP_MSGRESULT) == 0) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return result;
}

INT_PTR RouteDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        if (const ButtonBinding* binding = BindingFor(dialog, LOWORD(wParam))) {
            OnButtonCommand(dialog, *binding, HIWORD(wParam));
            // The handler may have ended the dialog; nothing is left to route to.
            if (!IsWindow(dialog)) return 0;
        }
    }
    // Answering WM_ACTIVATE ourselves keeps the dialog manager from saving and
    // restoring the focused control as the window loses and regains activation.
    if (message == WM_ACTIVATE) return TRUE;
    if (DialogHandler handler = DialogState.dialogLevelHandler) {
        if (const INT_PTR result = handler(dialog, message, wParam, lParam)) {
            return Answer(dialog, result);
        }
    }
    if (message == WM_SYSCOMMAND && LOWORD(wParam) == SC_CLOSE) {
        EndMainDialog(dialog, 0);
        return TRUE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // Colour answers are the return value itself, not DWLP_MSGRESULT.
        return AnswerColorRequest(dialog, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) ReleaseControlColors();
    // FALSE: the platform's default dialog handling takes the message
    // (WM_INITDIALOG included, so no initial focus is set by the platform).
    return FALSE;
}

// After a failure the platform's default handling takes the message, and the
// window stays.
INT_PTR CALLBACK DialogDispatchProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return CatchAtBarrier<INT_PTR>(FALSE, [&] { return RouteDialogMessage(dialog, message, wParam, lParam); });
}

void AppendWords(std::vector<WORD>& words, std::wstring_view text) {
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(0);
}

// A DLGTEMPLATE with no items, followed by its menu, class, title and font.
std::vector<DWORD> BuildMainDialogTemplate() {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE header{};
    header.style = MainDialogStyle;
    header.dwExtendedStyle = 0;
    header.cdit = 0;
    header.x = -1;
    header.y = -1;
    header.cx = MainDialogWidth;
    header.cy = MainDialogHeight;
    std::memcpy(words.data(), &header, sizeof header);
    words.push_back(0);            // no menu
    words.push_back(0);            // the platform's dialog class
    AppendWords(words, L"Tavrix");  // placeholder title, replaced before the window is shown
    words.push_back(static_cast<WORD>(DialogFontPoints));
    AppendWords(words, WideFrom1251(DialogFontName));

    std::vector<DWORD> aligned((words.size() * sizeof(WORD) + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
    return aligned;
}

void AddControls(HINSTANCE instance, HWND dialog) {
    const auto font = reinterpret_cast<WPARAM>(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    for (const ControlRow& row : MainDialogControls) {
        // The edges are converted, not the sizes, so neighbours meet exactly.
        RECT edges{row.x, row.y, row.x + row.width, row.y + row.height};
        MapDialogRect(dialog, &edges);
        HWND control = CreateWindowExW(row.extendedStyle, WideFrom1251(row.className).c_str(),
                                       WideFrom1251(row.text).c_str(), row.style, edges.left, edges.top,
                                       edges.right - edges.left, edges.bottom - edges.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
        if (!control) continue;
        SendMessageW(control, WM_SETFONT, font, TRUE);
        if (row.className == "BUTTON" && (row.style & 0x0F) == BS_DEFPUSHBUTTON) {
            // The dialog manager turns the previous default button back into
            // a plain push button, so only the last one keeps the thick frame.
            SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(row.id), 0);
        }
    }
}

void RunModal(HWND dialog) {
    MainDialogProc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(dialog), 0);
    DialogState.dialogLevelHandler = MainDialogProc;
    ShowWindow(dialog, SW_SHOW);
    // Polling rather than GetMessage: the loop must see the window go away
    // even when destroying it posted nothing for this thread.
    // The window is looked for before every round: a message sent from
    // another thread or process is handled inside PeekMessage, which then
    // reports an empty queue, and that message may have ended the window.
    MSG message;
    while (IsWindow(dialog)) {
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(1);
            continue;
        }
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Nothing stays attached to the window that is gone.
    DialogState.dialogLevelHandler = nullptr;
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
            ReleaseBackground();
            return 0;
        default:
            return 0;
    }
}

void EndMainDialog(HWND dialog, int) { DestroyWindow(dialog); }

bool FileExists(std::string_view name) {
    name = name.substr(0, 255);
    if (name.find_first_of("*?") != std::string_view::npos) return false;
    const std::wstring wideName = WideFrom1251(name);
    const DWORD attributes = CallWithoutErrorBoxes([&] { return GetFileAttributesW(wideName.c_str()); });
    return attributes != INVALID_FILE_ATTRIBUTES;
}

int RunTavrix(HINSTANCE instance) {
    if (!FileExists(DeliveryToolFileName)) {
        ShowStopBox(MissingToolText, MissingToolTitle);
        return 0;
    }
    const std::vector<DWORD> dialogTemplate = BuildMainDialogTemplate();
    HWND dialog = CreateDialogIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                                             nullptr, DialogDispatchProc, 0);
    if (!dialog) return 0;
    MainDialog = dialog;
    WriteWindowText(dialog, MainDialogCaption);
    AddControls(instance, dialog);
    EnumChildWindows(dialog, ColorEditFields, reinterpret_cast<LPARAM>(dialog));
    RunModal(dialog);
    return 0;
}
