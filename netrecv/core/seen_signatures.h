// The signed messages a pinned key confirmed here lately, so that a
// captured one sent again (from another address, or once its duplicate key
// is gone) is not confirmed a second time. Only confirmed messages enter,
// and no one without the key can make one, so the set grows no faster than
// the administrators send; it holds each for as long as its time sent
// stays inside the window, and at most MaxSeenSignatures of them (16 bytes
// apiece), the oldest going first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_set>

namespace netrecv {

inline constexpr std::size_t MaxSeenSignatures = 4096;

class SeenSignatures {
public:
    bool Contains(std::string_view signature) const;
    // `untilSeconds`: when its time sent leaves the window, and with it any copy.
    void Add(std::string_view signature, std::uint64_t untilSeconds, std::uint64_t nowSeconds);
    std::size_t Size() const { return order_.size(); }

private:
    struct Entry {
        std::uint64_t key;
        std::uint64_t untilSeconds;
    };
    std::deque<Entry> order_;  // by when each came
    std::unordered_set<std::uint64_t> keys_;
};

}  // namespace netrecv
