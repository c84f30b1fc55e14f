// Whose a process is and in which session it runs, as the platform tells:
// both programs trust a process of theirs (a courier, a copy, the receiver
// on the port, Netsend asking for the relay) only when it is this user's
// and in this session.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/owners_win.h"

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

// The user of process `processId`, as far as it is ours to open (another
// user's process usually is not); empty when the platform does not say.
inline std::vector<BYTE> UserOfProcess(DWORD processId) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return process ? ProcessUser(process.get()) : std::vector<BYTE>();
}

// True only when the platform says process `processId` runs as this user.
inline bool OfThisUser(DWORD processId) {
    const std::vector<BYTE> theirs = UserOfProcess(processId);
    const std::vector<BYTE> ours = ProcessUser(GetCurrentProcess());
    return UserSid(theirs) != nullptr && UserSid(ours) != nullptr && EqualSid(UserSid(theirs), UserSid(ours)) != FALSE;
}
