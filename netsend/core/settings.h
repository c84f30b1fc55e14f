// Netsend.ini: which ways of delivery are tried and in what order, the name
// the message is signed with, and the bounds of every network step. Every
// key is optional; a key that is there must be well formed, or the tool
// refuses to run rather than guess what was meant. A comment stands on a
// line of its own (the notes after the values below are this header's, not
// the file's): a SenderName may hold " ;".
//
//     [Netsend]
//     Transports     = ipmsg, wts   ; tried in this order, each at most once
//     SenderName     = Бухгалтерия  ; default: the Windows user name
//     IpmsgPort      = 2425
//     IpmsgTimeoutMs = 3000         ; the whole wait for the acknowledgement
//     IpmsgAttempts  = 4            ; copies sent within that wait
//     PortWaitMs     = 60000        ; wait for the port while an older copy of the tool holds it
//     WtsTimeoutMs   = 10000        ; the whole Terminal Services attempt
//     WtsBoxSeconds  = 0            ; how long the box stays on the target, 0: until closed
//     ReadReceipts   = yes          ; a group's messages go sealed, and its window counts who read them
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/transports.h"

namespace netsend {

inline constexpr std::size_t MaxSenderNameLength = 64;
// A settings file is a few lines; anything much bigger is not one.
inline constexpr std::size_t MaxSettingsFileBytes = 64 * 1024;

struct Settings {
    std::vector<Transport> transports{Transport::Ipmsg, Transport::Wts};
    std::u16string senderName;  // empty: the Windows user name
    std::uint16_t ipmsgPort = 2425;
    std::uint32_t ipmsgTimeoutMs = 3000;
    std::uint32_t ipmsgAttempts = 4;
    std::uint32_t portWaitMs = 60000;
    std::uint32_t wtsTimeoutMs = 10000;
    std::uint32_t wtsBoxSeconds = 0;
    bool readReceipts = true;
};

struct SettingsResult {
    bool ok = true;
    Settings settings;
    std::size_t line = 0;     // of the first problem, counted from 1
    std::u16string problem;   // in Russian, ready for the box
};

// The file's text, already decoded; a leading byte-order mark is skipped.
SettingsResult ParseSettings(std::u16string_view text);

// The settings as a file that ParseSettings reads back to the same values.
std::u16string SettingsText(const Settings& settings);

}  // namespace netsend
