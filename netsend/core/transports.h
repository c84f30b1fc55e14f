// The ways of delivery, one row each: the name Netsend.ini gives it, the
// name every box gives it, how long one attempt may take and how long it
// holds its receiver's turn, the call it makes on a thread of its own and
// the courier's bound on that call, and whether it numbers its messages.
// The one place that runs a way is a `switch` on Transport with no
// `default`, so a new one builds only once it knows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace netsend {

// Each has its row in the table, in this order.
enum class Transport { Wts, Ipmsg };

struct Settings;
struct TransportOutcome;

struct TransportRow {
    Transport transport;
    std::u16string_view iniName;  // in Transports of Netsend.ini, any case
    std::u16string_view boxName;
    // The longest one attempt may take, its own wait for a thread or a name included.
    std::uint64_t (*boundMs)(const Settings& settings);
    // How long a job holds its receiver's turn among the exchanges that take turns.
    std::uint32_t (*turnMs)(const Settings& settings);
    // The way's call on a thread of its own, as a reason names it when no
    // thread could be had.
    std::u16string_view threadedCall;
    // Whether that call gives its thread back soon; one that may hold it
    // for good waits behind those that do.
    bool holdsThreadBriefly;
    // How long the courier lets that call run, and what the way ends as
    // when it runs longer.
    std::uint64_t (*callBoundMs)(const Settings& settings);
    TransportOutcome (*pastCallBound)(const Settings& settings);
    // Whether the message goes under a number of this user's, by which a
    // receiver that has shown it drops a later copy.
    bool numbersMessages;
};

std::span<const TransportRow> TransportTable();
const TransportRow& RowOf(Transport transport);
// The way Netsend.ini names so, in any case.
std::optional<Transport> TransportNamed(std::u16string_view iniName);

}  // namespace netsend
