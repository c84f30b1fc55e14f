// The keys an administrator pins, as Netrecv.ini's TrustedSenders and
// /install's /trust= write them: items separated by commas, each a key's
// fingerprint and, in parentheses, the name the window shows beside
// «Подтверждено» for a message signed by it:
//     TrustedSenders = 3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 (Служба ИТ), 0C3E … (Иванов А. П.)
// A fingerprint is read by its hex digits alone, in either case, whatever
// blanks, colons or dashes stand between them, so it may be pasted as
// Netsend.exe /key printed it (ipmsg::Fingerprint). Two keys pinned at once let an administrator
// bring in a new key before the old one goes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/signature.h"

namespace netrecv {

inline constexpr std::size_t MaxTrustedKeys = 16;
inline constexpr std::size_t FingerprintDigitCount = 2 * ipmsg::FingerprintBytes;
inline constexpr std::size_t MaxTrustedNameLength = 64;

struct TrustedKey {
    std::string digits;  // the fingerprint's hex digits, upper case
    std::u16string name;
    bool operator==(const TrustedKey&) const = default;
};

// The fingerprint's digits in upper case, or none when the text holds
// anything but hex digits and separators, or not exactly
// FingerprintDigitCount of them.
std::optional<std::string> FingerprintDigits(std::string_view text);
std::optional<std::string> FingerprintDigits(std::u16string_view text);

struct TrustedKeysParse {
    std::vector<TrustedKey> keys;
    std::u16string problem;  // empty when every item was understood
};
// An empty value pins nothing; an item without a name, with a fingerprint
// that is not one, or given twice, is a problem.
TrustedKeysParse ParseTrustedKeys(std::u16string_view value);
// The value's items, each trimmed: split at the commas outside parentheses,
// as a name may hold a comma.
std::vector<std::u16string_view> TrustedItems(std::u16string_view value);
// The value again, in the form ParseTrustedKeys reads.
std::u16string TrustedKeysText(const std::vector<TrustedKey>& keys);

const TrustedKey* FindTrustedKey(const std::vector<TrustedKey>& keys, std::string_view digits);

}  // namespace netrecv
