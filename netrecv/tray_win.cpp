/*
 * Keeps the receiver's icon in the notification area and runs its menu. Adding and updating both
 * build the icon's data afresh from NetrecvState, so the tooltip follows the port, the unread
 * count and the journal as they stand at the call. The control window together with id 1
 * identifies the icon, so the three calls to the shell must agree on both. ShowTrayMenu only
 * returns the choice; carrying it out is left to the caller.
 */
#include "netrecv/tray_win.h"

#include <shellapi.h>

#include <string>

#include "netrecv/autostart_win.h"
#include "unicode/decimal.h"
#include "unicode/error_code.h"
#include "win/owners_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

NOTIFYICONDATAW IconData(const NetrecvState& state) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = state.control;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = TrayMessage;
    // LR_SHARED lets the system keep one copy of the icon, so loading it at every update leaks
    // nothing and it must not be destroyed here.
    data.hIcon = static_cast<HICON>(LoadImageW(state.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    const std::wstring tip = WideFromUtf16(TrayText(state));
    // The count includes the terminating null, so a tip too long for szTip is cut, not written
    // past its end.
    lstrcpynW(data.szTip, tip.c_str(), static_cast<int>(std::size(data.szTip)));
    return data;
}


}  // namespace

std::u16string TrayText(const NetrecvState& state) {
    // While the port is not bound the tip says only that, naming the holder when it is known; the
    // unread count and a journal error are left out.
    if (state.bindError != 0) {
        return u"Netrecv не принимает сообщения: порт " + DecimalText(state.settings.port) + u" занят" +
               (state.portHolder.empty() ? u" другой программой" : u": " + state.portHolder) +
               u". Повтор каждые 30 с.";
    }
    std::u16string text = u"Netrecv: ";
    // There may be no receiver yet, which reads as no unread messages.
    const std::size_t unread = state.receiver ? state.receiver->UnreadMessages() : 0;
    text += unread == 0 ? u"непрочитанных сообщений нет" : u"непрочитанных — " + DecimalText(unread);
    if (state.journalError != 0) text += u". Журнал не пишется" + unicode::ErrorCodeTail(state.journalError, {});
    return text;
}

bool AddTrayIcon(const NetrecvState& state) {
    NOTIFYICONDATAW data = IconData(state);
    return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void UpdateTrayIcon(const NetrecvState& state) {
    NOTIFYICONDATAW data = IconData(state);
    // Explorer may have started after us, or come back without our icon.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) Shell_NotifyIconW(NIM_ADD, &data);
}

void RemoveTrayIcon(const NetrecvState& state) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = state.control;
    data.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

UINT ShowTrayMenu(const NetrecvState& state) {
    UniqueMenu menu(CreatePopupMenu());
    // Gives the same 0 as a menu closed without a choice.
    if (!menu) return 0;
    AppendMenuW(menu.get(), MF_STRING, ShowMessagesCommand, L"Показать сообщения");
    AppendMenuW(menu.get(), MF_STRING, OpenJournalCommand, L"Открыть журнал");
    AppendMenuW(menu.get(), MF_STRING | (AutostartIsOn() ? MF_CHECKED : MF_UNCHECKED), AutostartCommand,
                L"Запускать при входе в Windows");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ExitCommand, L"Выход");
    SetMenuDefaultItem(menu.get(), ShowMessagesCommand, FALSE);
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when clicked away.
    SetForegroundWindow(state.control);
    // TPM_RETURNCMD makes the call wait for the choice and return its command, with no WM_COMMAND
    // sent; 0 means nothing was chosen.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                         at.x, at.y, 0, state.control, nullptr));
    // An empty message after the menu makes the control window's queue turn over, without which
    // the next menu may close as soon as it opens.
    PostMessageW(state.control, WM_NULL, 0, 0);
    return chosen;
}

}  // namespace netrecv
