// A wtsapi32.dll of the tests' own, for Netsend.exe under Wine, whose own
// answers every call with error 120. Wine loads it from beside the program
// when WINEDLLOVERRIDES holds wtsapi32=n. What a server does is read from
// wts-standin.txt beside this DLL at each WTSOpenServerW, a rule a line:
//     <server name, or * for any other>  <behaviour> [arguments]   # comment
//     ok <ms> [active [inactive]]  after ms: that many active sessions (1)
//                                  and disconnected ones (0); boxes shown
//     refuse <code> [ms]           WTSEnumerateSessionsW fails with the code after ms
//     denied                       one active session; WTSSendMessageW fails with 5
//     nosession                    disconnected sessions only
//     hang                         WTSEnumerateSessionsW never returns
// Names match regardless of case; the first line naming the server wins,
// then the first *. A name no line covers is refused with 1722, as an RPC
// call to a name nobody answers ends.
//
// Every call appends one line to wts-standin.log beside this DLL, under a
// named mutex (many processes write at once), tab-separated:
//     pid  call  server  session  title  text  result  ms  detail
// title and text in UTF-8, escaped as tests/support/escaped_line.h does;
// "-" where the call has none; ms is GetTickCount64 as the line is written.
// Results: open ok; enumerate ok | error <code> | hang (written as the wait
// begins); send shown | unseen (a disconnected session) | error <code>;
// free and close ok | unknown; config error (a rule not understood).
#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/escaped_line.h"
#include "tests/toolkit/standin_dll_win.h"
#include "win/owners_win.h"

namespace {

enum class Kind { Ok, Refuse, Denied, NoSession, Hang };

struct Behaviour {
    Kind kind = Kind::Refuse;
    DWORD delayMs = 0;
    DWORD error = RPC_S_SERVER_UNAVAILABLE;
    DWORD active = 0;
    DWORD inactive = 0;
    std::wstring rule = L"(no rule)";  // as the file wrote it, for the log
};

struct Server {
    std::wstring name;
    Behaviour behaviour;
};

// What this DLL handed out and has not had back: servers, and session lists
// with the server they came from.
struct Handed {
    SRWLOCK lock = SRWLOCK_INIT;
    std::set<const Server*> servers;
    std::map<const void*, std::wstring> lists;
};

Handed& Outstanding() {
    static Handed handed;
    return handed;
}

class ExclusiveHold {
public:
    explicit ExclusiveHold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveHold() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    SRWLOCK& lock_;
};

class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) {
        const DWORD waited = mutex_ != nullptr ? WaitForSingleObject(mutex_, INFINITE) : WAIT_FAILED;
        // A writer that died holding it leaves it abandoned, and ours all the same.
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~MutexHold() {
        if (held_) ReleaseMutex(mutex_);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    HANDLE mutex_;
    bool held_ = false;
};

using standin::InOwnFolder;
using standin::Utf8;
using standin::Wide;

struct Event {
    const char* call;
    std::wstring_view server;
    std::string session = "-";
    std::optional<std::wstring_view> title = std::nullopt, text = std::nullopt;
    std::string result = "ok";
    std::string detail = "-";
};

void Log(const Event& event) {
    std::string line = std::to_string(GetCurrentProcessId()) + "\t" + event.call + "\t" +
                       EscapedLine(Utf8(event.server)) + "\t" + event.session + "\t" +
                       (event.title ? EscapedLine(Utf8(*event.title)) : "-") + "\t" +
                       (event.text ? EscapedLine(Utf8(*event.text)) : "-") + "\t" + event.result + "\t";
    const UniqueHandle mutex(CreateMutexW(nullptr, FALSE, L"Local\\TavrixWtsStandinLog"));
    const MutexHold hold(mutex.get());
    line += std::to_string(GetTickCount64()) + "\t" + EscapedLine(event.detail) + "\n";
    const UniqueHandle file(CreateFileW(InOwnFolder(L"wts-standin.log").c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string ErrorResult(DWORD error) { return "error " + std::to_string(error); }

std::vector<std::wstring> Words(std::wstring_view line) {
    std::vector<std::wstring> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(L" \t", at);
        if (at == std::wstring_view::npos) return words;
        const std::size_t end = std::min(line.find_first_of(L" \t", at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
}

std::optional<DWORD> Number(const std::wstring& word) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    return static_cast<DWORD>(std::stoul(word));
}

// The words after the name; nothing if they are not a behaviour.
std::optional<Behaviour> ReadBehaviour(const std::vector<std::wstring>& words) {
    Behaviour behaviour;
    const std::size_t arguments = words.size() - 2;
    std::vector<std::optional<DWORD>> numbers;
    for (std::size_t i = 2; i < words.size(); ++i) {
        numbers.push_back(Number(words[i]));
        if (!numbers.back()) return std::nullopt;
    }
    const std::wstring& kind = words[1];
    if (kind == L"ok" && arguments >= 1 && arguments <= 3) {
        behaviour.kind = Kind::Ok;
        behaviour.delayMs = *numbers[0];
        behaviour.active = arguments >= 2 ? *numbers[1] : 1;
        behaviour.inactive = arguments >= 3 ? *numbers[2] : 0;
    } else if (kind == L"refuse" && arguments >= 1 && arguments <= 2) {
        behaviour.kind = Kind::Refuse;
        behaviour.error = *numbers[0];
        behaviour.delayMs = arguments >= 2 ? *numbers[1] : 0;
    } else if (kind == L"denied" && arguments == 0) {
        behaviour.kind = Kind::Denied;
        behaviour.active = 1;
    } else if (kind == L"nosession" && arguments == 0) {
        behaviour.kind = Kind::NoSession;
        behaviour.inactive = 2;
    } else if (kind == L"hang" && arguments == 0) {
        behaviour.kind = Kind::Hang;
    } else {
        return std::nullopt;
    }
    behaviour.rule.clear();
    for (std::size_t i = 1; i < words.size(); ++i) behaviour.rule += (i > 1 ? L" " : L"") + words[i];
    return behaviour;
}

std::string ReadConfig() {
    std::string bytes;
    const UniqueHandle file(CreateFileW(InOwnFolder(L"wts-standin.txt").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

Behaviour BehaviourFor(std::wstring_view server) {
    const std::wstring text = Wide(ReadConfig());
    std::optional<Behaviour> named, fallback;
    std::size_t at = 0, number = 0;
    while (at < text.size() && !named) {
        std::size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring_view line(text.data() + at, end - at);
        at = end + 1;
        ++number;
        line = line.substr(0, line.find(L'#'));
        const std::vector<std::wstring> words = Words(line.substr(0, line.find_last_not_of(L"\r") + 1));
        if (words.empty()) continue;
        const std::optional<Behaviour> behaviour = words.size() >= 2 ? ReadBehaviour(words) : std::nullopt;
        if (!behaviour) {
            Log({.call = "config", .server = server, .result = "error",
                 .detail = "line " + std::to_string(number) + ": " + Utf8(line)});
        } else if (SameName(words[0], server)) {
            named = behaviour;
        } else if (words[0] == L"*" && !fallback) {
            fallback = behaviour;
        }
    }
    if (named) return *named;
    if (fallback) return *fallback;
    return Behaviour{};
}

// The sessions of a server as it is, WTSActive or WTSDisconnected.
std::vector<WTS_SESSION_INFOW> Sessions(const Behaviour& behaviour) {
    std::vector<WTS_SESSION_INFOW> sessions;
    const DWORD first = behaviour.kind == Kind::NoSession ? 0 : 1;
    for (DWORD i = 0; i < behaviour.active + behaviour.inactive; ++i) {
        sessions.push_back({first + i, nullptr, i < behaviour.active ? WTSActive : WTSDisconnected});
    }
    return sessions;
}

const Server* Find(HANDLE handle) {
    Handed& handed = Outstanding();
    const ExclusiveHold hold(handed.lock);
    const auto* server = static_cast<const Server*>(handle);
    return handed.servers.count(server) != 0 ? server : nullptr;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

[[noreturn]] void WaitForever() {
    const UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (true) WaitForSingleObject(never.get(), INFINITE);
}

// The list as the platform gives it: one block, the array first, then the
// station names it points at; WTSFreeMemory frees it whole.
WTS_SESSION_INFOW* HandOut(const std::vector<WTS_SESSION_INFOW>& sessions, std::wstring_view server) {
    constexpr std::size_t NameUnits = 16;
    const std::size_t arrayBytes = sessions.size() * sizeof(WTS_SESSION_INFOW);
    auto* block = static_cast<BYTE*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, arrayBytes + sessions.size() * NameUnits * sizeof(wchar_t) + 1));
    if (block == nullptr) return nullptr;
    auto* list = reinterpret_cast<WTS_SESSION_INFOW*>(block);
    auto* names = reinterpret_cast<wchar_t*>(block + arrayBytes);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        list[i] = sessions[i];
        list[i].pWinStationName = names + i * NameUnits;
        const std::wstring name = sessions[i].SessionId == 0 ? L"Services"
                                  : sessions[i].SessionId == 1 ? L"Console"
                                                               : L"RDP-Tcp#" + std::to_wstring(sessions[i].SessionId);
        name.copy(list[i].pWinStationName, NameUnits - 1);
    }
    Handed& handed = Outstanding();
    const ExclusiveHold hold(handed.lock);
    handed.lists.emplace(block, std::wstring(server));
    return list;
}

}  // namespace

extern "C" {

HANDLE WINAPI WTSOpenServerW(LPWSTR pServerName) {
    auto* server = new Server{pServerName != nullptr ? pServerName : L"", {}};
    server->behaviour = BehaviourFor(server->name);
    {
        Handed& handed = Outstanding();
        const ExclusiveHold hold(handed.lock);
        handed.servers.insert(server);
    }
    Log({.call = "open", .server = server->name, .detail = Utf8(server->behaviour.rule)});
    return server;
}

VOID WINAPI WTSCloseServer(HANDLE hServer) {
    std::wstring name;
    bool known = false;
    {
        Handed& handed = Outstanding();
        const ExclusiveHold hold(handed.lock);
        auto* server = static_cast<Server*>(hServer);
        known = handed.servers.erase(server) != 0;
        if (known) {
            name = server->name;
            delete server;
        }
    }
    Log({.call = "close", .server = name, .result = known ? "ok" : "unknown"});
}

BOOL WINAPI WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version, PWTS_SESSION_INFOW* ppSessionInfo,
                                  DWORD* pCount) {
    const Server* server = Find(hServer);
    if (server == nullptr) {
        Log({.call = "enumerate", .server = L"", .result = ErrorResult(ERROR_INVALID_HANDLE)});
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (Reserved != 0 || Version != 1 || ppSessionInfo == nullptr || pCount == nullptr) {
        Log({.call = "enumerate", .server = server->name, .result = ErrorResult(ERROR_INVALID_PARAMETER)});
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const Behaviour& behaviour = server->behaviour;
    if (behaviour.kind == Kind::Hang) {
        Log({.call = "enumerate", .server = server->name, .result = "hang"});
        WaitForever();
    }
    // The time the remote call takes to come back.
    if (behaviour.delayMs > 0) Sleep(behaviour.delayMs);
    if (behaviour.kind == Kind::Refuse) {
        Log({.call = "enumerate", .server = server->name, .result = ErrorResult(behaviour.error)});
        return Fail(behaviour.error);
    }
    const std::vector<WTS_SESSION_INFOW> sessions = Sessions(behaviour);
    WTS_SESSION_INFOW* list = HandOut(sessions, server->name);
    if (list == nullptr) {
        Log({.call = "enumerate", .server = server->name, .result = ErrorResult(ERROR_NOT_ENOUGH_MEMORY)});
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    *ppSessionInfo = list;
    *pCount = static_cast<DWORD>(sessions.size());
    Log({.call = "enumerate", .server = server->name,
         .detail = "active=" + std::to_string(behaviour.active) + " inactive=" + std::to_string(behaviour.inactive)});
    return TRUE;
}

BOOL WINAPI WTSSendMessageW(HANDLE hServer, DWORD SessionId, LPWSTR pTitle, DWORD TitleLength, LPWSTR pMessage,
                            DWORD MessageLength, DWORD Style, DWORD Timeout, DWORD* pResponse, BOOL bWait) {
    const Server* server = Find(hServer);
    // The lengths are in bytes, the texts need not end in a null.
    const std::wstring_view title(pTitle != nullptr ? pTitle : L"", pTitle != nullptr ? TitleLength / sizeof(wchar_t) : 0);
    const std::wstring_view text(pMessage != nullptr ? pMessage : L"",
                                 pMessage != nullptr ? MessageLength / sizeof(wchar_t) : 0);
    char detail[160];
    std::snprintf(detail, sizeof detail, "style=0x%08lX timeout=%lu wait=%d title_bytes=%lu text_bytes=%lu", Style,
                  Timeout, bWait, TitleLength, MessageLength);
    Event event{.call = "send", .server = server != nullptr ? std::wstring_view(server->name) : L"",
                .session = std::to_string(SessionId), .title = title, .text = text, .detail = detail};
    DWORD error = 0;
    if (server == nullptr) {
        error = ERROR_INVALID_HANDLE;
    } else if (pResponse == nullptr) {
        error = ERROR_INVALID_PARAMETER;
    } else if (server->behaviour.kind == Kind::Denied) {
        error = ERROR_ACCESS_DENIED;
    } else {
        const std::vector<WTS_SESSION_INFOW> sessions = Sessions(server->behaviour);
        const auto session = std::find_if(sessions.begin(), sessions.end(),
                                          [&](const WTS_SESSION_INFOW& s) { return s.SessionId == SessionId; });
        if (session == sessions.end()) {
            error = ERROR_CTX_WINSTATION_NOT_FOUND;
        } else {
            event.result = session->State == WTSActive ? "shown" : "unseen";
            *pResponse = bWait ? IDOK : IDASYNC;
        }
    }
    if (error != 0) event.result = ErrorResult(error);
    Log(event);
    return error == 0 ? TRUE : Fail(error);
}

VOID WINAPI WTSFreeMemory(PVOID pMemory) {
    std::wstring server;
    bool known = false;
    {
        Handed& handed = Outstanding();
        const ExclusiveHold hold(handed.lock);
        const auto found = handed.lists.find(pMemory);
        known = found != handed.lists.end();
        if (known) {
            server = found->second;
            handed.lists.erase(found);
        }
    }
    if (known) HeapFree(GetProcessHeap(), 0, pMemory);
    Log({.call = "free", .server = server, .result = known ? "ok" : "unknown"});
}

}  // extern "C"
