/*
 * Remembers recent messages by a 64-bit hash, bounded by age and by number. Load fills the set
 * from the file's lines, Contains looks a key up, and Add records one and returns the line to
 * append. Four containers describe the same entries: the list in order of arrival, the index by
 * key, the queue of each source and the sources ordered by how many keys they hold. Insert and
 * RemoveOldestOf change all four together; a change to one alone would leave dangling iterators or
 * wrong counts.
 */
#include "netrecv/core/duplicates.h"

#include <cstdio>

#include "netrecv/core/seen_signatures.h"

namespace netrecv {

namespace {
// The source of the keys read back at start: 0.0.0.0, which sends nothing.
constexpr std::uint32_t EarlierRun = 0;

// FNV-1a, 64 bits: a key only has to tell messages apart, not resist anyone.
void Mix(std::uint64_t& hash, std::string_view bytes) {
    for (char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001B3ull;
    }
    // The length too, so that ("ab", "c") and ("a", "bc") differ.
    for (int shift = 0; shift < 64; shift += 8) {
        hash ^= (bytes.size() >> shift) & 0xFF;
        hash *= 0x100000001B3ull;
    }
}
}  // namespace

std::uint64_t DuplicateKeyOf(std::uint32_t address, std::string_view user, std::string_view host,
                             std::string_view packet, std::string_view text) {
    // Keys outlive the run in the file, so changing what is mixed, or its order, makes the keys
    // read back match nothing.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const char addressBytes[4] = {static_cast<char>(address >> 24), static_cast<char>(address >> 16),
                                  static_cast<char>(address >> 8), static_cast<char>(address)};
    Mix(hash, std::string_view(addressBytes, 4));
    Mix(hash, user);
    Mix(hash, host);
    Mix(hash, packet);
    // Without a NUL, find gives npos and substr takes the whole text.
    Mix(hash, text.substr(0, text.find('\0')));
    return hash;
}

void DuplicateKeys::RemoveOldestOf(std::uint32_t source) {
    std::deque<Place>& held = bySource_[source];
    // The source must hold at least one key. Its pair is found by the old count, so it is erased
    // before the queue shrinks and put back with the new count.
    sourceSizes_.erase({held.size(), source});
    const Place oldest = held.front();
    held.pop_front();
    if (held.empty()) {
        bySource_.erase(source);
    } else {
        sourceSizes_.insert({held.size(), source});
    }
    // The key is read through the iterator, so the list entry goes last.
    keys_.erase(oldest->key);
    order_.erase(oldest);
}

void DuplicateKeys::Expire(std::uint64_t unixSeconds) {
    // A key of second 1,000 goes at 87,400 exactly. The front of the list is also the front of its
    // own source's queue, so this removes that very entry.
    while (!order_.empty() && order_.front().seconds + DuplicateKeySeconds <= unixSeconds) {
        RemoveOldestOf(order_.front().source);
    }
    while (order_.size() > MaxDuplicateKeys) {
        // If one source holds 4,000 keys and another 97, the first loses its oldest, unless the
        // oldest of all is at least 1,800 seconds old and goes instead.
        const bool pastResends = order_.front().seconds + ResendWindowSeconds <= unixSeconds;
        RemoveOldestOf(pastResends ? order_.front().source : std::prev(sourceSizes_.end())->second);
    }
}

bool DuplicateKeys::Contains(std::uint64_t key, std::uint64_t unixSeconds) {
    Expire(unixSeconds);
    return keys_.count(key) != 0;
}

void DuplicateKeys::Insert(std::uint64_t key, std::uint32_t source, std::uint64_t unixSeconds) {
    // A key already held keeps its first time and source; a repeat doesn't prolong its stay.
    if (keys_.count(key) != 0) return;
    order_.push_back({key, unixSeconds, source});
    // List iterators stay valid while other entries come and go, so the index and the queues can
    // hold them.
    keys_.emplace(key, std::prev(order_.end()));
    std::deque<Place>& held = bySource_[source];
    // A source new here has no pair to erase, as a count of zero is never stored.
    if (!held.empty()) sourceSizes_.erase({held.size(), source});
    held.push_back(std::prev(order_.end()));
    sourceSizes_.insert({held.size(), source});
    Expire(unixSeconds);
}

namespace {
std::string Line(std::uint64_t key, std::uint64_t seconds) {
    char line[48];
    std::snprintf(line, sizeof line, "%llu %016llx\n", static_cast<unsigned long long>(seconds),
                  static_cast<unsigned long long>(key));
    return line;
}
}  // namespace

std::string DuplicateKeys::Add(std::uint64_t key, std::uint32_t source, std::uint64_t unixSeconds) {
    Insert(key, source, unixSeconds);
    // Counted even when Insert found the key held, because a line is returned for the file either
    // way.
    ++appended_;
    return Line(key, unixSeconds);
}

void DuplicateKeys::Load(std::string_view file, std::uint64_t unixSeconds) {
    std::size_t lines = 0;
    while (!file.empty()) {
        const auto end = file.find('\n');
        const std::string line(file.substr(0, end));
        file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
        if (IsSeenLine(line)) continue;  // the seen set's, which it reads itself
        ++lines;
        unsigned long long seconds = 0, key = 0;
        // Filled only when something follows the hex digits; sscanf then returns 3, not 2, and the
        // line is refused.
        char tail = 0;
        // Exactly "<seconds> <16 hex digits>": a line cut short by a crash is no key.
        if (line.size() < 18 || line[line.size() - 17] != ' ' ||
            std::sscanf(line.c_str(), "%llu %16llx%c", &seconds, &key, &tail) != 2) {
            continue;
        }
        // A key from the future (a clock set back) counts from now.
        Insert(key, EarlierRun, seconds > unixSeconds ? unixSeconds : seconds);
    }
    Expire(unixSeconds);
    // Refused, repeated and expired lines count as surplus: 10,000 lines that leave 1,000 keys
    // give 9,000, above the 8,192 at which WantsRewrite says yes.
    appended_ = lines > order_.size() ? lines - order_.size() : 0;
}

std::string DuplicateKeys::Rewrite() {
    std::string file;
    // Written in list order, so Load inserts the keys in the same order again.
    for (const Entry& entry : order_) file += Line(entry.key, entry.seconds);
    appended_ = 0;
    return file;
}

}  // namespace netrecv
