/*
 * Keeps a bounded table of peers by address, with the addresses also held in two age-ordered
 * lists, and each entry remembers its place in its list. Enter and Remove change the map, the
 * lists and the byte count together; one out of step would spoil the limits or leave a dangling
 * place.
 */
#include "netrecv/core/peers.h"

#include "netrecv/core/display_text.h"

namespace netrecv {

std::size_t PeerTable::BytesOf(const Peer& peer) {
    return (peer.user.size() + peer.nickname.size()) * sizeof(char16_t);
}

void PeerTable::Remove(std::uint32_t address) {
    const auto held = peers_.find(address);
    if (held == peers_.end()) return;
    nameBytes_ -= BytesOf(held->second.peer);
    (held->second.peer.answered ? answered_ : others_).erase(held->second.place);
    peers_.erase(held);
}

void PeerTable::Enter(std::uint32_t address, std::u16string_view user, std::u16string_view nickname, bool answered) {
    // Answered is asked before Remove, which would erase the earlier flag.
    Peer peer{ShownName(user), ShownName(nickname), answered || Answered(address)};
    // Removing the old entry first means that a repeated announcement goes to the young end of its
    // list.
    Remove(address);
    std::list<std::uint32_t>& order = peer.answered ? answered_ : others_;
    order.push_back(address);
    nameBytes_ += BytesOf(peer);
    peers_.emplace(address, Held{std::move(peer), std::prev(order.end())});
    // The new entry can be the one to go: with MaxPeers answered peers held, an unanswered
    // newcomer is alone in others_ and is dropped at once.
    while (peers_.size() > MaxPeers || nameBytes_ > MaxPeerNameBytes) {
        Remove(!others_.empty() ? others_.front() : answered_.front());
    }
}

void PeerTable::Leave(std::uint32_t address) { Remove(address); }

const Peer* PeerTable::Find(std::uint32_t address) const {
    const auto held = peers_.find(address);
    return held == peers_.end() ? nullptr : &held->second.peer;
}

bool PeerTable::Answered(std::uint32_t address) const {
    const Peer* peer = Find(address);
    return peer && peer->answered;
}

}  // namespace netrecv
