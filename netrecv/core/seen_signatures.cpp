/*
 * Remembers signatures as 64-bit hashes with an expiry time, in a deque that keeps their order of
 * arrival and a set that answers lookups; Insert and Expire change both together. Add returns the
 * text line that persists a new entry, Load rebuilds the memory from such lines, and Rewrite
 * yields the lines still held, so that a file grown by appending can be replaced.
 */
#include "netrecv/core/seen_signatures.h"

#include <algorithm>
#include <cstdio>

namespace netrecv {

namespace {

constexpr std::string_view Tag = "seen ";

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

std::string Line(std::uint64_t key, std::uint64_t untilSeconds) {
    char line[64];
    std::snprintf(line, sizeof line, "seen %llu %016llx\n", static_cast<unsigned long long>(untilSeconds),
                  static_cast<unsigned long long>(key));
    return line;
}

}  // namespace

bool IsSeenLine(std::string_view line) { return line.substr(0, Tag.size()) == Tag; }

bool SeenSignatures::Contains(std::string_view signature) const { return keys_.count(KeyOf(signature)) != 0; }

// A key already held keeps its first expiry and its place in the order; false tells Add to return
// no line.
bool SeenSignatures::Insert(std::uint64_t key, std::uint64_t untilSeconds) {
    if (!keys_.insert(key).second) return false;
    order_.push_back({key, untilSeconds});
    if (order_.size() > MaxSeenSignatures) {
        keys_.erase(order_.front().key);
        order_.pop_front();
    }
    return true;
}

// Walks the whole deque, because entries stand by arrival and a later one may expire sooner.
void SeenSignatures::Expire(std::uint64_t nowSeconds) {
    std::erase_if(order_, [&](const Entry& entry) {
        const bool gone = entry.untilSeconds <= nowSeconds;
        if (gone) keys_.erase(entry.key);
        return gone;
    });
}

std::string SeenSignatures::Add(std::string_view signature, std::uint64_t untilSeconds, std::uint64_t nowSeconds) {
    Expire(nowSeconds);
    if (!Insert(KeyOf(signature), untilSeconds)) return {};
    ++appended_;
    return Line(KeyOf(signature), untilSeconds);
}

void SeenSignatures::Load(std::string_view file, std::uint64_t nowSeconds, std::uint64_t latestUntil) {
    std::size_t lines = 0;
    while (!file.empty()) {
        const auto end = file.find('\n');
        const std::string line(file.substr(0, end));
        file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
        if (!IsSeenLine(line)) continue;
        ++lines;
        unsigned long long until = 0, key = 0;
        // Stays unset for a well-formed line: a character after the key makes sscanf return 3
        // instead of 2, and the line is skipped.
        char tail = 0;
        // Exactly "seen <until> <16 hex digits>": a line cut short by a crash is none.
        if (line.size() < Tag.size() + 18 || line[line.size() - 17] != ' ' ||
            std::sscanf(line.c_str() + Tag.size(), "%llu %16llx%c", &until, &key, &tail) != 2 || until <= nowSeconds) {
            continue;
        }
        Insert(key, std::min<std::uint64_t>(until, latestUntil));
    }
    // Expired, malformed and repeated lines are the surplus: 10 lines read with 4 entries held
    // start the count at 6.
    appended_ = lines > order_.size() ? lines - order_.size() : 0;
}

std::string SeenSignatures::Rewrite() {
    std::string file;
    for (const Entry& entry : order_) file += Line(entry.key, entry.untilSeconds);
    appended_ = 0;
    return file;
}

}  // namespace netrecv
