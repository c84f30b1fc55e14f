#include "netsend/core/handover_plan.h"

#include "netsend/core/process_standing.h"

namespace netsend {

bool IsOurCourier(const PipeServer& server, std::uint32_t ownSession) {
    if (server.ownerIsThisUser != true) return false;
    // Where the platform will not tell of the serving process, the owner
    // speaks for it.
    const ProcessStanding process{server.processIsThisUser.value_or(true), server.session.value_or(ownSession)};
    return IsThisUsersInThisSession(process, ownSession);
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
