// How many answers the receiver gives to requests that anyone may send: an
// entry, a request for its version or its absence text. Each answer is a
// datagram of ours to an address the request chose (a forger's victim
// included), and IP Messenger for Windows opens a box for every absence
// text it is sent. So each kind is answered a few times a minute per source
// and a bounded number of times a minute in all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace netrecv {

enum class Request { Entry, Info, AbsenceInfo };

struct ReplyCap {
    std::uint32_t perSource;  // a minute
    std::uint32_t total;      // a minute, all sources together
};

// A LAN's PCs all announce themselves in the minute after the morning's
// logons, and each again after its receiver restarts. A version text is a
// small answer no client makes a box of, which a monitoring tool or a test
// asks for after each message to know it was taken: more of those.
constexpr ReplyCap CapOf(Request request) {
    switch (request) {
        case Request::Entry: return {4, 600};
        case Request::Info: return {30, 120};
        case Request::AbsenceInfo: return {2, 30};
    }
    return {0, 0};
}
// Sources counted in one minute at most; past that, the minute's answers
// go only to sources already counted.
inline constexpr std::size_t MaxRequestSources = 4096;

class ReplyRate {
public:
    // True (and counted) while both the source's and the total cap of the
    // request's kind allow one more answer this minute.
    bool TakeOne(Request request, std::uint32_t address, std::uint64_t nowMs);

private:
    struct Minute {
        std::uint64_t startMs = 0;
        std::uint32_t total = 0;
        std::unordered_map<std::uint32_t, std::uint32_t> bySource;
    };
    std::array<Minute, 3> minutes_;  // by Request
};

}  // namespace netrecv
