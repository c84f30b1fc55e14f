// The PCs that announced themselves, by address: a PC's nickname is its
// user's, not that of every program sending from that address. An entry
// packet costs a forger nothing and its source address is its own choice,
// so the table is bounded by count and by the bytes of its names (each cut
// to what the window shows), the oldest going first.
//
// A peer that answered our own announcement (an ANSENTRY while our BR_ENTRY
// is fresh) is "answered": such peers go out only after every other one,
// and their messages keep room that other senders cannot fill. That holds
// against a forger who cannot see our broadcast; one on the same LAN sees
// it and can answer it in the name of any address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace netrecv {

inline constexpr std::size_t MaxPeers = 2048;
inline constexpr std::size_t MaxPeerNameBytes = 256 * 1024;
// How long after our BR_ENTRY an ANSENTRY counts as its answer: the others
// answer within 4 s (0-4095 ms once many are known).
inline constexpr std::uint64_t AnswerWindowMs = 8000;

struct Peer {
    std::u16string user, nickname;  // as shown (ShownName)
    bool answered = false;
};

class PeerTable {
public:
    // The names as the PC sent them; `answered` only ever turns on.
    void Enter(std::uint32_t address, std::u16string_view user, std::u16string_view nickname, bool answered);
    void Leave(std::uint32_t address);
    const Peer* Find(std::uint32_t address) const;
    bool Answered(std::uint32_t address) const;
    std::size_t Size() const { return peers_.size(); }
    std::size_t NameBytes() const { return nameBytes_; }

private:
    struct Held {
        Peer peer;
        std::list<std::uint32_t>::iterator place;
    };
    static std::size_t BytesOf(const Peer& peer);
    void Remove(std::uint32_t address);
    std::unordered_map<std::uint32_t, Held> peers_;
    // Oldest first, one list for each kind, so that those that answered go last.
    std::list<std::uint32_t> others_, answered_;
    std::size_t nameBytes_ = 0;
};

}  // namespace netrecv
