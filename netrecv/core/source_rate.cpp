#include "netrecv/core/source_rate.h"

namespace netrecv {

namespace {
constexpr std::uint64_t MinuteMs = 60000;
// Windows past their minute are dropped once there are this many, so that
// datagrams from many addresses (a spoofed flood) cannot grow the table.
constexpr std::size_t PruneAbove = 4096;
}  // namespace

bool SourceRate::TakeOne(std::uint32_t address, std::uint64_t nowMs) {
    if (windows_.size() > PruneAbove) {
        for (auto it = windows_.begin(); it != windows_.end();) {
            it = nowMs - it->second.startMs >= MinuteMs ? windows_.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = windows_.try_emplace(address, Window{nowMs, 0});
    if (!fresh && nowMs - it->second.startMs >= MinuteMs) it->second = Window{nowMs, 0};
    if (it->second.count >= ShownPerMinute) return false;
    ++it->second.count;
    return true;
}

bool SourceRate::Full(std::uint32_t address, std::uint64_t nowMs) const {
    const auto it = windows_.find(address);
    return it != windows_.end() && nowMs - it->second.startMs < MinuteMs && it->second.count >= ShownPerMinute;
}

}  // namespace netrecv
