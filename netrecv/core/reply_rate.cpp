/*
 * Counts the answers granted per kind of request in one-minute windows, and refuses one that would
 * pass the source's cap or the kind's total.
 */
#include "netrecv/core/reply_rate.h"

namespace netrecv {

namespace {
constexpr std::uint64_t MinuteMs = 60000;
}  // namespace

bool ReplyRate::TakeOne(Request request, std::uint32_t address, std::uint64_t nowMs) {
    const ReplyCap cap = CapOf(request);
    Minute& minute = minutes_[static_cast<std::size_t>(request)];
    // One window for every source, so that the table empties each minute.
    if (nowMs - minute.startMs >= MinuteMs || nowMs < minute.startMs) {
        minute.startMs = nowMs;
        minute.total = 0;
        minute.bySource.clear();
    }
    if (minute.total >= cap.total) return false;
    auto counted = minute.bySource.find(address);
    if (counted == minute.bySource.end()) {
        if (minute.bySource.size() >= MaxRequestSources) return false;
        counted = minute.bySource.emplace(address, 0).first;
    }
    if (counted->second >= cap.perSource) return false;
    // Only a granted answer raises the counts, so refused requests use up nothing of either cap.
    ++counted->second;
    ++minute.total;
    return true;
}

}  // namespace netrecv
