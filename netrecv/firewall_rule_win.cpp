/*
 * Keeps the inbound firewall rule through COM: both public functions open the rule collection and
 * clear out the rules of our name, and PutFirewallRule then builds a new one and adds it. Errors
 * go back as the HRESULT of the first call that failed.
 */
#include "netrecv/firewall_rule_win.h"

#include <netfw.h>

#include "netrecv/com_owners_win.h"

namespace netrecv {

namespace {

// More rules of that name than this were not made by us one at a time.
constexpr int MaxRulesOfOurName = 16;

HRESULT OpenRules(ComPointer<INetFwRules>& rules) {
    ComPointer<INetFwPolicy2> policy;
    HRESULT result = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                      policy.receiveVoid());
    if (FAILED(result)) return result;
    return policy->get_Rules(rules.receive());
}

// Remove takes away one rule of the name; there may be more, from copies set
// up by hand.
HRESULT RemoveOurs(INetFwRules* rules) {
    const UniqueBstr name(FirewallRuleName);
    // Looks before each removal, and takes a failed lookup to mean that none is left. With three
    // rules of the name, three are removed and the fourth lookup ends the loop.
    for (int i = 0; i < MaxRulesOfOurName; ++i) {
        ComPointer<INetFwRule> found;
        if (FAILED(rules->Item(name.get(), found.receive()))) return S_OK;
        if (const HRESULT result = rules->Remove(name.get()); FAILED(result)) return result;
    }
    return S_OK;
}

// The setter to call comes as a member pointer, so one helper owns the BSTR for each text property
// until the setter returns.
HRESULT PutText(INetFwRule* rule, HRESULT (STDMETHODCALLTYPE INetFwRule::*put)(BSTR), const std::wstring& text) {
    const UniqueBstr value(text);
    return (rule->*put)(value.get());
}

HRESULT FillRule(INetFwRule* made, const FirewallRule& rule) {
    // A braced list is evaluated left to right, so the protocol is set before the ports, which the
    // firewall accepts only for a protocol that has them. The setters all run, and the first
    // failure is then returned.
    const HRESULT steps[] = {
        PutText(made, &INetFwRule::put_Name, FirewallRuleName),
        PutText(made, &INetFwRule::put_Description,
                L"Приём служебных сообщений (IP Messenger, UDP " + std::to_wstring(rule.port) + L")"),
        PutText(made, &INetFwRule::put_ApplicationName, rule.program),
        made->put_Protocol(NET_FW_IP_PROTOCOL_UDP),
        PutText(made, &INetFwRule::put_LocalPorts, std::to_wstring(rule.port)),
        PutText(made, &INetFwRule::put_RemoteAddresses, rule.remoteAddresses),
        made->put_Direction(NET_FW_RULE_DIR_IN),
        made->put_Profiles(NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE),
        made->put_Action(NET_FW_ACTION_ALLOW),
        made->put_Enabled(VARIANT_TRUE),
    };
    for (const HRESULT result : steps) {
        if (FAILED(result)) return result;
    }
    return S_OK;
}

}  // namespace

HRESULT PutFirewallRule(const FirewallRule& rule) {
    ComPointer<INetFwRules> rules;
    HRESULT result = OpenRules(rules);
    if (FAILED(result)) return result;
    if (result = RemoveOurs(rules.get()); FAILED(result)) return result;
    ComPointer<INetFwRule> made;
    result = CoCreateInstance(__uuidof(NetFwRule), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwRule),
                              made.receiveVoid());
    if (FAILED(result)) return result;
    // Filled in completely before Add, so a half-made rule never joins the collection.
    if (result = FillRule(made.get(), rule); FAILED(result)) return result;
    return rules->Add(made.get());
}

HRESULT RemoveFirewallRule() {
    ComPointer<INetFwRules> rules;
    const HRESULT result = OpenRules(rules);
    return FAILED(result) ? result : RemoveOurs(rules.get());
}

}  // namespace netrecv
