/*
 * Moves each request from waiting_ through active_ to finished_, one at a time per receiver
 * address. Add starts a request or queues it; Due, OnDatagram and OnSendFailed end it through End,
 * which frees the receiver's turn and starts its next request. Due hands out the datagrams, the
 * exits left in farewells_ among them, and TakeFinished the results. Each call can start a queued
 * request, so the caller passes both times: nowMs sets the timers, clockSeconds the numbers and
 * signatures.
 */
#include "netsend/core/ipmsg_exchanges.h"

#include <algorithm>

#include "ipmsg/only_signed.h"
#include "ipmsg/session_count.h"

namespace netsend {

namespace {

std::uint32_t MessageOptions(const ExchangeRequest& request) {
    return (request.announce ? 0 : ipmsg::NoAddListOpt) |
           (request.sealed ? ipmsg::SecretOpt | ipmsg::ReadCheckOpt : 0);
}

}  // namespace

std::uint64_t Exchanges::Add(ExchangeRequest request, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    const std::uint64_t id = nextId_++;
    // A queued request takes no packet number yet. Numbers are drawn in Start, so they follow the
    // order in which messages go out, not the order of Add.
    if (Busy(request.peer)) {
        waiting_.push_back({id, std::move(request)});
    } else {
        Start(id, std::move(request), nowMs, clockSeconds);
    }
    return id;
}

bool Exchanges::Busy(const ipmsg::Endpoint& peer) const {
    // The port is left out on purpose of the match: two ports at one address share a turn, while
    // OnDatagram wants address and port both to agree.
    return std::any_of(active_.begin(), active_.end(),
                       [&](const Active& active) { return active.request.peer.address == peer.address; });
}

void Exchanges::Start(std::uint64_t id, ExchangeRequest request, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    Active active{id, std::move(request), {}, {}, {}, nowMs, 0, 0, 0};
    ipmsg::Message& message = active.request.message;
    // Numbers in the order the receiver gets them: entry, message, exit.
    if (active.request.announce) {
        ipmsg::Message entry = message;
        entry.packet = numbers_.Next(clockSeconds);
        active.entry = ipmsg::EncodeEntry(entry, active.request.nickname);
    }
    // A message that already has its number (one sent before, by a courier
    // that went away) keeps it: receivers drop a copy of a number they saw.
    if (message.packet == 0) message.packet = numbers_.Next(clockSeconds);
    const std::uint32_t options = MessageOptions(active.request);
    active.message =
        signer_ ? ipmsg::EncodeSignedMessage(message, options, clockSeconds, active.request.peer.address, *signer_)
                : ipmsg::EncodeSendMessage(message, options);
    if (active.request.announce) {
        ipmsg::Message exit = message;
        exit.packet = numbers_.Next(clockSeconds);
        active.exit = ipmsg::EncodeExit(exit, active.request.nickname);
    }
    // An empty datagram means the message did not fit. This exchange never enters active_, so End
    // will not run for it, and the receiver's next request has to be started here or it would wait
    // with nothing to wake it.
    if (active.message.empty()) {
        ExchangeOutcome tooLong;
        tooLong.result = ExchangeResult::TooLong;
        finished_.push_back({id, tooLong});
        StartNextFor(active.request.peer, nowMs, clockSeconds);
        return;
    }
    // Zero attempts would divide by zero on the next line. With the defaults, 3000 ms over 4
    // attempts gives an interval of 750: copies are due at 0, 750, 1500 and 2250 ms, and the last
    // still has 750 ms to be answered.
    if (active.request.attempts == 0) active.request.attempts = 1;
    active.interval = active.request.timeoutMs / active.request.attempts;
    active.deadline = nowMs + active.request.timeoutMs;
    active_.push_back(std::move(active));
}

void Exchanges::End(std::size_t index, ExchangeOutcome outcome, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    // A copy, not a reference: the erase below destroys the element, and the peer is needed after
    // it.
    const ipmsg::Endpoint peer = active_[index].request.peer;
    // Goodbye only to a receiver that was greeted.
    if (!active_[index].exit.empty() && active_[index].copiesSent > 0) {
        farewells_.push_back({active_[index].id, peer, std::move(active_[index].exit)});
    }
    finished_.push_back({active_[index].id, outcome});
    // The erase comes before the next start, which appends to active_. Either step may move
    // elements, so references into active_ are dead once End returns.
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(index));
    StartNextFor(peer, nowMs, clockSeconds);
}

// The receiver's next message, if one waits for its turn.
void Exchanges::StartNextFor(const ipmsg::Endpoint& peer, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    // The search runs from the front, so requests to one address start in the order they were
    // added, and those for other addresses keep their places.
    const auto next = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const Waiting& waiting) { return waiting.request.peer.address == peer.address; });
    if (next == waiting_.end()) return;
    // Taken out of the queue before Start, which comes back to StartNextFor when the message is
    // too long and then changes waiting_ itself.
    Waiting waiting = std::move(*next);
    waiting_.erase(next);
    Start(waiting.id, std::move(waiting.request), nowMs, clockSeconds);
}

std::vector<Outgoing> Exchanges::Due(std::uint64_t nowMs, std::uint64_t clockSeconds) {
    // Waits that are over end first: the exit of one goes out before the
    // entry of the exchange that takes its receiver's turn.
    for (std::size_t i = 0; i < active_.size();) {
        if (nowMs < active_[i].deadline) {
            ++i;
            continue;
        }
        ExchangeOutcome noAnswer;
        noAnswer.result = active_[i].refused ? ExchangeResult::OnlySigned : ExchangeResult::NoAnswer;
        noAnswer.copiesSent = active_[i].copiesSent;
        End(i, noAnswer, nowMs, clockSeconds);  // the index now holds the next one
    }
    std::vector<Outgoing> out;
    // Taken after the loop above, so the exits of waits that ended in this very call are in front
    // of the new entries and messages.
    out.swap(farewells_);
    for (Active& active : active_) {
        const std::uint32_t attempts = active.request.attempts;
        // Copy number k, counted from 0, is due at start + k * interval, so the first goes out at
        // once.
        if (active.copiesSent >= attempts || nowMs < active.start + active.interval * active.copiesSent) continue;
        if (active.copiesSent == 0 && !active.entry.empty()) out.push_back({active.id, active.request.peer, active.entry});
        out.push_back({active.id, active.request.peer, active.message});
        ++active.copiesSent;
        // Copies missed while the caller was late do not go out in a heap:
        // the next one is due an interval after this one.
        if (active.copiesSent < attempts && nowMs >= active.start + active.interval * active.copiesSent) {
            // Moves start so that the next copy falls one interval from now. With interval 750,
            // start 0 and a second copy sent only at 1600, the third was due at 1500; start
            // becomes 850 and the third is due at 850 + 1500 = 2350. The deadline does not move,
            // so a fourth, now due at 3100, is lost to a deadline of 3000.
            active.start = nowMs - active.interval * (active.copiesSent - 1);
        }
    }
    return out;
}

void Exchanges::OnDatagram(std::string_view datagram, bool truncated, const ipmsg::Endpoint& from, std::uint64_t nowMs,
                           std::uint64_t clockSeconds) {
    if (truncated) return;
    for (std::size_t i = 0; i < active_.size(); ++i) {
        Active& active = active_[i];
        // Nothing can be answered before a first copy was handed out, and the port must match as
        // well as the address.
        if (active.copiesSent == 0 || !(from == active.request.peer)) continue;
        if (ipmsg::IsOnlySignedRefusal(datagram, active.request.message.packet)) {
            // The exchange goes on: an acknowledgement that comes later still wins, and the flag
            // only changes what Due reports at the deadline.
            active.refused = true;
            return;
        }
        if (!ipmsg::IsAcknowledgement(datagram, active.request.message.packet)) continue;
        ExchangeOutcome acknowledged;
        acknowledged.result = ExchangeResult::Acknowledged;
        acknowledged.copiesSent = active.copiesSent;
        acknowledged.sessions = ipmsg::AcknowledgedSessions(datagram).value_or(0);
        acknowledged.packet = active.request.message.packet;
        if (active.request.sealed) acknowledged.acknowledgement = datagram;
        // `active` refers to an erased element after this call, hence the return right away.
        End(i, acknowledged, nowMs, clockSeconds);
        return;
    }
}

void Exchanges::OnSendFailed(std::uint64_t exchange, std::uint32_t error, std::uint64_t nowMs,
                             std::uint64_t clockSeconds) {
    for (std::size_t i = 0; i < active_.size(); ++i) {
        // An id no longer active is ignored. That covers a failed exit, which carries the id of an
        // ended exchange, and a second failure after an entry and its message were both refused.
        if (active_[i].id != exchange) continue;
        ExchangeOutcome failed;
        failed.result = ExchangeResult::SendFailed;
        failed.error = error;
        // Due counts a copy as it hands it out, so the refused one is included here.
        failed.copiesSent = active_[i].copiesSent;
        End(i, failed, nowMs, clockSeconds);
        return;
    }
}

std::vector<Finished> Exchanges::TakeFinished() {
    std::vector<Finished> out;
    out.swap(finished_);
    return out;
}

// Waiting requests need no time of their own, since the end of the active exchange before them
// starts them. A result or an exit not yet collected gives 0, meaning at once, so a caller that
// skips TakeFinished would never sleep.
std::optional<std::uint64_t> Exchanges::NextWake() const {
    std::optional<std::uint64_t> wake;
    for (const Active& active : active_) {
        std::uint64_t at = active.deadline;
        if (active.copiesSent < active.request.attempts) {
            at = std::min(at, active.start + active.interval * active.copiesSent);
        }
        if (!wake || at < *wake) wake = at;
    }
    if (!finished_.empty() || !farewells_.empty()) wake = 0;
    return wake;
}

}  // namespace netsend
