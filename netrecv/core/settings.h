// Netrecv.ini beside the program. Every key is optional and has its
// default; a key that is not known, or a value that is not good, is named
// (all of them, in one box) and its default taken, so a typo never stops
// a PC from receiving.
//
//     [Netrecv]
//     Nickname        = Бухгалтерия       ; default: the Windows user name
//     Group           = Офис              ; default: none
//     CodePage        = 1251              ; of senders that say nothing; default: this PC's ANSI code page
//     AnnounceTo      = 10.0.1.255, 10.0.2.7   ; announced to at start, besides the broadcasts
//     AllowedSenders  = 10.0.0.0/8, 192.168.1.0/24   ; default: everyone
//     Sound           = да                ; да / нет
//     ReminderMinutes = 0                 ; reminds of unread messages; 0: never
//     TrustedSenders  = 3F2A 9C01 … 0D47 (Служба ИТ)   ; pinned keys (trusted_keys.h); default: none
//     OnlyTrusted     = нет               ; да: only messages signed by a pinned key are shown
//     Port            = 2425              ; the IP Messenger port; change it only for tests
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netrecv/core/trusted_keys.h"

namespace netrecv {

struct Subnet {
    std::uint32_t address = 0;  // host order
    std::uint32_t mask = 0;
    bool Holds(std::uint32_t other) const { return (other & mask) == (address & mask); }
};

inline constexpr std::size_t MaxNameLength = 64;
inline constexpr std::size_t MaxSettingsFileBytes = 64 * 1024;

struct Settings {
    std::u16string nickname;  // empty: the Windows user name
    std::u16string group;
    std::uint32_t codePage = 0;  // 0: the PC's ANSI code page
    std::vector<std::uint32_t> announceTo;
    std::vector<Subnet> allowedSenders;  // empty: everyone
    bool sound = true;
    std::uint32_t reminderMinutes = 0;
    std::uint16_t port = 2425;
    std::vector<TrustedKey> trustedSenders;
    bool onlyTrusted = false;

    bool Allows(std::uint32_t address) const;
};

struct SettingsProblem {
    std::size_t line = 0;  // counted from 1
    std::u16string text;   // in Russian
};

// A file of junk must not make a box of thousands of lines: the first
// MaxNamedProblems are named, the rest only counted.
inline constexpr std::size_t MaxNamedProblems = 20;

struct SettingsResult {
    Settings settings;
    std::vector<SettingsProblem> problems;
    std::size_t unnamedProblems = 0;  // past MaxNamedProblems
};

// The file's text, already decoded; a leading byte-order mark is skipped.
// `knownCodePage` says whether the platform can convert a code page.
SettingsResult ParseSettings(std::u16string_view text, bool (*knownCodePage)(std::uint32_t));

// "10.0.0.1" to host order, or nothing.
bool ParseAddress(std::u16string_view text, std::uint32_t& address);
std::u16string AddressText(std::uint32_t address);

}  // namespace netrecv
