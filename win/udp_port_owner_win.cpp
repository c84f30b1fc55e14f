#include "win/udp_port_owner_win.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <vector>

#include "win/owners_win.h"

std::vector<UdpSocketRow> UdpSockets() {
    ULONG size = 0;
    GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    if (size == 0) return {};
    // Room for the endpoints opened between the two calls.
    std::vector<unsigned char> table(size + 1024);
    size = static_cast<ULONG>(table.size());
    if (GetExtendedUdpTable(table.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != NO_ERROR) return {};
    const auto* rows = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(table.data());
    std::vector<UdpSocketRow> sockets;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = rows->table[i];
        sockets.push_back({ntohl(row.dwLocalAddr), ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid});
    }
    return sockets;
}

std::optional<DWORD> UdpPortOwner(std::uint16_t port) {
    for (const UdpSocketRow& row : UdpSockets()) {
        if (row.port == port) return row.owner;
    }
    return std::nullopt;
}
