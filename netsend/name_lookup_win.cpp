#include "netsend/name_lookup_win.h"

#include "win/winsock_owners_win.h"

#include <string>

#include "netsend/bounded_call_win.h"
#include "netsend/core/handover.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

std::optional<std::uint32_t> AddressLiteral(const std::wstring& name) {
    IN_ADDR literal{};
    if (InetPtonW(AF_INET, name.c_str(), &literal) != 1) return std::nullopt;
    return ntohl(literal.s_addr);
}

NameLookup LookUp(const std::wstring& name) {
    NameLookup lookup;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOW* rawFound = nullptr;
    if (const int error = GetAddrInfoW(name.c_str(), nullptr, &hints, &rawFound); error != 0) {
        lookup.error = static_cast<std::uint32_t>(error);
        return lookup;
    }
    const UniqueAddressInfo found(rawFound);
    for (const ADDRINFOW* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            lookup.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    if (lookup.address == 0) lookup.error = WSANO_DATA;
    return lookup;
}

}  // namespace

std::optional<NameLookup> LookUpRecipient(std::u16string_view recipient) {
    std::wstring name = WideFromUtf16(recipient);
    if (const auto literal = AddressLiteral(name)) return NameLookup{0, *literal};
    std::function<NameLookup()> lookUp = [name = std::move(name)] { return LookUp(name); };
    return RunBounded(std::move(lookUp), NameLookupBoundMs);
}

}  // namespace netsend
