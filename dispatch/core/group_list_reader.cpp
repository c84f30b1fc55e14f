#include "dispatch/core/group_list_reader.h"

#include <algorithm>
#include <cstring>

#include "dispatch/core/utf8_to_1251.h"

namespace {
constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char EndOfList = '\x1a';  // Ctrl-Z
constexpr char ByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};
}  // namespace

std::size_t MemoryByteSource::Read(char* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
}

std::size_t ByteOrderMarkSkipper::Read(char* buffer, std::size_t capacity) {
    if (!started_) {
        // The mark may come a byte at a time; what turns out not to be one
        // is handed on first.
        started_ = true;
        while (heldCount_ < sizeof held_ && std::memcmp(held_, ByteOrderMark, heldCount_) == 0) {
            const std::size_t count =
                source_.Read(held_ + heldCount_, std::min(capacity, sizeof held_ - heldCount_));
            if (count == 0) {
                ended_ = true;
                break;
            }
            heldCount_ += count;
        }
        if (heldCount_ == sizeof held_ && std::memcmp(held_, ByteOrderMark, sizeof held_) == 0) heldCount_ = 0;
    }
    if (heldGiven_ < heldCount_) {
        const std::size_t count = std::min(capacity, heldCount_ - heldGiven_);
        std::memcpy(buffer, held_ + heldGiven_, count);
        heldGiven_ += count;
        return count;
    }
    if (ended_) return 0;
    const std::size_t count = source_.Read(buffer, capacity);
    if (count == 0) ended_ = true;
    return count;
}

GroupListReader::GroupListReader(ByteSource& source, std::size_t blockSize, std::size_t lineLimit)
    : source_(source),
      block_(new char[std::max<std::size_t>(blockSize, 1)]),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      lineLimit_(lineLimit) {}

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
    nextHighByte_ = utf8_to_1251::FindByteAbove127(block_.get(), length_);
    return position_ < length_;
}

void GroupListReader::FindNextHighByte() {
    nextHighByte_ = position_ + utf8_to_1251::FindByteAbove127(block_.get() + position_, length_ - position_);
}

// A line of this block with a byte above 127, already passed: converted
// where it lies, since the reader never looks at those bytes again.
std::string_view GroupListReader::ConvertBlockLine(char* start, std::size_t size) {
    utf8_to_1251::ConvertInPlace(start, size);
    FindNextHighByte();
    return {start, size};
}

std::string_view GroupListReader::ReadSpanningLine() {
    // The line goes on past this block, or past the limit: collect it before
    // the block is reused.
    spanning_.clear();
    overLimit_ = false;
    pendingSpaces_ = 0;
    while (Fill()) {
        const char* start = block_.get() + position_;
        const std::size_t available = length_ - position_;
        const void* found = std::memchr(start, CarriageReturn, available);
        if (!found) {
            Collect({start, available});
            position_ = length_;
            continue;
        }
        const auto taken = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        Collect({start, taken});
        position_ += taken + 1;  // the CR
        if (Fill() && block_[position_] == LineFeed) ++position_;
        break;
    }
    // The data ended, a Ctrl-Z follows, or the line is complete.
    if (nextHighByte_ < position_) FindNextHighByte();
    if (lineTooLong_) return {};
    if (utf8_to_1251::FindByteAbove127(spanning_.data(), spanning_.size()) < spanning_.size()) {
        std::size_t size = spanning_.size();
        if (utf8_to_1251::ConvertInPlace(spanning_.data(), size)) spanning_.resize(size);
    }
    return spanning_;
}

void GroupListReader::Collect(std::string_view piece) {
    if (lineTooLong_) return;  // only its end is looked for now
    if (!overLimit_) {
        if (piece.size() <= lineLimit_ - spanning_.size()) {
            spanning_.append(piece);
            return;
        }
        // Over the limit as it stands: from here on only what a command
        // would carry is kept, the line without its outer spaces.
        overLimit_ = true;
        const auto last = spanning_.find_last_not_of(' ');
        const std::size_t kept = last == std::string::npos ? 0 : last + 1;
        pendingSpaces_ = spanning_.size() - kept;
        spanning_.resize(kept);
        spanning_.erase(0, std::min(spanning_.find_first_not_of(' '), spanning_.size()));
        if (spanning_.empty()) pendingSpaces_ = 0;  // they were leading ones
    }
    if (spanning_.empty()) {
        const auto first = piece.find_first_not_of(' ');
        if (first == std::string_view::npos) return;
        piece.remove_prefix(first);
    }
    const auto last = piece.find_last_not_of(' ');
    if (last == std::string_view::npos) {
        // Saturated at the limit, which is already enough for "too long"
        // should anything but spaces follow.
        pendingSpaces_ = std::min(pendingSpaces_ + piece.size(), lineLimit_);
        return;
    }
    const std::size_t content = last + 1;
    if (pendingSpaces_ + content > lineLimit_ - spanning_.size()) {
        lineTooLong_ = true;
        spanning_.clear();
        pendingSpaces_ = 0;
        return;
    }
    spanning_.append(pendingSpaces_, ' ');
    spanning_.append(piece.substr(0, content));
    pendingSpaces_ = piece.size() - content;
}
