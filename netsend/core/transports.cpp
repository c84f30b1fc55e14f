#include "netsend/core/transports.h"

#include <iterator>

#include "netsend/core/handover_bounds.h"
#include "netsend/core/ipmsg_reasons.h"
#include "netsend/core/settings.h"
#include "netsend/core/wts.h"
#include "unicode/text.h"

using unicode::EqualsIgnoringCase;

namespace netsend {

namespace {

constexpr TransportRow Rows[] = {
    // Terminal Services are called Remote Desktop Services since Windows Server 2008 R2.
    // The call is the whole delivery, and a PC behind a firewall may hold it for good.
    {.transport = Transport::Wts,
     .iniName = u"wts",
     .boxName = u"Службы удалённых рабочих столов",
     .boundMs = [](const Settings& settings) { return std::uint64_t{settings.wtsTimeoutMs}; },
     .turnMs = [](const Settings&) { return std::uint32_t{0}; },
     .threadedCall = u"вызов службы терминалов",
     .holdsThreadBriefly = false,
     .callBoundMs = [](const Settings& settings) { return std::uint64_t{settings.wtsTimeoutMs}; },
     .pastCallBound = [](const Settings& settings) { return WtsTimedOut(settings); },
     .numbersMessages = false},
    // The name lookup, the wait for the port, then the exchange's own wait.
    // Only the lookup runs on a thread, a moment; the exchange keeps its
    // own time in the post.
    {.transport = Transport::Ipmsg,
     .iniName = u"ipmsg",
     .boxName = u"IP Messenger",
     .boundMs =
         [](const Settings& settings) {
             return std::uint64_t{NameLookupBoundMs} + settings.portWaitMs + settings.ipmsgTimeoutMs;
         },
     .turnMs = [](const Settings& settings) { return settings.ipmsgTimeoutMs; },
     .threadedCall = u"поиск имени",
     .holdsThreadBriefly = true,
     .callBoundMs = [](const Settings&) { return std::uint64_t{NameLookupBoundMs}; },
     .pastCallBound = [](const Settings&) { return NameLookupTimedOut(); },
     .numbersMessages = true},
};

// Each transport's row sits at its value, and no row is left over. The
// switch names a transport it does not know, so a new one builds only once
// it is listed here and has its row.
constexpr bool EveryRowInPlace() {
    for (std::size_t value = 0;; ++value) {
        const auto transport = static_cast<Transport>(value);
        switch (transport) {
            case Transport::Wts:
            case Transport::Ipmsg:
                if (value >= std::size(Rows) || Rows[value].transport != transport) return false;
                continue;
        }
        return value == std::size(Rows);
    }
}
static_assert(EveryRowInPlace(), "every transport has its row, at its value");

}  // namespace

std::span<const TransportRow> TransportTable() { return Rows; }

const TransportRow& RowOf(Transport transport) { return Rows[static_cast<std::size_t>(transport)]; }

std::optional<Transport> TransportNamed(std::u16string_view iniName) {
    for (const TransportRow& row : Rows) {
        if (EqualsIgnoringCase(row.iniName, iniName)) return row.transport;
    }
    return std::nullopt;
}

}  // namespace netsend
