/*
 * Decides whether a datagram's sender may have its request relayed, by asking which process owns
 * the source port. The sender must be on loopback, and the owner must run under the expected
 * program name, as the same user and in the same session as this process. Whatever cannot be
 * learned counts as no.
 */
#include "netrecv/relay_owner_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "win/owners_win.h"
#include "win/process_image_win.h"
#include "win/udp_port_owner_win.h"

namespace netrecv {

namespace {

constexpr wchar_t RelayProgram[] = L"Netsend.exe";

// The first GetTokenInformation call is there to report the size needed. The SID pointer in the
// returned TOKEN_USER points into this same buffer, so the buffer must outlive any use of the SID.
std::vector<BYTE> TokenUserOf(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
    const UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

bool SameUser(DWORD processId) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    const std::vector<BYTE> theirs = process ? TokenUserOf(process.get()) : std::vector<BYTE>();
    const std::vector<BYTE> ours = TokenUserOf(GetCurrentProcess());
    if (theirs.empty() || ours.empty()) return false;
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(theirs.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(ours.data())->User.Sid) != FALSE;
}

bool SameSession(DWORD processId) {
    DWORD theirs = 0, ours = 0;
    return ProcessIdToSessionId(processId, &theirs) && ProcessIdToSessionId(GetCurrentProcessId(), &ours) &&
           theirs == ours;
}

bool IsRelayProgram(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return lstrcmpiW((slash == std::wstring::npos ? path : path.substr(slash + 1)).c_str(), RelayProgram) == 0;
}

bool IsThisUsersNetsend(DWORD processId) {
    return processId != 0 && IsRelayProgram(ProcessImagePath(processId)) && SameUser(processId) &&
           SameSession(processId);
}

}  // namespace

bool MayRelay(const ipmsg::Endpoint& from) {
    // The top byte picks out the loopback range: 0x7F000001 >> 24 is 127.
    if ((from.address >> 24) != 127) return false;
    // The request came from that socket, so even Wine names its owner.
    const auto owner = UdpPortOwner(from.port);
    return owner && IsThisUsersNetsend(*owner);
}

}  // namespace netrecv
