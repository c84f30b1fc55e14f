// IP Messenger for a whole burst: one socket on the port, opened by the
// first delivery that needs it, and one thread that runs every exchange at
// once (see ipmsg_exchanges.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "netsend/core/delivery.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

// Deliver() may be called from many threads; each call returns when its own
// message is acknowledged or its wait is over.
class IpmsgPost {
public:
    IpmsgPost(std::uint16_t port, std::uint32_t portWaitMs);
    ~IpmsgPost();
    IpmsgPost(const IpmsgPost&) = delete;
    IpmsgPost& operator=(const IpmsgPost&) = delete;

    // `packet`, when not 0, is the message's own number (its copy took it);
    // `sentBefore`: a courier that went away may have sent it under that
    // number already, so it goes again with no entry, and a receiver that
    // has shown it drops the copy.
    TransportOutcome Deliver(const Settings& settings, const Signature& signature, std::u16string_view recipient,
                             std::u16string_view text, std::uint32_t packet = 0, bool sentBefore = false);
    // Closes the socket and gives the port up; call once no Deliver() is running.
    void Stop();

    struct Letter;
    struct State;

private:
    bool Start();
    std::unique_ptr<State> state_;
};

}  // namespace netsend
