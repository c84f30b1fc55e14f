// Which process holds a UDP port on this PC, when the platform can tell
// (the table of UDP endpoints with their owners' process ids). Netrecv names
// the program that keeps it from its port, and passes acknowledgements on
// only to its own user's Netsend; Netsend looks for its own user's Netrecv
// there before it trusts what comes from that port. Callers link iphlpapi.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

// The process id, or none when no process holds it or the table cannot be
// read. An id of 0 names no process: under Wine the owner is 0 until the
// process has sent or received on the socket, and a socket of another Wine
// prefix is always 0 (docs/wine.md).
std::optional<DWORD> UdpPortOwner(std::uint16_t port);

struct UdpSocketRow {
    std::uint32_t address = 0;  // host byte order
    std::uint16_t port = 0;
    DWORD owner = 0;
};
// Every UDP endpoint of this PC with its owner (0 as above); empty when
// the table cannot be read.
std::vector<UdpSocketRow> UdpSockets();
