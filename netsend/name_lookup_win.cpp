/*
 * Turns a recipient as typed into one IPv4 address in host order and hands it to a callback. A
 * literal is answered on the caller's own thread before LookUpRecipient returns; any other name
 * goes to a new thread, which carries the name and the callback with it. LookupFailure then reads
 * the answer, checking the interruption before the error, since an interrupted lookup leaves the
 * error at 0.
 */
#include "netsend/name_lookup_win.h"

#include "win/winsock_owners_win.h"

#include <string>

#include "netsend/core/ipmsg_reasons.h"
#include "netsend/core/outcome.h"
#include "netsend/threads_win.h"
#include "win/system_error_words_win.h"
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
    // Address 0 means here that no entry was usable; without this code the error would stay 0 and
    // LookupFailure would see a success.
    if (lookup.address == 0) lookup.error = WSANO_DATA;
    return lookup;
}

}  // namespace

bool LookUpRecipient(std::u16string_view recipient, std::function<void(const NameLookup&)> found) {
    std::wstring name = WideFromUtf16(recipient);
    if (const auto literal = AddressLiteral(name)) {
        found(NameLookup{0, *literal});
        return true;
    }
    auto lookUp = [name = std::move(name), found = std::move(found)] {
        // A caught failure becomes an answer too, so `found` is still called and whoever waits for
        // it learns of it.
        NameLookup lookup = RunBehindBarrier([&] { return LookUp(name); },
                                             [](CaughtFailure) noexcept {
                                                 NameLookup interrupted;
                                                 interrupted.interrupted = true;
                                                 return interrupted;
                                             });
        found(lookup);
    };
    return StartThread(WorkerStackBytes, std::move(lookUp)).valid();
}

std::optional<TransportOutcome> LookupFailure(const NameLookup& lookup) {
    if (lookup.interrupted) return InterruptedOutcome(false);
    if (lookup.error == 0) return std::nullopt;
    return NameLookupFailed(lookup.error, SystemErrorReason(lookup.error));
}

}  // namespace netsend
