// The order of delivery: a message for this PC is shown here; any other goes
// by each configured way in turn until one of them delivers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

// ".", "localhost" and the PC's own names (as the platform gives them) all
// mean this PC.
bool NamesThisComputer(std::u16string_view recipient, const std::vector<std::u16string>& ownNames);

struct DeliveryResult {
    int exitCode = ExitDelivered;
    std::vector<Attempt> attempts;  // the failed ones, in the order tried
    std::uint32_t sessions = 0;     // see TransportOutcome
};

// The order of the ways for a caller that waits for none of them: it asks
// which way is next, starts it, and records how it ended.
class DeliveryPlan {
public:
    explicit DeliveryPlan(std::vector<Transport> order) : order_(std::move(order)) {}
    // The way to try now; empty once the delivery has ended.
    std::optional<Transport> Current() const;
    // How the current way ended; true once the delivery has.
    bool Record(TransportOutcome outcome);
    // Ends it where it stands: the current way, if any, with `outcome`.
    void Abandon(TransportOutcome outcome);
    const DeliveryResult& Result() const { return result_; }

private:
    std::vector<Transport> order_;
    std::size_t next_ = 0;
    bool delivered_ = false;
    DeliveryResult result_;
};

// The title of a message as its recipient sees it.
std::u16string MessageTitle(std::u16string_view sender);

// Who sends, as the platform tells it.
struct Identity {
    std::u16string userName;  // signs a message whose settings name no sender
    std::u16string host;      // this PC's name
};
// What a message goes out signed with.
struct Signature {
    std::u16string sender;
    std::u16string host;
};
Signature SignatureOf(const Identity& identity, const Settings& settings);

}  // namespace netsend
