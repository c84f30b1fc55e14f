#include "dispatch/send_one_win.h"

#include <string>

#include "dispatch/core/control_ids.h"
#include "dispatch/core/message_rules.h"
#include "dispatch/launch_win.h"
#include "win/stop_box_win.h"
#include "win/text_codec_win.h"
#include "win/window_text_win.h"

namespace {
constexpr std::string_view MissingInputText = "Введите исходные данные для отправки сообщения.";
constexpr std::string_view InputErrorTitle = "Ошибка ввода !";

void ShowWaitPointer() {
    SetCursor(static_cast<HCURSOR>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(32514), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE | LR_LOADMAP3DCOLORS)));
}
// The text of the box shown when the delivery tool could not be started.
std::wstring ToolNotStartedText(DWORD error) {
    return WideFrom1251("Не удалось запустить программу доставки Netsend.exe.\r\nПричина: ") + SystemErrorText(error);
}
}  // namespace

void ShowOverlongMessage(std::size_t length) { ShowStopBox(OverlongMessageText(length), NotSentTitle); }

void SendOneButtonClicked(HWND dialog) {
    // MessageField is asked only when RecipientField holds something.
    if (GetWindowTextLengthW(GetDlgItem(dialog, RecipientFieldId)) == 0 ||
        GetWindowTextLengthW(GetDlgItem(dialog, MessageFieldId)) == 0) {
        MessageBeep(0);
        ShowStopBox(MissingInputText, InputErrorTitle);
        SetFocus(GetDlgItem(dialog, MessageFieldId));
    } else {
        SendToOne(dialog);
    }
}

void SendToOne(HWND dialog) {
    ShowWaitPointer();
    const std::string recipient = ReadWindowText(GetDlgItem(dialog, RecipientFieldId));
    const std::string message = ReadWindowText(GetDlgItem(dialog, MessageFieldId));
    if (!MessageFits(message)) {
        ShowOverlongMessage(message.size());
        return;
    }
    // A name no command line can carry is the user's to shorten, not a
    // failure of the tool.
    const std::size_t recipientLength = TrimSpaces(recipient).size();
    const std::size_t longest = LongestRecipient(SendOnePrefix, message);
    if (recipientLength > longest) {
        ShowStopBox(RecipientTooLongText(recipientLength, longest), NotSentTitle);
        return;
    }
    const LaunchResult launch = LaunchProgram(ComposeDeliveryCommand(SendOnePrefix, recipient, message));
    if (!launch.started) ShowStopBox(ToolNotStartedText(launch.error), NotSentTitle);
}
