// The receiver's one state record. Threads: there is one. The socket's
// readiness, the timers, the tray's clicks and the message window's buttons
// all arrive as window messages on the thread that runs the message loop,
// so nothing here is locked.
#pragma once

#include "win/winsock_owners_win.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "netrecv/code_page_win.h"
#include "netrecv/core/receiver.h"
#include "netrecv/core/settings.h"
#include "netrecv/journal_file_win.h"
#include "netrecv/receiver_socket_win.h"
#include "netrecv/session_link_win.h"
#include "win/callback_barrier_win.h"
#include "win/owners_win.h"

namespace netrecv {

// Messages of the control window (hidden; it owns the tray icon, the socket's
// notifications and the timers) and its timers.
inline constexpr UINT SocketMessage = WM_APP + 1;
inline constexpr UINT TrayMessage = WM_APP + 2;
inline constexpr UINT SettingsBoxMessage = WM_APP + 3;
inline constexpr UINT_PTR WakeTimer = 1;
inline constexpr UINT_PTR BindTimer = 2;
inline constexpr UINT_PTR ReminderTimer = 3;
inline constexpr UINT_PTR RefreshTimer = 4;
// While the window is up, it and the tray follow a flood at most this
// often: a message that comes alone is on screen at once, one in a flood
// within this.
inline constexpr ULONGLONG RefreshEveryMs = 100;
inline constexpr UINT BindRetryMs = 30000;
// Keys that reach the message window this soon after it got the focus were
// meant for the window the person was typing in.
inline constexpr ULONGLONG KeysIgnoredMs = 1500;
inline constexpr ULONGLONG SoundEveryMs = 10000;

inline constexpr wchar_t ControlWindowClass[] = L"Netrecv.Control";
inline constexpr wchar_t MessageWindowClass[] = L"Netrecv.Message";
inline constexpr wchar_t InstanceMutexName[] = L"Local\\Netrecv.Instance";

struct NetrecvState;

// What the message window asks of the receiver, handed to it by the app
// that owns both (the window knows nothing of the app).
struct MessageWindowActions {
    void (*read)(NetrecvState& state) = nullptr;   // "Прочитано" on the entry shown
    void (*shown)(NetrecvState& state) = nullptr;  // the entry shown is journalled as shown
    void (*caught)(NetrecvState& state, CaughtFailure failure,
                   const std::function<std::u16string()>& where) noexcept = nullptr;
};

struct NetrecvState {
    HINSTANCE instance = nullptr;
    Settings settings;
    std::u16string settingsProblems;  // for the one box at start; empty when none
    std::unique_ptr<WindowsCodePage> legacy;
    std::unique_ptr<SignatureVerifier> verifier;  // what the receiver checks signatures with
    std::unique_ptr<Receiver> receiver;
    // Given back when memory runs out, so that the notice of it can be written.
    std::unique_ptr<char[]> reserve{new char[64 * 1024]};
    ReceiverSocket socket;
    std::unique_ptr<SessionLink> link;  // the other sessions of this host
    std::vector<ipmsg::Endpoint> announceTargets;

    std::wstring folder;  // %LOCALAPPDATA%\Netrecv
    std::unique_ptr<JournalFile> journal;
    std::wstring keysPath;
    std::wstring unreadPath;  // the store of unread messages: their arrivals and readings
    bool unreadStoreRead = false;  // at start; else what it holds is not known, and it is not rewritten
    DWORD journalError = 0;  // of the last write that failed, until one succeeds
    DWORD keysError = 0;

    DWORD bindError = 0;  // 0 once the port is ours
    std::u16string portHolder;
    std::u16string portNotice;  // the last "порт занят" journalled, written again only when it changes

    HWND control = nullptr;
    HWND window = nullptr;  // the message window
    MessageWindowActions windowActions;
    UINT taskbarCreated = 0;
    std::size_t current = 0;  // the entry the window shows
    ULONGLONG lastSoundMs = 0;
    ULONGLONG focusSinceMs = 0;
    bool windowShown = false;
    // While the session is locked nothing is shown: the messages wait for
    // the unlock, and those that came meanwhile say so.
    bool locked = false;
    ULONGLONG lastRefreshMs = 0;
    bool refreshPending = false;
    std::unordered_set<std::uint64_t> cameWhileLocked;  // by an entry's first message id
    UniqueFont font;
    UniqueFont markFont;  // the bold of the line beside the sender's mark
};

}  // namespace netrecv
