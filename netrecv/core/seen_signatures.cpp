#include "netrecv/core/seen_signatures.h"

#include <algorithm>

namespace netrecv {

namespace {

// FNV-1a: each signature entering is one a pinned key made, so nobody
// chooses these bytes to collide.
std::uint64_t KeyOf(std::string_view signature) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char byte : signature) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

bool SeenSignatures::Contains(std::string_view signature) const { return keys_.count(KeyOf(signature)) != 0; }

void SeenSignatures::Add(std::string_view signature, std::uint64_t untilSeconds, std::uint64_t nowSeconds) {
    std::erase_if(order_, [&](const Entry& entry) {
        const bool gone = entry.untilSeconds <= nowSeconds;
        if (gone) keys_.erase(entry.key);
        return gone;
    });
    if (!keys_.insert(KeyOf(signature)).second) return;
    order_.push_back({KeyOf(signature), untilSeconds});
    if (order_.size() > MaxSeenSignatures) {
        keys_.erase(order_.front().key);
        order_.pop_front();
    }
}

}  // namespace netrecv
