// Terminal Services on the platform: the message in a box in every active
// session of the recipient. None of its calls takes a timeout, so each
// delivery runs on a thread of its own and whoever waits for it keeps
// WtsTimeoutMs; a call given up at that bound may still come back later, by
// when the message may have gone by IP Messenger, so it puts up no box.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "netsend/core/delivery.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

// Calls `done` once, from the call's thread, unless `abandoned` was set
// first; `interrupted`: a failure was caught on the way (the outcome says
// so). False when there was no thread for it: then `done` is never called.
bool StartWtsDelivery(const Settings& settings, const Signature& signature, std::u16string_view recipient,
                      std::u16string_view text, std::shared_ptr<const std::atomic<bool>> abandoned,
                      std::function<void(TransportOutcome outcome, bool interrupted)> done);

}  // namespace netsend
