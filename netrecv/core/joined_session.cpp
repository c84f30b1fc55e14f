/*
 * Keeps one session's view of the port's holder as a small state machine that opens no sockets:
 * each call returns the datagrams to send and whether to try taking the port. Join resets the
 * state, TakeFromHolder feeds it what the holder says, and Due, called by the time NextWake gives,
 * sends the periodic join and notices a holder that has gone. Kept turns the receiver's actions
 * for a passed message into the reply to the holder.
 */
#include "netrecv/core/joined_session.h"

#include <algorithm>

#include "ipmsg/parse.h"

namespace netrecv {

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
// After the tag come the pass number (8 bytes), the sender's address (4) and its port (2); an
// answer has the same layout without the number.
constexpr std::size_t PassHead = HubTagBytes + 8 + 6;
constexpr std::size_t AnswerHead = HubTagBytes + 6;

bool IsAcknowledgement(std::string_view datagram) {
    const auto parsed = ipmsg::ParseDatagram(datagram);
    return parsed && parsed->Mode() == ipmsg::RecvMsg;
}

}  // namespace

void JoinedSession::Join(std::uint64_t tickMs) {
    // Zero makes the next Due send the join at once instead of waiting out JoinEveryMs.
    joinedMs_ = 0;
    holderHeardMs_ = tickMs;
    holderHeard_ = false;
    holderLeft_ = false;
}

HubStep JoinedSession::TakeFromHolder(std::string_view bytes, const ipmsg::Endpoint& from, std::uint64_t tickMs) {
    HubStep step;
    if (from != ipmsg::Endpoint{Loopback, port_}) return step;
    if (bytes == HeldTag) {
        holderHeard_ = true;
        holderLeft_ = false;
        holderHeardMs_ = tickMs;
    } else if (bytes == LeaveTag) {
        holderLeft_ = true;
        step.takePort = true;
        // The take-over asked for here counts as an attempt, so Due waits TakeOverEveryMs before
        // it asks again.
        lastTakeOverMs_ = tickMs;
    } else if (bytes.substr(0, HubTagBytes) == PassTag && bytes.size() > PassHead) {
        // A pass renews the holder's time, but only HeldTag sets holderHeard_, which the silence
        // test needs.
        holderHeardMs_ = tickMs;
        HubStep::Passed passed;
        passed.number = HubNumber(bytes, HubTagBytes, 8);
        passed.from.address = static_cast<std::uint32_t>(HubNumber(bytes, HubTagBytes + 8, 4));
        passed.from.port = static_cast<std::uint16_t>(HubNumber(bytes, HubTagBytes + 12, 2));
        passed.datagram = std::string(bytes.substr(PassHead));
        step.passed = std::move(passed);
    } else if (bytes.substr(0, HubTagBytes) == AnswerTag && wantsAnswers_ && bytes.size() > AnswerHead &&
               IsAcknowledgement(bytes.substr(AnswerHead))) {
        HubStep::Answer answer;
        answer.from.address = static_cast<std::uint32_t>(HubNumber(bytes, HubTagBytes, 4));
        answer.from.port = static_cast<std::uint16_t>(HubNumber(bytes, HubTagBytes + 4, 2));
        answer.datagram = std::string(bytes.substr(AnswerHead));
        step.answer = std::move(answer);
    }
    return step;
}

HubStep JoinedSession::WantAnswers(bool wants) {
    HubStep step;
    // Only the change from not wanting to wanting sends the ask. If the holder has not answered
    // yet, nothing goes now and the next join in Due carries it.
    if (wants && !wantsAnswers_ && holderHeard_) step.sends.push_back({std::string(WantTag), {Loopback, port_}});
    wantsAnswers_ = wants;
    return step;
}

std::optional<HubSend> JoinedSession::Kept(std::uint64_t number, const std::vector<Action>& actions,
                                           bool journalled) const {
    const auto is = [&](Action::Kind kind) {
        return std::any_of(actions.begin(), actions.end(), [&](const Action& action) { return action.kind == kind; });
    };
    // Queued to be shown: its journal line keeps it (the key follows the line).
    const bool queued = std::any_of(actions.begin(), actions.end(), [](const Action& action) { return action.keeps != 0; });
    // Actions without a journal line are taken to mean that the message was already here, so the
    // reply says kept and shown.
    const bool copy = !is(Action::Kind::Journal);
    // A new line that was not written must not be confirmed: no reply goes to the holder.
    if (!copy && !journalled) return std::nullopt;
    HubSend kept{std::string(KeptTag), {Loopback, port_}};
    PutHubNumber(kept.bytes, number, 8);
    kept.bytes += (queued || copy) ? '\1' : '\0';
    return kept;
}

HubStep JoinedSession::Due(std::uint64_t tickMs) {
    HubStep step;
    if (joinedMs_ == 0 || tickMs >= joinedMs_ + JoinEveryMs) {
        joinedMs_ = tickMs;
        step.sends.push_back({std::string(JoinTag) + name_.substr(0, MaxSessionNameBytes), {Loopback, port_}});
        if (wantsAnswers_) step.sends.push_back({std::string(WantTag), {Loopback, port_}});
    }
    // Silence counts only once a holder has answered: a port held by
    // another program keeps the bind's own retry.
    const bool gone = holderLeft_ || (holderHeard_ && tickMs >= holderHeardMs_ + HolderSilentMs);
    // The silence test stays true until Join or a word from the holder, so lastTakeOverMs_ spaces
    // the attempts TakeOverEveryMs apart.
    if (gone && tickMs >= lastTakeOverMs_ + TakeOverEveryMs) {
        lastTakeOverMs_ = tickMs;
        step.takePort = true;
    }
    return step;
}

std::optional<std::uint64_t> JoinedSession::NextWake() const {
    const std::uint64_t join = joinedMs_ + JoinEveryMs;
    // Once the holder has said it leaves, its silence no longer matters: the next event is a join
    // or another attempt at the port.
    if (holderLeft_) return std::min(join, lastTakeOverMs_ + TakeOverEveryMs);
    return holderHeard_ ? std::min(join, holderHeardMs_ + HolderSilentMs) : join;
}

HubStep JoinedSession::Leave() const {
    HubStep step;
    if (holderHeard_) step.sends.push_back({std::string(LeaveTag), {Loopback, port_}});
    return step;
}

}  // namespace netrecv
