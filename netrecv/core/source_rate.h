// At most ten new messages a minute from one source address are shown one
// by one; the rest of that minute are still journalled and acknowledged, and
// shown as one entry. A sender that floods cannot bury the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace netrecv {

inline constexpr std::uint32_t ShownPerMinute = 10;

class SourceRate {
public:
    // True while the address has had fewer than ShownPerMinute messages
    // shown in its current minute (which starts with its first message).
    bool TakeOne(std::uint32_t address, std::uint64_t nowMs);
    // Whether the next TakeOne would be false: the message joins a summary.
    bool Full(std::uint32_t address, std::uint64_t nowMs) const;

private:
    struct Window {
        std::uint64_t startMs;
        std::uint32_t count;
    };
    std::unordered_map<std::uint32_t, Window> windows_;
};

}  // namespace netrecv
