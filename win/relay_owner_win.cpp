#include "win/relay_owner_win.h"

#include <windows.h>

#include <string>

#include "win/process_image_win.h"
#include "win/process_user_win.h"
#include "win/udp_port_owner_win.h"

namespace {

constexpr wchar_t RelayProgram[] = L"Netsend.exe";

bool IsRelayProgram(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return lstrcmpiW((slash == std::wstring::npos ? path : path.substr(slash + 1)).c_str(), RelayProgram) == 0;
}

bool IsThisUsersNetsend(DWORD processId) {
    return processId != 0 && IsRelayProgram(ProcessImagePath(processId)) && OfThisUser(processId) &&
           InThisSession(processId);
}

}  // namespace

bool MayRelay(const ipmsg::Endpoint& from) {
    if ((from.address >> 24) != 127) return false;
    // The request came from that socket, so even Wine names its owner.
    const auto owner = UdpPortOwner(from.port);
    return owner && IsThisUsersNetsend(*owner);
}
