// The two ways of delivery on the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

struct Signature {
    std::u16string sender;  // the name the message is signed with
    std::u16string host;    // this PC's name
};

TransportOutcome DeliverByWtsHere(const Settings& settings, const Signature& signature,
                                  std::u16string_view recipient, std::u16string_view text);

// IP Messenger for a whole burst: one socket on `port`, opened by the first
// delivery that needs it, and one thread that runs every exchange at once.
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

// The platform's words for an error code as the tool's reasons quote them:
// without the closing full stop (empty if it has none).
std::u16string SystemErrorReason(std::uint32_t error);

// Winsock for the process; false if it could not start.
bool StartNetwork();

}  // namespace netsend
