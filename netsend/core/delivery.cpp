/*
 * Decides whether a recipient is this PC and walks the configured ways until one delivers. The
 * caller of DeliveryPlan alternates Current and Record; Record moves to the next way, and the
 * result is final once it returns true or Abandon was called.
 */
#include "netsend/core/delivery.h"

#include "unicode/text.h"

using unicode::EqualsIgnoringCase;

namespace netsend {

bool NamesThisComputer(std::u16string_view recipient, const std::vector<std::u16string>& ownNames) {
    if (recipient == u"." || EqualsIgnoringCase(recipient, u"localhost")) return true;
    for (const std::u16string& name : ownNames) {
        // An empty own name is skipped, or it would match an empty recipient.
        if (!name.empty() && EqualsIgnoringCase(recipient, name)) return true;
    }
    return false;
}

std::optional<Transport> DeliveryPlan::Current() const {
    if (delivered_ || next_ >= order_.size()) return std::nullopt;
    return order_[next_];
}

bool DeliveryPlan::Record(TransportOutcome outcome) {
    const std::optional<Transport> transport = Current();
    // Once the delivery has ended, a late outcome is ignored and the result stands.
    if (!transport) return true;
    ++next_;
    if (outcome.failure == Failure::None) {
        delivered_ = true;
        result_.exitCode = ExitDelivered;
        // Earlier failures no longer matter when a later way gets through, so the result lists
        // none.
        result_.attempts.clear();
        result_.sessions = outcome.sessions;
        return true;
    }
    result_.attempts.push_back({*transport, std::move(outcome)});
    if (next_ < order_.size()) return false;
    // The exit code comes from all the failures together, not simply from the last way's.
    result_.exitCode = ExitCodeFor(DecidingFailure(result_.attempts));
    return true;
}

void DeliveryPlan::Abandon(TransportOutcome outcome) {
    if (const std::optional<Transport> transport = Current()) {
        result_.attempts.push_back({*transport, std::move(outcome)});
    }
    // Moving past the last way makes Current empty, so a later Record changes nothing.
    next_ = order_.size();
    if (!delivered_) result_.exitCode = ExitCodeFor(DecidingFailure(result_.attempts));
}

std::u16string MessageTitle(std::u16string_view sender) { return u"Сообщение от " + std::u16string(sender); }

Signature SignatureOf(const Identity& identity, const Settings& settings) {
    return {settings.senderName.empty() ? identity.userName : settings.senderName, identity.host};
}

}  // namespace netsend
