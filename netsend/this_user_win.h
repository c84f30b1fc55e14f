// Who this process runs as: the copy checks its courier against it, and the
// courier and the packet store name things after it.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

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

}  // namespace netsend
