/*
 * Runs the receiver from the messages of one hidden control window, all of it around a single
 * NetrecvState. StartReceiver opens the files, creates the windows, takes the port and restores
 * what was unread; from then on the socket, the timers, the tray and session changes each arrive
 * as a window message. Their handlers pass datagrams and clock readings to the core receiver,
 * which answers with a list of actions, and Execute carries these out in order. The journal write
 * comes before the acknowledgement that depends on it, and its result stays in journalError for
 * the steps that follow. When another session holds the port, messages and answers travel through
 * the session link instead, and CarryHub does what the hub asks.
 */
#include "netrecv/netrecv_app_win.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <string>

#include "netrecv/autostart_win.h"
#include "netrecv/core/held_acknowledgement.h"
#include "netrecv/local_files_win.h"
#include "netrecv/message_window_win.h"
#include "netrecv/port_holder_win.h"
#include "win/relay_owner_win.h"
#include "netrecv/settings_file_win.h"
#include "netrecv/signature_verifier_win.h"
#include "netrecv/tray_win.h"
#include "unicode/decimal.h"
#include "unicode/utf8.h"
#include "win/process_user_win.h"
#include "win/stop_box_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

// Takes one moment in three forms: a tick count for measuring intervals, UTC seconds, and local
// wall time in milliseconds. The last two follow the system clock and can jump when it is set, so
// waits are reckoned from tickMs.
Clock Now() {
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    FILETIME local{};
    FileTimeToLocalFileTime(&utc, &local);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr std::uint64_t From1601To1970 = 116444736000000000ull;  // in 100 ns
    Clock clock;
    clock.tickMs = GetTickCount64();
    // FILETIME counts 100 ns ticks, 10,000,000 to the second and 10,000 to the millisecond. A
    // moment 15,000,000 ticks after the start of 1970 gives unixSeconds 1, the half second being
    // cut off, and localMs 1500 where local time equals UTC.
    clock.unixSeconds = (ticks(utc) - From1601To1970) / 10000000;
    clock.localMs = static_cast<std::int64_t>((ticks(local) - From1601To1970) / 10000);
    return clock;
}


void Notice(NetrecvState& state, std::u16string what);

// Goes in front of the whole text at each rewrite of the unread store, and is handed to
// AppendToFile for that same file. The keys file is written without it.
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

// A line for the journal, and for the store of unread messages when the
// core says so; 0 once both have it.
DWORD WriteJournalLine(NetrecvState& state, const Action& action) {
    DWORD error = state.journal ? state.journal->Append(action.bytes) : ERROR_PATH_NOT_FOUND;
    // The store is tried only after the journal has taken the line, and its failure counts just as
    // much: either one withholds the acknowledgement.
    if (error == 0 && action.unread) error = AppendToFile(state.unreadPath, action.bytes, ByteOrderMark);
    // Overwritten by each write, success included, so it tells about the latest line only. Callers
    // that need the result read it before anything else is journalled.
    state.journalError = error;
    return error;
}

// The core's actions, in their order.
void Execute(NetrecvState& state, const std::vector<Action>& actions) {
    // Holds the result of the latest Journal action in this list. It starts true, so a send with
    // no journal line before it is not held back. After a failed line, sends with needsJournal are
    // skipped while the others still go.
    bool journalled = true;
    for (const Action& action : actions) {
        switch (action.kind) {
            case Action::Kind::Journal:
                journalled = WriteJournalLine(state, action) == 0;
                // Only a message that is kept has its key kept: until then its copies are new ones.
                if (journalled && action.keeps != 0) Execute(state, state.receiver->Kept(action.keeps, Now()));
                break;
            case Action::Kind::DuplicateKey:
                // A failed append is only recorded: unlike a failed journal line, it does not stop
                // the sends that follow.
                state.keysError = AppendToFile(state.keysPath, action.bytes);
                break;
            case Action::Kind::Send:
                // An acknowledgement promises the message is kept: none
                // without its journal line.
                if (action.needsJournal && !journalled) break;
                // Only a lost acknowledgement is worth a journal line; errors of other sends are
                // dropped here. Notice writes to the journal directly, so calling it from inside
                // this loop does not re-enter Execute.
                if (const DWORD error = state.socket.Send(action.to, action.bytes); error != 0 && action.needsJournal) {
                    Notice(state, u"подтверждение не отправлено" + SystemErrorTail(error));
                }
                break;
        }
    }
    // The core returns a text only when it wants the file replaced whole; with no value the file
    // stays as the appends left it.
    if (auto rewrite = state.receiver->KeysRewrite()) state.keysError = RewriteFile(state.keysPath, *rewrite);
    // Until the store has been read, its old entries are not known to be in memory, and writing
    // over it could lose them.
    if (!state.unreadStoreRead) return;
    if (auto rewrite = state.receiver->UnreadRewrite()) RewriteFile(state.unreadPath, ByteOrderMark + *rewrite);
}

// Writes straight to the journal rather than through Execute, which itself calls this. Nothing is
// added to the unread store, and without a journal the notice is dropped, leaving journalError as
// it was.
void Notice(NetrecvState& state, std::u16string what) {
    JournalRecord record;
    record.event = JournalEvent::Notice;
    record.localMs = Now().localMs;
    record.fields = {{field::What, std::move(what)}};
    Action action{Action::Kind::Journal, JournalLine(record), {}, false};
    if (state.journal) state.journalError = state.journal->Append(action.bytes);
}

// Sets the one timer for the core's next deadline. Setting the same id again replaces the earlier
// wait, so this is called after whatever may have moved the deadline.
void ArmWake(NetrecvState& state) {
    const auto wake = state.receiver->NextWake();
    if (!wake) {
        KillTimer(state.control, WakeTimer);
        return;
    }
    const std::uint64_t now = GetTickCount64();
    // With a wake at tick 5000 and now at 4200 the wait is 800 ms. A wake already past gets 1 ms,
    // because the unsigned subtraction would otherwise wrap round to a huge wait.
    SetTimer(state.control, WakeTimer, static_cast<UINT>(*wake > now ? *wake - now : 1), nullptr);
}

// Brings the window, the tray icon, the sound and the wake timer into line with the core after a
// change. `arrived` is passed on to the window and is also a condition for the sound.
void Changed(NetrecvState& state, bool arrived) {
    RefreshMessageWindow(state, arrived);
    UpdateTrayIcon(state);
    // The sound is limited to one per SoundEveryMs however many messages come, and is silent while
    // the session is locked; OnSessionChange makes up for that at unlock.
    if (arrived && !state.locked && state.settings.sound && GetTickCount64() - state.lastSoundMs >= SoundEveryMs) {
        state.lastSoundMs = GetTickCount64();
        MessageBeep(MB_ICONASTERISK);
    }
    ArmWake(state);
}

// New messages on screen: at once, unless the window is up and was
// refreshed a moment ago.
void Arrived(NetrecvState& state) {
    const ULONGLONG now = GetTickCount64();
    if (now - state.lastRefreshMs >= RefreshEveryMs || !state.window || !IsWindowVisible(state.window)) {
        state.lastRefreshMs = now;
        Changed(state, true);
        return;
    }
    // Only the first arrival in the interval sets the timer. Setting it again for each one would
    // restart the wait, and a steady stream could put the refresh off without end.
    if (!state.refreshPending) {
        state.refreshPending = true;
        // Waits just for the rest of the interval: were RefreshEveryMs 1000 and the last refresh
        // 300 ms ago, the timer would run 700 ms. The test above keeps this difference from going
        // below zero, unless the branch above was left for another reason, which it is not.
        SetTimer(state.control, RefreshTimer, static_cast<UINT>(RefreshEveryMs - (now - state.lastRefreshMs)), nullptr);
    }
    // The screen may wait, but the core's deadlines may not, so the wake is set here as well.
    ArmWake(state);
}

void TryBind(NetrecvState& state);

// The receiver's datagrams that go from the session's socket while another
// session holds the port: its relay grants and the answers it passes on.
std::vector<HubSend> SendsOf(const std::vector<Action>& actions) {
    // Only Send actions are picked out; journal and key actions in the list are passed over, not
    // carried out.
    std::vector<HubSend> sends;
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::Send) sends.push_back({action.bytes, action.to});
    }
    return sends;
}

// What the session hub asks for: its datagrams, its journal lines, a
// message another session's receiver passed on, the port taken over.
void CarryHub(NetrecvState& state, HubStep step) {
    for (std::u16string& note : step.notes) Notice(state, std::move(note));
    if (!step.notes.empty() && state.link->Holds()) {
        if (std::u16string without = state.link->SessionsWithout(); !without.empty()) Notice(state, without);
    }
    state.link->Send(step.sends, state.socket);
    if (step.passed) {
        // Entries from this index on are the ones the passed message added; the lock bookkeeping
        // below relies on that.
        const std::size_t before = state.receiver->Waiting().size();
        const auto actions = state.receiver->TakePassed(step.passed->datagram, step.passed->from, Now());
        bool grew = false;
        for (const Action& action : actions) grew = grew || action.keeps != 0;
        Execute(state, actions);
        const auto& waiting = state.receiver->Waiting();
        // Runs only while the session is locked. With two entries before and three after, index 2
        // alone is noted, under its first id.
        for (std::size_t i = before; state.locked && i < waiting.size(); ++i) {
            if (!waiting[i].ids.empty()) state.cameWhileLocked.insert(waiting[i].ids.front());
        }
        // Comes after Execute because the answer to the session that passed the message on depends
        // on whether its journal line was written, just as an acknowledgement does.
        if (auto kept = state.link->Kept(step.passed->number, actions, state.journalError == 0)) {
            state.link->Send({std::move(*kept)}, state.socket);
        }
        if (grew) Arrived(state);
    }
    if (step.answer) {
        state.link->Send(SendsOf(state.receiver->PassAnswer(step.answer->datagram, step.answer->from, Now())),
                         state.socket);
    }
    // A hub step may ask for the port when this session already has it, so the socket is checked
    // before another bind.
    if (step.takePort && !state.socket.IsOpen()) TryBind(state);
    state.link->ArmTimer();
}

// A Netsend of this session asked this session's socket for the relay: the
// holder is asked for the acknowledgements before the grant goes, so none
// comes to the port between the two.
void GrantRelayInSession(NetrecvState& state, const ipmsg::Endpoint& post) {
    CarryHub(state, state.link->WantAnswers(true));
    // The request is put to the core as if it were a datagram from `post`, and only the sends it
    // answers with are carried out.
    state.link->Send(SendsOf(state.receiver->Take(ipmsg::RelayRequest, false, post, Now())), state.socket);
}

// A datagram from the network while sessions may be joined: its
// acknowledgement goes through the hub.
void TakeFromNetwork(NetrecvState& state, std::string_view datagram, bool tooLong, const ipmsg::Endpoint& from,
                     bool& grew) {
    // Datagrams between sessions share the port with the network's messages. They are turned aside
    // here, so the core does not see them.
    if (!tooLong && IsHubDatagram(datagram)) {
        CarryHub(state, state.link->FromSession(datagram, from));
        return;
    }
    // The acknowledgement goes in three steps: the core's actions pass through the hub, which may
    // hold it back; the rest are executed; then ReleaseAcknowledgement is told how the journal
    // write went and yields what is to be sent.
    HeldAcknowledgement held = HoldAcknowledgement(state.link->Hub(), state.receiver->Take(datagram, tooLong, from, Now()),
                                                   datagram, from, GetTickCount64());
    for (const Action& action : held.actions) grew = grew || action.keeps != 0;
    Execute(state, held.actions);
    // Read before CarryHub, whose notices write to the journal too and would replace this result
    // with their own.
    const bool journalled = state.journalError == 0;
    CarryHub(state, ReleaseAcknowledgement(state.link->Hub(), std::move(held), journalled, datagram, from,
                                           GetTickCount64()));
    // The same datagram may also be an answer another session waits for, so it is offered to the
    // hub besides being taken by the core.
    if (!tooLong) state.link->Send(state.link->Hub().PassAnswer(datagram, from, GetTickCount64()).sends, state.socket);
}

std::vector<ipmsg::Endpoint> AnnounceTargets(const NetrecvState& state) {
    std::vector<ipmsg::Endpoint> targets = BroadcastTargets(state.settings.port);
    // Configured addresses are added to the broadcast ones, with the same port for all. An address
    // present in both lists appears twice.
    for (std::uint32_t address : state.settings.announceTo) targets.push_back({address, state.settings.port});
    return targets;
}

// The port, or the reason it is not ours; retried every 30 s until it is.
void TryBind(NetrecvState& state) {
    // Called at start, by the retry timer and when the hub hands the port over. There are three
    // outcomes: the port is ours, this session joins the one that holds it, or neither works and
    // the holder is named. The second and third keep the retry timer running.
    state.bindError = state.socket.Open(state.settings.port, state.control, SocketMessage);
    if (state.bindError == 0) {
        KillTimer(state.control, BindTimer);
        state.link->Held();
        state.portHolder.clear();
        // Forgetting the last notice means that a later failure is journalled again even if its
        // words are the same.
        state.portNotice.clear();
        Notice(state, u"принимает сообщения на порту UDP " + DecimalText(state.settings.port));
        Execute(state, state.receiver->Announce(state.announceTargets, Now()));
        ArmWake(state);
    } else if (state.link->Join()) {
        // Another session's receiver holds it and passes every message on.
        SetTimer(state.control, BindTimer, BindRetryMs, nullptr);
    } else {
        // Reached only when both the bind and the join failed, so the holder is not a receiver
        // this session could join.
        state.portHolder = PortHolder(state.settings.port);
        const std::u16string notice = u"порт UDP " + DecimalText(state.settings.port) + u" занят" +
                                      (state.portHolder.empty() ? u" другой программой" : u": " + state.portHolder) +
                                      SystemErrorTail(state.bindError) + u"; повтор через 30 с";
        // Once per change of holder or error, not at every retry.
        if (notice != state.portNotice) {
            state.portNotice = notice;
            Notice(state, notice);
        }
        SetTimer(state.control, BindTimer, BindRetryMs, nullptr);
    }
    UpdateTrayIcon(state);
}

void Farewell(NetrecvState& state) {
    // Without the port no announcement went out from this socket, so there is nobody to say
    // goodbye to.
    if (!state.socket.IsOpen()) return;
    const auto actions = state.receiver->Farewell(state.announceTargets, Now());
    // Twice, 100 ms apart: a broadcast may be lost, and a ghost stays in
    // every member list until the next start.
    Execute(state, actions);
    // This blocks the thread that serves the windows, which is bearable only because both callers
    // are ending. The list is made once, so both rounds send the same datagrams.
    Sleep(100);
    Execute(state, actions);
}

void OpenJournal(NetrecvState& state) {
    if (!state.journal) return;
    // The quotes keep a folder name with spaces as one argument for Notepad.
    const std::wstring parameters = L"\"" + state.journal->Path() + L"\"";
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"notepad.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; the handle type it returns is only
    // historical.
    if (result <= 32) {
        ShowStopBox(L"Не удалось открыть журнал " + state.journal->Path() + L" в Блокноте.", "Netrecv");
    }
}

void ToggleAutostart(NetrecvState&) {
    // The current setting is read at each click rather than remembered, since the command line
    // switches can change it while this process runs.
    const bool on = !AutostartIsOn();
    if (const DWORD error = SetAutostart(on); error != 0) {
        ShowStopBox(std::wstring(on ? L"Не удалось включить" : L"Не удалось выключить") +
                        L" запуск при входе в Windows" + WideFromUtf16(SystemErrorTail(error)) + L".",
                    "Netrecv");
    }
}

// Ends in a fixed order: the network goodbyes need the socket and the core, the notice needs the
// journal, and the icon is removed while the window it belongs to still exists.
void EndReceiver(NetrecvState& state) {
    // The other sessions take the port at once, not after the silence.
    state.link->Send(state.link->Leave().sends, state.socket);
    Farewell(state);
    WTSUnRegisterSessionNotification(state.control);
    Notice(state, u"завершён");
    RemoveTrayIcon(state);
    // Sends WM_DESTROY before it returns; that posts the quit message which ends the loop.
    DestroyWindow(state.control);
}

void OnTrayCommand(NetrecvState& state, UINT command) {
    switch (static_cast<TrayCommand>(command)) {
        case ShowMessagesCommand:
            state.windowShown = false;
            RefreshMessageWindow(state, false);
            // Only this explicit request from the person brings the window to the foreground;
            // arrivals do not. With nothing waiting the window stays hidden, hence the check.
            if (state.window && IsWindowVisible(state.window)) SetForegroundWindow(state.window);
            break;
        case OpenJournalCommand: OpenJournal(state); break;
        case AutostartCommand: ToggleAutostart(state); break;
        case ExitCommand: EndReceiver(state); break;
    }
}

// Every datagram the socket holds, each behind a barrier of its own.
void OnSocketReady(NetrecvState& state) {
    // Marks where the new entries will begin: with 2 before the read and 4 after it, indexes 2 and
    // 3 are new.
    const std::size_t before = state.receiver->Waiting().size();
    bool grew = false;
    state.socket.ReadAll([&](std::string_view datagram, bool tooLong, const ipmsg::Endpoint& from) {
        // A failure in one datagram is journalled and the read goes on to the next, so one bad
        // datagram does not cost the others waiting behind it.
        RunBehindBarrier(
            [&] {
                // A relay request from an endpoint that MayRelay refuses is dropped before the
                // core or the hub sees it.
                if (datagram == ipmsg::RelayRequest && !MayRelay(from)) return;
                TakeFromNetwork(state, datagram, tooLong, from, grew);
            },
            [&](CaughtFailure failure) noexcept {
                // The words are passed as a function, not as a ready string: building them
                // allocates, and JournalCaught does that behind a barrier of its own.
                JournalCaught(state, failure, [&] {
                    return u"датаграмма от " + AddressText(from.address) + u":" + DecimalText(from.port) +
                           u" не обработана";
                });
            });
    });
    if (state.locked) {
        const auto& waiting = state.receiver->Waiting();
        // Remembers, by first id, which entries came while nobody could see the screen.
        for (std::size_t i = before; i < waiting.size(); ++i) {
            if (!waiting[i].ids.empty()) state.cameWhileLocked.insert(waiting[i].ids.front());
        }
    }
    // Copies and garbage change nothing on screen.
    if (grew || state.receiver->Waiting().size() > before) {
        Arrived(state);
    } else {
        ArmWake(state);
    }
}

void OnTimer(NetrecvState& state, WPARAM timer) {
    switch (timer) {
        case WakeTimer:
            Execute(state, state.receiver->Due(Now()));
            // A Windows timer repeats at its old interval until it is set again or killed, so the
            // next deadline has to replace it.
            ArmWake(state);
            break;
        case BindTimer: TryBind(state); break;
        case LinkTimer:
            // A grant that lapsed stops the holder's answers too.
            CarryHub(state, state.link->WantAnswers(state.receiver->Relays(Now())));
            // The hub's own deadlines come second, after it has learned whether the relay is still
            // wanted.
            CarryHub(state, state.link->Due());
            break;
        case RefreshTimer:
            // Used as a single shot, so it is killed first. Clearing refreshPending then lets the
            // next arrival within the interval set it anew.
            KillTimer(state.control, RefreshTimer);
            state.refreshPending = false;
            state.lastRefreshMs = GetTickCount64();
            Changed(state, true);
            break;
        case ReminderTimer:
            if (!state.receiver->Waiting().empty()) {
                // Zero makes the last sound look long past, so the reminder is heard even if a
                // message sounded a moment ago.
                state.lastSoundMs = 0;
                Changed(state, true);
            }
            break;
        default: break;
    }
}

void OnTrayMessage(NetrecvState& state, LPARAM lParam) {
    // The low word carries the mouse message for the icon; the rest of lParam is not used.
    switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: OnTrayCommand(state, ShowMessagesCommand); break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            // A result of 0 means there is no command to carry out.
            if (const UINT chosen = ShowTrayMenu(state)) OnTrayCommand(state, chosen);
            break;
        default: break;
    }
}

void OnSessionChange(NetrecvState& state, WPARAM change) {
    if (change == WTS_SESSION_LOCK) {
        // Set before the refresh, so that the window is redrawn already knowing the session is
        // locked.
        state.locked = true;
        RefreshMessageWindow(state, false);
    } else if (change == WTS_SESSION_UNLOCK) {
        state.locked = false;
        // Messages that came under the lock made no sound. Clearing the time lets one sound now,
        // provided something is still waiting.
        state.lastSoundMs = 0;
        Changed(state, !state.receiver->Waiting().empty());
    }
}

LRESULT ControlMessage(NetrecvState& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Explorer broadcasts this message when it creates the taskbar anew, and the icon has to be
    // added again. Its number is registered at run time, so it cannot be a case below; 0 means it
    // is not registered, and must not match WM_NULL.
    if (message == state.taskbarCreated && message != 0) {
        AddTrayIcon(state);
        return 0;
    }
    switch (message) {
        case SocketMessage: OnSocketReady(state); return 0;
        case WM_TIMER: OnTimer(state, wParam); return 0;
        case TrayMessage: OnTrayMessage(state, lParam); return 0;
        case LinkMessage:
            // One read serves both kinds of traffic on the session's socket: hub steps go to
            // CarryHub, and a Netsend's request for the relay goes to GrantRelayInSession.
            state.link->ReadAll([&](HubStep step) { CarryHub(state, std::move(step)); },
                                [&](const ipmsg::Endpoint& post) { GrantRelayInSession(state, post); });
            return 0;
        case SettingsBoxMessage:
            ShowStopBox(WideFromUtf16(state.settingsProblems), "Netrecv");
            return 0;
        case WM_WTSSESSION_CHANGE: OnSessionChange(state, wParam); return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // wParam is zero when the end of the session was called off, and then the receiver
            // must go on. Otherwise the goodbyes are finished before returning, because Windows
            // may end the process right afterwards.
            if (wParam) {
                state.link->Send(state.link->Leave().sends, state.socket);
                Farewell(state);
                Notice(state, u"сеанс завершается");
            }
            return 0;
        // Also the way /exit ends a running receiver: it posts this message to the window.
        case WM_CLOSE: EndReceiver(state); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The pointer given to CreateWindowExW is kept with the window, so the state must outlive
        // it. Messages that come before WM_NCCREATE find no pointer and get default handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<NetrecvState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    // No exception may travel out through the system code that called this procedure. A message
    // that fails is journalled and answered with 0, and the loop goes on.
    return RunBehindBarrier([&] { return ControlMessage(*state, window, message, wParam, lParam); },
                            [&](CaughtFailure failure) noexcept -> LRESULT {
                                JournalCaught(*state, failure,
                                              [&] { return u"сообщение " + DecimalText(message) + u" окна Netrecv"; });
                                return 0;
                            });
}

std::u16string LogonName() {
    wchar_t name[257];
    DWORD size = 257;
    // A failed call still gives a usable name, so the identity announced to others is not blank.
    return GetUserNameW(name, &size) ? Utf16FromWide(name) : u"user";
}

std::u16string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // The constant leaves out the terminating zero, which the buffer must also hold.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? Utf16FromWide(name) : u"PC";
}

void OpenFiles(NetrecvState& state) {
    DWORD error = 0;
    state.folder = LocalDataFolder(error);
    if (state.folder.empty()) {
        // Leaves a nonzero error even when none was reported, so StartReceiver can warn that
        // messages will not be acknowledged. The journal stays null, and later code tests for
        // that.
        state.journalError = error == 0 ? ERROR_PATH_NOT_FOUND : error;
        return;
    }
    state.journal = std::make_unique<JournalFile>(state.folder);
    state.keysPath = state.folder + L"\\Ключи повторов.txt";
    state.unreadPath = state.folder + L"\\Непрочитанные.txt";
}

// What restoring needs, and no more: the store of unread messages (or, the
// first time, the journal's kept files as a version before the store left
// them), the keys, and the last message number.
void RestoreFiles(NetrecvState& state, const Clock& clock) {
    if (!state.journal) return;
    const std::string keys = ReadWholeFile(state.keysPath, state.keysError);
    // The keys of messages already kept are loaded before the control window takes its first
    // datagram, so a copy sent again after a restart can be recognised.
    state.receiver->LoadKeys(keys, clock.unixSeconds);
    DWORD error = 0;
    const std::string store = ReadWholeFile(state.unreadPath, error);
    // The journal is consulted only when the store was read without error and is empty. A failed
    // read does not fall back to it.
    state.receiver->Restore(store.empty() && error == 0 ? state.journal->ReadKept() : RecordsOf(store));
    // Numbering goes on from the last id in the journal, so that new messages do not reuse the ids
    // of old ones.
    state.receiver->NumberAfter(state.journal->LastId());
    // A store that could not be read is only appended to, never written over.
    state.unreadStoreRead = error == 0;
    if (!state.unreadStoreRead) return;
    if (auto rewrite = state.receiver->UnreadRewrite(true)) RewriteFile(state.unreadPath, ByteOrderMark + *rewrite);
}

std::u16string_view CaughtWords(CaughtFailure failure) {
    switch (failure) {
        case CaughtFailure::OutOfMemory: return u"не хватило памяти";
        case CaughtFailure::Other: return u"сбой";
    }
    return u"сбой";
}

}  // namespace

void JournalCaught(NetrecvState& state, CaughtFailure failure, const std::function<std::u16string()>& where) noexcept {
    // Gives back the block held for this moment, so that making the notice has memory to work
    // with.
    if (failure == CaughtFailure::OutOfMemory) state.reserve.reset();
    // A second failure while writing the notice is swallowed: this function is noexcept, and an
    // exception leaving it would end the process.
    RunBehindBarrier([&] { Notice(state, where() + u": " + std::u16string(CaughtWords(failure))); },
                     [](CaughtFailure) noexcept {});
    // Takes the 65,536 bytes again for next time. If that fails the pointer stays empty, without
    // an exception, and the next caught failure tries once more.
    if (!state.reserve) state.reserve.reset(new (std::nothrow) char[64 * 1024]);
}

void JournalCurrentShown(NetrecvState& state) {
    Execute(state, state.receiver->Shown(state.current, Now()));
}

void ReadCurrentEntry(NetrecvState& state) {
    // The index may point past the end when no entry is left, and then there is nothing to mark as
    // read.
    if (state.current >= state.receiver->Waiting().size()) return;
    Execute(state, state.receiver->Read(state.current, Now()));
    Changed(state, false);
}

bool StartReceiver(NetrecvState& state) {
    const LoadedSettings loaded = LoadSettings();
    state.settings = loaded.settings;
    state.settingsProblems = SettingsProblems(loaded);
    state.legacy = std::make_unique<WindowsCodePage>(state.settings.codePage);
    const Identity me{LogonName(), ComputerName(), state.settings.nickname, state.settings.group};
    const Clock clock = Now();
    // The tick count's low 32 bits are mixed with the process id, so two starts are unlikely to
    // get the same value: 5000 and process 12 give 4996.
    state.receiver = std::make_unique<Receiver>(me, state.settings, *state.legacy,
                                                static_cast<std::uint32_t>(clock.tickMs ^ GetCurrentProcessId()), 1);
    auto verifier = std::make_unique<PlatformVerifier>();
    // Asked before the move below, which leaves `verifier` empty. The notice itself waits until
    // the journal is open and the windows exist.
    const bool canVerify = verifier->valid();
    state.verifier = std::move(verifier);
    state.receiver->CheckSignaturesWith(*state.verifier, InterfaceAddresses);
    // Precedes every Notice of the start, since a notice without a journal is lost.
    OpenFiles(state);

    WNDCLASSEXW control{};
    control.cbSize = sizeof control;
    control.lpfnWndProc = ControlWindowProc;
    control.hInstance = state.instance;
    control.lpszClassName = ControlWindowClass;
    if (!RegisterClassExW(&control) || !RegisterMessageWindow(state.instance)) {
        ShowStopBox(L"Netrecv не может создать своё окно" + WideFromUtf16(SystemErrorTail(GetLastError())) + L".",
                    "Netrecv");
        return false;
    }
    // A hidden top-level window, not a message-only one: /exit and a second
    // start find it by its class in this session.
    state.control = CreateWindowExW(WS_EX_TOOLWINDOW, ControlWindowClass, L"Netrecv", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    state.instance, &state);
    // The message window is tried only after the control window succeeds, so the one null check
    // below covers both.
    state.window =
        state.control ? CreateMessageWindow(state, {ReadCurrentEntry, JournalCurrentShown, JournalCaught}) : nullptr;
    if (!state.window) {
        ShowStopBox(L"Netrecv не может создать своё окно" + WideFromUtf16(SystemErrorTail(GetLastError())) + L".",
                    "Netrecv");
        return false;
    }
    state.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    WTSRegisterSessionNotification(state.control, NOTIFY_FOR_THIS_SESSION);
    AddTrayIcon(state);
    Notice(state, u"запущен: " + me.user + u"@" + me.host);
    if (!canVerify) {
        Notice(state, u"подписи не проверяются: CryptoAPI не дала поставщика RSA, ни одно сообщение не подтверждено");
    }
    // The start notice above has already tried the journal, or OpenFiles left its error, so this
    // reflects a real attempt to write.
    if (state.journalError != 0) {
        state.settingsProblems += (state.settingsProblems.empty() ? u"" : u"\r\n\r\n") +
                                  std::u16string(u"Журнал в папке ") + Utf16FromWide(state.folder) +
                                  u" не пишется" + SystemErrorTail(state.journalError) +
                                  u": сообщения будут показаны, но не подтверждены отправителям.";
    }
    // The targets and the link must both exist before TryBind, which announces to the first and
    // calls the second.
    state.announceTargets = AnnounceTargets(state);
    // The session number tells apart two sessions of one user on the same PC, as in user@1 and
    // user@2.
    const std::uint32_t session = SessionOf(GetCurrentProcessId()).value_or(0);
    state.link = std::make_unique<SessionLink>(state.settings.port, state.control,
                                               unicode::Utf8FromUtf16(me.user + u"@" + DecimalText(session)));
    // The port first: what comes meanwhile waits in the socket, and is taken
    // once the keys and the unread messages are back.
    TryBind(state);
    RestoreFiles(state, clock);
    if (state.settings.reminderMinutes > 0) {
        // Minutes become milliseconds: 15 gives 900,000. At 0 no reminder timer is set at all.
        SetTimer(state.control, ReminderTimer, state.settings.reminderMinutes * 60000, nullptr);
    }
    // Unread messages of an earlier run are shown at once.
    Changed(state, !state.receiver->Waiting().empty());
    // Posted rather than shown here: the box would otherwise hold up the start until somebody
    // closed it.
    if (!state.settingsProblems.empty()) PostMessageW(state.control, SettingsBoxMessage, 0, 0);
    return true;
}

}  // namespace netrecv
