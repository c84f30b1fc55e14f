// The signed messages a pinned key confirmed here lately, so that a
// captured one sent again (from another address, or once its duplicate key
// is gone) is not confirmed a second time. Only confirmed messages enter,
// and no one without the key can make one, so the set grows no faster than
// the administrators send; it holds each for as long as its time sent
// stays inside the window, and at most MaxSeenSignatures of them (16 bytes
// apiece), the oldest going first.
//
// It outlives a restart in the duplicate keys' file (duplicates.h), as
// lines of a kind of their own, "seen <until> <16 hex digits>", which that
// file's reader, of this version and of those before it, passes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace netrecv {

inline constexpr std::size_t MaxSeenSignatures = 4096;

class SeenSignatures {
public:
    bool Contains(std::string_view signature) const;
    // `untilSeconds`: when its time sent leaves the window, and with it any
    // copy. The line to append to the file for it; empty when it was in already.
    std::string Add(std::string_view signature, std::uint64_t untilSeconds, std::uint64_t nowSeconds);
    // The file as read at start: this kind's lines whose window is still
    // open, none ending later than `latestUntil` (a clock set back).
    void Load(std::string_view file, std::uint64_t nowSeconds, std::uint64_t latestUntil);
    bool WantsRewrite() const { return appended_ > 2 * MaxSeenSignatures; }
    // This kind's lines of the file written again.
    std::string Rewrite();
    std::size_t Size() const { return order_.size(); }

private:
    struct Entry {
        std::uint64_t key;
        std::uint64_t untilSeconds;
    };
    bool Insert(std::uint64_t key, std::uint64_t untilSeconds);
    void Expire(std::uint64_t nowSeconds);
    std::deque<Entry> order_;  // by when each came
    std::unordered_set<std::uint64_t> keys_;
    std::size_t appended_ = 0;  // this kind's lines in the file beyond those it holds
};

// Whether a line of the keys file is the seen set's.
bool IsSeenLine(std::string_view line);

}  // namespace netrecv
