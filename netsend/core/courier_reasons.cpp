/*
 * Builds the failed outcomes for a job that the courier ends itself, when a call gets no thread or
 * the job outlives its bound; both count as Failure::Other and differ in their wording.
 */
#include "netsend/core/courier_reasons.h"

#include <string>

#include "unicode/decimal.h"

using unicode::DecimalText;

namespace netsend {

TransportOutcome NoFreeThread(Transport transport, std::uint32_t error, std::u16string_view errorWords) {
    return FailedOutcome(Failure::Other,
                         u"не удалось запустить " + std::u16string(RowOf(transport).threadedCall) +
                             u": нет свободного потока",
                         error, errorWords);
}

TransportOutcome PastJobBound(std::uint64_t boundMs) {
    TransportOutcome outcome;
    outcome.failure = Failure::Other;
    outcome.reason = u"отправка прервана: не завершилась за " + DecimalText(boundMs) + u" мс.";
    return outcome;
}

}  // namespace netsend
