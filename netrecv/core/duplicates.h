// Which messages have been shown already. A sender sends a message again
// until it hears the acknowledgement, and every copy must be acknowledged
// but shown once. A copy is known by its source address, user, host, packet
// number and text up to its first NUL; not by the command's option bits (the
// Java ports of IP Messenger add IPMSG_RETRYOPT to a resend, Netsend sets
// IPMSG_NOADDLISTOPT when it sends again after its courier went away), not
// by the source port (that resend may leave from another one), not by what
// follows the NUL (IP Messenger for Windows pads its last resends with zero
// bytes). The text is part of the key because iptux starts its numbers from
// 1 each run, so its next message after a restart carries an old number.
//
// Keys are kept 24 hours or 4,096 of them, and across restarts: the platform
// appends each new key's line to a file and reads the file back at start.
// Past 4,096 a key older than the senders' resend window goes first; while
// all are younger, the oldest of the source address holding the most, so
// that one source's volume (a forged one's too) costs only its own keys and
// a late resend from another is still known. The file holds no address: keys
// read back at start count as one source of their own. It holds the seen
// signatures' lines too (seen_signatures.h), which Load passes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace netrecv {

inline constexpr std::size_t MaxDuplicateKeys = 4096;
inline constexpr std::uint64_t DuplicateKeySeconds = 24 * 60 * 60;
// How long a sender may still send a copy: IP Messenger for Windows asks its
// person whether to send again, and Netsend sends again after its courier
// went away.
inline constexpr std::uint64_t ResendWindowSeconds = 30 * 60;

std::uint64_t DuplicateKeyOf(std::uint32_t address, std::string_view user, std::string_view host,
                             std::string_view packet, std::string_view text);

class DuplicateKeys {
public:
    bool Contains(std::uint64_t key, std::uint64_t unixSeconds);
    // The line to append to the file for it.
    std::string Add(std::uint64_t key, std::uint32_t source, std::uint64_t unixSeconds);
    // The file as read at start; lines that do not parse, or are too old, are left out.
    void Load(std::string_view file, std::uint64_t unixSeconds);
    // The whole file again, when it has grown well past what it holds.
    bool WantsRewrite() const { return appended_ > 2 * MaxDuplicateKeys; }
    std::string Rewrite();
    std::size_t Size() const { return order_.size(); }

private:
    struct Entry {
        std::uint64_t key;
        std::uint64_t seconds;
        std::uint32_t source;
    };
    using Place = std::list<Entry>::iterator;
    void Expire(std::uint64_t unixSeconds);
    void Insert(std::uint64_t key, std::uint32_t source, std::uint64_t unixSeconds);
    // The oldest key of a source (the oldest of all is the oldest of its source).
    void RemoveOldestOf(std::uint32_t source);
    std::list<Entry> order_;  // oldest first
    std::unordered_map<std::uint64_t, Place> keys_;
    std::unordered_map<std::uint32_t, std::deque<Place>> bySource_;  // each oldest first
    std::set<std::pair<std::size_t, std::uint32_t>> sourceSizes_;    // keys held, source
    std::size_t appended_ = 0;  // lines in the file beyond those the last rewrite wrote
};

}  // namespace netrecv
