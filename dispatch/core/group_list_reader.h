// Reader of the group list: one recipient per line, CR or CR LF ends a line,
// a lone LF is an ordinary byte, and the first Ctrl-Z or the end of the data
// ends the list. The list is read as the editor saved it: a UTF-8 byte-order
// mark at the start is skipped, and a line that is well-formed UTF-8 with a
// byte above 127 comes in Windows-1251 (a character with no such form as '?');
// every other line comes byte for byte. Platform-free; it reads its source in
// blocks, and with a line limit it never holds more than a block and one line
// of that limit, so memory stays the same whatever the file holds.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `capacity` bytes and returns how many; 0 means no more data
    // (the end, or a failure the source remembers for its owner).
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
};

// A source over bytes already in memory; handy for tests and small inputs.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : rest_(bytes) {}
    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    std::string_view rest_;
};

// Hands on its source's bytes without a UTF-8 byte-order mark at their start.
// It asks the source for no more than it is asked for, and never again once
// the source has given 0.
class ByteOrderMarkSkipper final : public ByteSource {
public:
    explicit ByteOrderMarkSkipper(ByteSource& source) : source_(source) {}
    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    ByteSource& source_;
    bool started_ = false;
    bool ended_ = false;
    char held_[3] = {};  // the first bytes, given back if they are no mark
    std::size_t heldCount_ = 0;
    std::size_t heldGiven_ = 0;
};

class GroupListReader {
public:
    static constexpr std::size_t DefaultBlockSize = 64 * 1024;
    static constexpr std::size_t NoLineLimit = static_cast<std::size_t>(-1);

    // A line longer than `lineLimit` bytes comes without its outer spaces
    // (no command carries them), and one that is longer even without them is
    // not collected at all: the reader skips to its end and marks it. The
    // limit counts the bytes as saved, before a UTF-8 line is converted.
    explicit GroupListReader(ByteSource& source, std::size_t blockSize = DefaultBlockSize,
                             std::size_t lineLimit = NoLineLimit);
    GroupListReader(const GroupListReader&) = delete;
    GroupListReader& operator=(const GroupListReader&) = delete;

    // True when no byte is left or the next byte is Ctrl-Z. Consumes nothing.
    bool AtEnd() { return !Fill(); }
    // The next line without its line break; call only after AtEnd() was false.
    // The view stays valid until the next call of AtEnd() or ReadLine().
    std::string_view ReadLine() {
        lineTooLong_ = false;
        // The usual case, kept inline: the whole line and the byte after its
        // CR lie in this block, and it is within the limit.
        if (position_ < length_) {
            char* start = block_.get() + position_;
            const std::size_t available = length_ - position_;
            if (const void* found = std::memchr(start, '\r', available)) {
                const auto taken = static_cast<std::size_t>(static_cast<const char*>(found) - start);
                if (taken + 1 < available && taken <= lineLimit_) {
                    const std::size_t end = position_ + taken;
                    position_ = end + 1;
                    if (block_[position_] == '\n') ++position_;
                    if (nextHighByte_ >= end) return {start, taken};  // ASCII only
                    return ConvertBlockLine(start, taken);
                }
            }
        }
        return ReadSpanningLine();
    }
    // Whether the line last read was over the limit even without its outer
    // spaces; ReadLine() then gave an empty view.
    bool LineTooLong() const { return lineTooLong_; }

private:
    // At least one unread byte, unless the list is over.
    bool Fill() { return position_ < length_ || Refill(); }
    bool Refill();
    std::string_view ReadSpanningLine();
    void Collect(std::string_view piece);
    std::string_view ConvertBlockLine(char* start, std::size_t size);
    void FindNextHighByte();

    ByteOrderMarkSkipper source_;
    std::unique_ptr<char[]> block_;
    std::size_t blockSize_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool stopped_ = false;  // the end of the data or a Ctrl-Z was reached
    // No byte above 127 lies in the block from position_ up to this one.
    std::size_t nextHighByte_ = 0;
    std::size_t lineLimit_;
    // A line that spans blocks or is over the limit, collected piece by piece.
    std::string spanning_;
    bool overLimit_ = false;        // spanning_ holds the line without its outer spaces
    std::size_t pendingSpaces_ = 0;  // spaces after spanning_'s last byte, not yet kept
    bool lineTooLong_ = false;
};
