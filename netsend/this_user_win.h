// Who this process runs as and in which session: the copy checks its
// courier against them, the courier its copies and the receiver that relays
// the port, and the courier and the packet store name things after them.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netsend/core/process_standing.h"
#include "win/owners_win.h"

namespace netsend {

// The TOKEN_USER of a process's token; empty if it cannot be read.
inline std::vector<BYTE> ProcessUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
    const UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

inline PSID UserSid(const std::vector<BYTE>& tokenUser) {
    return tokenUser.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(tokenUser.data())->User.Sid;
}

// "S-1-5-21-…"; empty if it cannot be written.
inline std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
    const UniqueLocalMemory owned(text);
    return text;
}

// The session process `processId` runs in; empty if the platform will not say.
inline std::optional<std::uint32_t> SessionOf(DWORD processId) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(processId, &session)) return std::nullopt;
    return session;
}

inline bool InThisSession(DWORD processId) {
    const std::optional<std::uint32_t> theirs = SessionOf(processId);
    return theirs && theirs == SessionOf(GetCurrentProcessId());
}

// Process `processId` measured against `user`. Another user's process is
// usually not ours to open: then the platform does not say whose it is.
inline ProcessStanding StandingOf(DWORD processId, PSID user) {
    ProcessStanding standing;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    const std::vector<BYTE> theirs = process ? ProcessUser(process.get()) : std::vector<BYTE>();
    if (user != nullptr && UserSid(theirs) != nullptr) standing.thisUser = EqualSid(UserSid(theirs), user) != FALSE;
    standing.session = SessionOf(processId);
    return standing;
}

inline bool ThisUsersInThisSession(DWORD processId) {
    const std::vector<BYTE> ours = ProcessUser(GetCurrentProcess());
    const std::optional<std::uint32_t> ownSession = SessionOf(GetCurrentProcessId());
    return ownSession && IsThisUsersInThisSession(StandingOf(processId, UserSid(ours)), *ownSession);
}

}  // namespace netsend
