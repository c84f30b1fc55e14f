#include "netsend/transport_failure_win.h"

#include "netsend/core/text.h"
#include "win/system_error_words_win.h"

namespace netsend {

TransportOutcome Failed(Failure failure, std::uint32_t error, std::u16string reason) {
    TransportOutcome outcome;
    outcome.failure = failure;
    outcome.reason = std::move(reason);
    if (error != 0) {
        outcome.reason += u" (код " + DecimalText(error);
        const std::u16string words = SystemErrorReason(error);
        if (!words.empty()) outcome.reason += u" — " + words;
        outcome.reason += u")";
    }
    outcome.reason += u".";
    return outcome;
}

}  // namespace netsend
