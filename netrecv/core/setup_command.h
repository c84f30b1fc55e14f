// The switches that set Netrecv up for every user of a PC and take it away:
//     /install [/quiet] [/senders=ADDRESSES] [/trust=KEYS [/onlytrusted]]
//     /uninstall [/quiet]
// in any case and order after the first. ADDRESSES are the senders the
// firewall lets through: a comma-separated list of IPv4 addresses, subnets
// (10.1.0.0/16 or 10.1.0.0/255.255.0.0), ranges (10.1.0.5-10.1.0.9) and the
// word LocalSubnet, which is also what the rule allows when none is given.
// KEYS are the keys the installed Netrecv.ini pins (its TrustedSenders, in
// place of those it had): comma-separated, each a fingerprint and a name
// in parentheses, as TrustedSenders writes them, or the public key file
// Netsend.exe /key wrote, with a name or without one (then the file's name
// without its extension). /onlytrusted sets OnlyTrusted = да there too.
#pragma once

#include <optional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace netrecv {

enum class SetupAction { Install, Uninstall };

// A key /trust= names: by its fingerprint, or by its public key file.
struct PinGiven {
    std::optional<std::string> digits;  // none: `file` holds the key
    std::u16string file;
    std::u16string name;
    bool operator==(const PinGiven&) const = default;
};

struct SetupCommand {
    SetupAction action = SetupAction::Install;
    bool quiet = false;
    std::u16string senders = u"LocalSubnet";
    std::vector<PinGiven> pins;  // empty: the installed Netrecv.ini's keys stay as they are
    bool onlyTrusted = false;
};

struct SetupParse {
    std::optional<SetupCommand> command;
    std::u16string problem;  // why not, for the box and the line
};

// Nothing when the first argument is neither /install nor /uninstall: the
// command line is not a setup one.
std::optional<SetupParse> ReadSetupCommand(const std::vector<std::u16string>& arguments);

// The firewall's text for a list of senders (items joined by commas, the
// keyword spelled as the firewall does), or nothing when an item is not an
// address, a subnet, a range or LocalSubnet. At most MaxSenderItems items.
inline constexpr std::size_t MaxSenderItems = 64;
std::optional<std::u16string> SenderAddresses(std::u16string_view given);

// /trust='s keys, or nothing (and why not, in `problem`).
std::optional<std::vector<PinGiven>> PinsGiven(std::u16string_view given, std::u16string& problem);

}  // namespace netrecv
