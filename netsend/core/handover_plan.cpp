#include "netsend/core/handover_plan.h"

namespace netsend {

bool IsOurCourier(const PipeServer& server, std::uint32_t ownSession) {
    if (server.ownerIsThisUser != true) return false;
    if (server.processIsThisUser == false) return false;
    return !server.session || *server.session == ownSession;
}

HandOverMove HandOver::After(HandOverEvent event, std::uint64_t nowMs) {
    switch (event) {
        case HandOverEvent::Outcome: return HandOverMove::Done;
        case HandOverEvent::Overdue: return HandOverMove::ReportSilentCourier;
        case HandOverEvent::NotOurs:
            pipeNotOurs_ = true;
            return HandOverMove::DeliverAlone;
        case HandOverEvent::Busy:
        case HandOverEvent::Stalled:
            // The courier serves, others got the instance first (or, stalled,
            // none came free in a while). A courier of this session is there:
            // delivering alone would only wait for the port it holds, or send
            // a message it may send too. Only time runs out.
            return nowMs >= startMs_ + busyBoundMs_ ? HandOverMove::ReportBusyCourier : HandOverMove::TryAgain;
        default: break;
    }
    // Every other way round counts, a pipe that cannot be made among them,
    // so that a copy never circles for good.
    if (++tries_ >= MaxTries) return HandOverMove::DeliverAlone;
    // A free pipe is worth taking: whoever takes it serves the rest.
    return event == HandOverEvent::NoCourier ? HandOverMove::BecomeCourier : HandOverMove::TryAgain;
}

}  // namespace netsend
