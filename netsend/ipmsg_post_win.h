// IP Messenger for a whole burst: one socket on the port, opened when the
// first letter comes, and one thread that runs every exchange at once (see
// ipmsg_exchanges.h) and tells each letter's end by its callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "netsend/core/delivery.h"
#include "netsend/core/message_number.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

class ReceiptDesk;

class IpmsgPost {
public:
    IpmsgPost(std::uint16_t port, std::uint32_t portWaitMs);
    ~IpmsgPost();
    IpmsgPost(const IpmsgPost&) = delete;
    IpmsgPost& operator=(const IpmsgPost&) = delete;

    // How a letter ended; `interrupted`: the post's thread failed before it
    // did (the outcome then says so).
    using Delivered = std::function<void(TransportOutcome outcome, bool interrupted)>;

    // Hands one message for `address` (host order) to the post and returns
    // at once; `delivered` is called once, from the post's thread (or from
    // here, when the post cannot take it), with no lock of the post held.
    // `number` as in Job: when it has none, the post takes one. May be
    // called from any thread.
    void Send(const Settings& settings, const Signature& signature, std::uint32_t address, std::u16string_view text,
              MessageNumber number, Delivered delivered);
    // The same, sealed, asking for a read receipt, which goes to `desk`
    // under `job` once the message is acknowledged.
    void SendSealed(const Settings& settings, const Signature& signature, std::uint32_t address,
                    std::u16string_view text, MessageNumber number, ReceiptDesk& desk, std::size_t job,
                    Delivered delivered);
    // From now on, once no letter is in the post, the next send's courier
    // of this user and session is granted the relay through the port (see
    // ipmsg/relay.h), and the receipts go on counting; an older copy that
    // asks for the port through its event is given it (and the desks'
    // books close).
    void YieldPortWhenAsked();
    // Closes the socket and gives the port up; letters still in the post
    // end as interrupted.
    void Stop();
    // The same, once no next send's post is relayed through our port any
    // more (it says when it is done), or its grant lapsed: an answer for a
    // send still under way must not be lost because our window closed.
    void StopOnceNoneRelayed();

    struct Letter;
    struct State;

private:
    bool Start();
    std::unique_ptr<Letter> MakeLetter(const Settings& settings, const Signature& signature, std::uint32_t address,
                                       std::u16string_view text, MessageNumber number, Delivered delivered) const;
    void Submit(std::unique_ptr<Letter> letter);
    std::unique_ptr<State> state_;
};

}  // namespace netsend
