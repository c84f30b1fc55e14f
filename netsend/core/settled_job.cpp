/*
 * Gives a group copy that needs no delivery a default result in which only the exit code is set,
 * chosen by how it was settled.
 */
#include "netsend/core/settled_job.h"

#include "netsend/core/outcome.h"

namespace netsend {

DeliveryResult SettledResult(Settled settled) {
    DeliveryResult result;
    switch (settled) {
        case Settled::ShownHere: result.exitCode = ExitDelivered; break;
        case Settled::NotShownHere: result.exitCode = ExitCodeFor(Failure::Other); break;
        case Settled::BlankLine: result.exitCode = ExitUsage; break;
    }
    return result;
}

}  // namespace netsend
