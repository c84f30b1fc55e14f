// Netrecv.exe: the receiver of service messages that each office PC runs.
//     Netrecv.exe               receives until the session ends (one per session)
//     Netrecv.exe /autostart    starts at each logon of this user from now on
//     Netrecv.exe /noautostart  no longer does
//     Netrecv.exe /exit         ends the receiver running in this session
//     Netrecv.exe /install | /uninstall   sets it up for every user of the PC
//                               and takes it away (install_win.h)
// /autostart, /noautostart and /exit say nothing when they succeed, so that
// a script can run them: the exit code says how it went (0: done, and for
// /autostart the receiver started in this session; 1: failed, after a box;
// 3 for /exit: none was running, for /autostart: one was already running).
#include "win/winsock_owners_win.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "netrecv/autostart_win.h"
#include "netrecv/install_place_win.h"
#include "netrecv/install_win.h"
#include "netrecv/message_window_win.h"
#include "netrecv/netrecv_app_win.h"
#include "netrecv/netrecv_state_win.h"
#include "netrecv/running_receivers_win.h"
#include "netrecv/script_line_win.h"
#include "netrecv/setup_report_win.h"
#include "win/callback_barrier_win.h"
#include "win/owners_win.h"
#include "win/process_image_win.h"
#include "win/stop_box_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace {

using namespace netrecv;

constexpr wchar_t Usage[] =
    L"Netrecv.exe принимает служебные сообщения.\r\n\r\n"
    L"Netrecv.exe — принимать до конца сеанса;\r\n"
    L"Netrecv.exe /autostart — запускать при каждом входе в Windows;\r\n"
    L"Netrecv.exe /noautostart — больше не запускать при входе;\r\n"
    L"Netrecv.exe /exit — завершить Netrecv, работающий в этом сеансе;\r\n"
    L"Netrecv.exe /install [/quiet] [/senders=адреса] [/trust=ключи [/onlytrusted]] — от имени администратора: "
    L"поставить для всех пользователей компьютера; ключи — «отпечаток (имя)» или файл ключа Netsend.exe /key "
    L"через запятую, /onlytrusted — показывать только подписанные ими;\r\n"
    L"Netrecv.exe /uninstall [/quiet] — от имени администратора: убрать отовсюду.\r\n\r\n"
    L"Коды выхода: 0 — сделано; 1 — не удалось (сделанное отменено); 2 — параметры не поняты; "
    L"3 — /exit: не работал, /autostart: уже работал; 4 — нужны права администратора.";

int EndRunning() {
    HWND running = FindWindowW(ControlWindowClass, nullptr);
    if (!running) return 3;
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    PostMessageW(running, WM_CLOSE, 0, 0);
    // It says goodbye on the network first: a bounded wait for that.
    if (process && WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
        ShowStopBox(L"Netrecv (процесс " + std::to_wstring(processId) + L") не завершился за 10 секунд.", "Netrecv");
        return 1;
    }
    return 0;
}

// Messages sent right after /autostart reach this session at once, not from
// the next logon.
int StartHereUnlessRunning() {
    if (ReceiverOfThisSession()) {
        TellScript(L"Netrecv /autostart: запуск при входе включён; Netrecv уже работает в этом сеансе [код выхода 3]");
        return 3;
    }
    const InstallPlace place = FindInstallPlace();
    if (const DWORD error = StartReceiverProcess(place.ownProgram); error != 0) {
        ShowStopBox(L"Запуск при входе включён, но запустить Netrecv сейчас не удалось" + ErrorReason(error) + L".",
                    "Netrecv");
        return 1;
    }
    TellScript(L"Netrecv /autostart: запуск при входе включён; Netrecv запущен в этом сеансе [код выхода 0]");
    return 0;
}

int SwitchAutostart(bool on) {
    const DWORD error = SetAutostart(on);
    if (error == 0) return on ? StartHereUnlessRunning() : 0;
    ShowStopBox(std::wstring(on ? L"Не удалось включить" : L"Не удалось выключить") +
                    L" запуск Netrecv при входе в Windows" + WideFromUtf16(SystemErrorTail(error)) + L".",
                "Netrecv");
    return 1;
}

int Receive(HINSTANCE instance) {
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, InstanceMutexName));
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        std::wstring where = L"Netrecv уже работает в этом сеансе";
        if (HWND running = FindWindowW(ControlWindowClass, nullptr)) {
            DWORD processId = 0;
            GetWindowThreadProcessId(running, &processId);
            const std::wstring image = ProcessImagePath(processId);
            where += L": " + (image.empty() ? std::wstring(L"Netrecv.exe") : image) + L" (процесс " + std::to_wstring(processId) + L")";
        }
        ShowStopBox(where + L". Его значок — в области уведомлений; второй не нужен.", "Netrecv");
        return 0;
    }
    WSADATA winsock{};
    if (const int error = WSAStartup(MAKEWORD(2, 2), &winsock); error != 0) {
        ShowStopBox(L"Netrecv не может начать работу с сетью" + WideFromUtf16(SystemErrorTail(error)) + L".",
                    "Netrecv");
        return 1;
    }
    NetrecvState state;
    state.instance = instance;
    if (!StartReceiver(state)) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsEarlyKey(state, message)) continue;
        if (state.window && IsDialogMessageW(state.window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    WSACleanup();
    return 0;
}

int Run(HINSTANCE instance) {
    int count = 0;
    UniqueLocalMemory arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    const auto* words = static_cast<wchar_t**>(arguments.get());
    if (!words || count <= 1) return Receive(instance);
    std::vector<std::u16string> given16;
    for (int i = 1; i < count; ++i) given16.push_back(Utf16FromWide(words[i]));
    if (const std::optional<int> setup = RunSetupSwitch(given16, Usage)) return *setup;
    const std::wstring argument = count == 2 ? words[1] : L"";
    if (lstrcmpiW(argument.c_str(), L"/autostart") == 0) return SwitchAutostart(true);
    if (lstrcmpiW(argument.c_str(), L"/noautostart") == 0) return SwitchAutostart(false);
    if (lstrcmpiW(argument.c_str(), L"/exit") == 0) return EndRunning();
    std::wstring given;
    for (int i = 1; i < count; ++i) given += (i > 1 ? L" " : L"") + std::wstring(words[i]);
    MessageBoxW(nullptr, (L"Неизвестные параметры «" + given + L"».\r\n\r\n" + Usage).c_str(), L"Netrecv",
                MB_OK | MB_ICONHAND);
    return 2;
}

}  // namespace

// What reaches here passed every window procedure's barrier: the start, or
// the loop itself. The box's texts are made without allocating.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return RunBehindBarrier([&] { return Run(instance); },
                            [](CaughtFailure failure) noexcept {
                                const wchar_t* text = L"Netrecv остановлен сбоем.";
                                switch (failure) {
                                    case CaughtFailure::OutOfMemory: text = L"Netrecv остановлен: не хватило памяти."; break;
                                    case CaughtFailure::Other: break;
                                }
                                MessageBoxW(nullptr, text, L"Netrecv", MB_OK | MB_ICONHAND);
                                return 1;
                            });
}
