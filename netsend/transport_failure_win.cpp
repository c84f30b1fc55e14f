#include "netsend/transport_failure_win.h"

#include "win/system_error_words_win.h"

namespace netsend {

TransportOutcome Failed(Failure failure, std::uint32_t error, std::u16string_view reason) {
    return FailedOutcome(failure, reason, error, error != 0 ? SystemErrorReason(error) : std::u16string());
}

}  // namespace netsend
