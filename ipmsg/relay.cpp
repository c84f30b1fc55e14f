/*
 * Builds and reads the small binary messages that pass acknowledgements between processes on one
 * PC, and keeps the table of posts they go to. A wrapped answer is a tag, six bytes of source
 * address and port, then the datagram untouched, so wrapping and unwrapping mirror each other. The
 * table keeps grant times in one list and bare endpoints in another; Grant, Release and Live
 * change both together, so the list handed out matches the grants.
 */
#include "ipmsg/relay.h"

#include <algorithm>

namespace ipmsg {

std::string WrapRelayed(const Endpoint& from, std::string_view datagram) {
    std::string bytes(RelayAnswer);
    // Highest byte first, whatever the machine's own order: 0x7F000001 goes out as 7F 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((from.address >> shift) & 0xFF);
    bytes += static_cast<char>(from.port >> 8);
    bytes += static_cast<char>(from.port & 0xFF);
    bytes += datagram;
    return bytes;
}

std::string SessionRelayRequest(std::uint16_t port) {
    std::string bytes(RelayRequest);
    bytes += static_cast<char>(port >> 8);
    bytes += static_cast<char>(port & 0xFF);
    return bytes;
}

std::optional<std::uint16_t> SessionRelayPort(std::string_view bytes) {
    // The length must be exact: a bare RelayRequest names no port and gives none, and the two
    // reads below stay inside the view.
    if (bytes.size() != RelayRequest.size() + 2 || bytes.substr(0, RelayRequest.size()) != RelayRequest) {
        return std::nullopt;
    }
    // Through unsigned char, or a byte of 0x80 and above could extend its sign into the port.
    // Bytes 09 79 give 9 * 256 + 121 = 2425.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i])); };
    return static_cast<std::uint16_t>(byte(RelayRequest.size()) << 8 | byte(RelayRequest.size() + 1));
}

std::optional<Relayed> UnwrapRelayed(std::string_view bytes) {
    constexpr std::size_t Head = RelayAnswer.size() + 6;
    if (bytes.size() < Head || bytes.substr(0, RelayAnswer.size()) != RelayAnswer) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const std::size_t at = RelayAnswer.size();
    Relayed relayed;
    relayed.from.address = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    relayed.from.port = static_cast<std::uint16_t>(byte(at + 4) << 8 | byte(at + 5));
    // A view into the caller's bytes, good only as long as they are.
    relayed.datagram = bytes.substr(Head);
    return relayed;
}

bool RelayGrants::Grant(const Endpoint& post, std::uint64_t nowSeconds) {
    // The lapsed go first, so that they do not hold places against MaxRelayPosts.
    Live(nowSeconds);
    const auto found = std::find_if(posts_.begin(), posts_.end(), [&](const Post& p) { return p.at == post; });
    if (found != posts_.end()) {
        found->grantedSeconds = nowSeconds;
        return true;
    }
    if (posts_.size() >= MaxRelayPosts) return false;
    posts_.push_back({post, nowSeconds});
    live_.push_back(post);
    return true;
}

void RelayGrants::Release(const Endpoint& post) {
    std::erase_if(posts_, [&](const Post& p) { return p.at == post; });
    std::erase_if(live_, [&](const Endpoint& at) { return at == post; });
}

bool RelayGrants::AnyLive(std::uint64_t nowSeconds) const {
    return std::any_of(posts_.begin(), posts_.end(),
                       [&](const Post& post) { return nowSeconds <= post.grantedSeconds + RelayGrantSeconds; });
}

const std::vector<Endpoint>& RelayGrants::Live(std::uint64_t nowSeconds) {
    // A post granted at second 100 is live through 220 and lapses at 221.
    const auto lapsed = [&](const Post& post) { return nowSeconds > post.grantedSeconds + RelayGrantSeconds; };
    if (std::any_of(posts_.begin(), posts_.end(), lapsed)) {
        std::erase_if(posts_, lapsed);
        live_.clear();
        for (const Post& post : posts_) live_.push_back(post.at);
    }
    return live_;
}

}  // namespace ipmsg
