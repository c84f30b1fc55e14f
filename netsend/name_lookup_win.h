// A recipient's IPv4 address: an address literal as it stands, a name
// through the platform's name service under a bound of the tool's own (the
// platform gives the lookup none).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace netsend {

struct NameLookup {
    std::uint32_t error = 0;    // Winsock's, when the name was not found
    std::uint32_t address = 0;  // host order
};

// Empty when the name service did not answer within NameLookupBoundMs.
std::optional<NameLookup> LookUpRecipient(std::u16string_view recipient);

}  // namespace netsend
