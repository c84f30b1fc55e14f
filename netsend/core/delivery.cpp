#include "netsend/core/delivery.h"

#include "netsend/core/text.h"

namespace netsend {

bool NamesThisComputer(std::u16string_view recipient, const std::vector<std::u16string>& ownNames) {
    if (recipient == u"." || EqualsIgnoringCase(recipient, u"localhost")) return true;
    for (const std::u16string& name : ownNames) {
        if (!name.empty() && EqualsIgnoringCase(recipient, name)) return true;
    }
    return false;
}

DeliveryResult Deliver(const std::vector<Transport>& order, TransportRunner& runner, std::u16string_view recipient,
                       std::u16string_view text) {
    DeliveryResult result;
    for (Transport transport : order) {
        TransportOutcome outcome = runner.Run(transport, recipient, text);
        if (outcome.failure == Failure::None) {
            result.exitCode = ExitDelivered;
            result.attempts.clear();
            return result;
        }
        result.attempts.push_back({transport, std::move(outcome)});
    }
    result.exitCode = ExitCodeFor(DecidingFailure(result.attempts));
    return result;
}

std::u16string MessageTitle(std::u16string_view sender) { return u"Сообщение от " + std::u16string(sender); }

Signature SignatureOf(const Identity& identity, const Settings& settings) {
    return {settings.senderName.empty() ? identity.userName : settings.senderName, identity.host};
}

}  // namespace netsend
