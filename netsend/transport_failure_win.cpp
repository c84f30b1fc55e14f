#include "netsend/transport_failure_win.h"

#include "win/system_error_words_win.h"

namespace netsend {

TransportOutcome PostStartFailure(PostStart step, std::uint32_t error) {
    return PostStartFailure(step, error, error != 0 ? SystemErrorReason(error) : std::u16string());
}

}  // namespace netsend
