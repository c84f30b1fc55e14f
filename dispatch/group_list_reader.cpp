#include "dispatch/group_list_reader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char EndOfList = '\x1a';  // Ctrl-Z
}  // namespace

std::size_t MemoryByteSource::Read(char* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
}

GroupListReader::GroupListReader(ByteSource& source, std::size_t blockSize)
    : source_(source),
      block_(new char[std::max<std::size_t>(blockSize, 1)]),
      blockSize_(std::max<std::size_t>(blockSize, 1)) {}

// Reads the next block. A block is cut at its first Ctrl-Z: nothing after it
// is ever looked at, so the scans below need to look for CR alone.
bool GroupListReader::Refill() {
    if (stopped_) return false;
    position_ = 0;
    length_ = source_.Read(block_.get(), blockSize_);
    if (length_ == 0) {
        stopped_ = true;
        return false;
    }
    if (const void* ctrlZ = std::memchr(block_.get(), EndOfList, length_)) {
        length_ = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - block_.get());
        stopped_ = true;
    }
    return position_ < length_;
}

std::string_view GroupListReader::ReadSpanningLine() {
    // The line goes on past this block: collect it before the block is reused.
    std::string& line = spanning_;
    line.clear();
    while (Fill()) {
        const char* start = block_.get() + position_;
        const std::size_t available = length_ - position_;
        const void* found = std::memchr(start, CarriageReturn, available);
        if (!found) {
            line.append(start, available);
            position_ = length_;
            continue;
        }
        const auto taken = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        line.append(start, taken);
        position_ += taken + 1;  // the CR
        if (Fill() && block_[position_] == LineFeed) ++position_;
        return line;
    }
    return line;  // the data ended, or a Ctrl-Z follows
}
