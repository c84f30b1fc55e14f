// The inbound rule that lets the senders' datagrams reach the installed
// receiver, kept through the platform's firewall interface (INetFwPolicy2):
// one rule named Netrecv, for the program, its UDP port and the senders'
// addresses, in the domain and private profiles. The caller holds COM.
#pragma once

#include <windows.h>

#include <string>

namespace netrecv {

inline constexpr wchar_t FirewallRuleName[] = L"Netrecv";

struct FirewallRule {
    std::wstring program;
    unsigned port = 2425;
    std::wstring remoteAddresses = L"LocalSubnet";
};

// Any rule of ours goes first, so that running it again does not double it.
HRESULT PutFirewallRule(const FirewallRule& rule);
HRESULT RemoveFirewallRule();

}  // namespace netrecv
