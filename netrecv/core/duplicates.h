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
// Keys are kept 24 hours or 4,096 of them, the older going first, and across
// restarts: the platform appends each new key's line to a file and reads the
// file back at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace netrecv {

inline constexpr std::size_t MaxDuplicateKeys = 4096;
inline constexpr std::uint64_t DuplicateKeySeconds = 24 * 60 * 60;

std::uint64_t DuplicateKeyOf(std::uint32_t address, std::string_view user, std::string_view host,
                             std::string_view packet, std::string_view text);

class DuplicateKeys {
public:
    bool Contains(std::uint64_t key, std::uint64_t unixSeconds);
    // The line to append to the file for it.
    std::string Add(std::uint64_t key, std::uint64_t unixSeconds);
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
    };
    void Expire(std::uint64_t unixSeconds);
    void Insert(std::uint64_t key, std::uint64_t unixSeconds);
    std::deque<Entry> order_;
    std::unordered_set<std::uint64_t> keys_;
    std::size_t appended_ = 0;  // lines in the file beyond those the last rewrite wrote
};

}  // namespace netrecv
