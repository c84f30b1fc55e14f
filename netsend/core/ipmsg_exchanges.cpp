#include "netsend/core/ipmsg_exchanges.h"

#include <algorithm>

namespace netsend::ipmsg {

std::uint64_t Exchanges::Add(ExchangeRequest request, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    const std::uint64_t id = nextId_++;
    if (Busy(request.peer)) {
        waiting_.push_back({id, std::move(request)});
    } else {
        Start(id, std::move(request), nowMs, clockSeconds);
    }
    return id;
}

bool Exchanges::Busy(const Endpoint& peer) const {
    return std::any_of(active_.begin(), active_.end(),
                       [&](const Active& active) { return active.request.peer.address == peer.address; });
}

void Exchanges::Start(std::uint64_t id, ExchangeRequest request, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    Active active{id, std::move(request), {}, {}, {}, nowMs, 0, 0, 0};
    Message& message = active.request.message;
    // The entry takes the lower number, so the message that follows it is above it.
    message.packet = numbers_.Next(clockSeconds);
    active.entry = EncodeEntry(message, active.request.nickname);
    message.packet = numbers_.Next(clockSeconds);
    active.first = EncodeSendMessage(message, false);
    active.again = EncodeSendMessage(message, true);
    if (active.first.empty() || active.again.empty()) {
        ExchangeOutcome tooLong;
        tooLong.result = ExchangeResult::TooLong;
        finished_.push_back({id, tooLong});
        return;
    }
    if (active.request.attempts == 0) active.request.attempts = 1;
    active.interval = active.request.timeoutMs / active.request.attempts;
    active.deadline = nowMs + active.request.timeoutMs;
    active_.push_back(std::move(active));
}

void Exchanges::End(std::size_t index, ExchangeOutcome outcome, std::uint64_t nowMs, std::uint64_t clockSeconds) {
    const Endpoint peer = active_[index].request.peer;
    finished_.push_back({active_[index].id, outcome});
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(index));
    // The receiver's next message, if one waits for its turn.
    const auto next = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const Waiting& waiting) { return waiting.request.peer.address == peer.address; });
    if (next != waiting_.end()) {
        Waiting waiting = std::move(*next);
        waiting_.erase(next);
        Start(waiting.id, std::move(waiting.request), nowMs, clockSeconds);
    }
}

std::vector<Outgoing> Exchanges::Due(std::uint64_t nowMs, std::uint64_t clockSeconds) {
    std::vector<Outgoing> out;
    for (std::size_t i = 0; i < active_.size();) {
        Active& active = active_[i];
        const std::uint32_t attempts = active.request.attempts;
        if (nowMs >= active.deadline) {
            ExchangeOutcome noAnswer;
            noAnswer.result = ExchangeResult::NoAnswer;
            noAnswer.copiesSent = active.copiesSent;
            End(i, noAnswer, nowMs, clockSeconds);
            continue;  // the index now holds the next one
        }
        if (active.copiesSent < attempts && nowMs >= active.start + active.interval * active.copiesSent) {
            out.push_back({active.id, active.request.peer, active.entry});
            out.push_back({active.id, active.request.peer, active.copiesSent == 0 ? active.first : active.again});
            ++active.copiesSent;
            // Copies missed while the caller was late do not go out in a heap:
            // the next one is due an interval after this one.
            if (active.copiesSent < attempts && nowMs >= active.start + active.interval * active.copiesSent) {
                active.start = nowMs - active.interval * (active.copiesSent - 1);
            }
        }
        ++i;
    }
    return out;
}

void Exchanges::OnDatagram(std::string_view datagram, bool truncated, const Endpoint& from, std::uint64_t nowMs,
                           std::uint64_t clockSeconds) {
    if (truncated) return;
    for (std::size_t i = 0; i < active_.size(); ++i) {
        const Active& active = active_[i];
        if (active.copiesSent == 0 || !(from == active.request.peer)) continue;
        if (!IsAcknowledgement(datagram, active.request.message.packet)) continue;
        ExchangeOutcome acknowledged;
        acknowledged.result = ExchangeResult::Acknowledged;
        acknowledged.copiesSent = active.copiesSent;
        End(i, acknowledged, nowMs, clockSeconds);
        return;
    }
}

void Exchanges::OnSendFailed(std::uint64_t exchange, std::uint32_t error, std::uint64_t nowMs,
                             std::uint64_t clockSeconds) {
    for (std::size_t i = 0; i < active_.size(); ++i) {
        if (active_[i].id != exchange) continue;
        ExchangeOutcome failed;
        failed.result = ExchangeResult::SendFailed;
        failed.error = error;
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

std::optional<std::uint64_t> Exchanges::NextWake() const {
    std::optional<std::uint64_t> wake;
    for (const Active& active : active_) {
        std::uint64_t at = active.deadline;
        if (active.copiesSent < active.request.attempts) {
            at = std::min(at, active.start + active.interval * active.copiesSent);
        }
        if (!wake || at < *wake) wake = at;
    }
    if (!finished_.empty()) wake = 0;
    return wake;
}

}  // namespace netsend::ipmsg
