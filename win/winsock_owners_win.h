// Owners of what Winsock hands out, in the form of owners_win.h. Winsock's
// header has to come before windows.h, so they live apart.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "win/owners_win.h"

struct CloseSocketRelease {
    void operator()(SOCKET socket) const { closesocket(socket); }
};
struct FreeAddrInfoRelease {
    void operator()(ADDRINFOW* found) const { FreeAddrInfoW(found); }
};

using UniqueSocket = UniqueOwner<SOCKET, CloseSocketRelease, INVALID_SOCKET>;
using UniqueAddressInfo = UniqueOwner<ADDRINFOW*, FreeAddrInfoRelease>;
