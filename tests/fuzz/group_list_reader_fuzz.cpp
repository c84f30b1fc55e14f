// libFuzzer target: the group-list reader against a byte-at-a-time model of
// the list format, over random block sizes and a source that hands out
// irregular chunks, with and without a line limit. The first three bytes
// choose the block size, the chunk pattern and the limit; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/core/group_list_reader.h"
#include "tests/support/group_list_model.h"

namespace {

class ChunkySource final : public ByteSource {
public:
    ChunkySource(std::string_view bytes, std::uint8_t pattern) : rest_(bytes), pattern_(pattern) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        std::size_t count = capacity;
        if (pattern_ != 0) count = std::min<std::size_t>(capacity, 1 + (pattern_ + calls_++) % 7);
        count = std::min(count, rest_.size());
        for (std::size_t i = 0; i < count; ++i) buffer[i] = rest_[i];
        rest_.remove_prefix(count);
        return count;
    }

private:
    std::string_view rest_;
    std::uint8_t pattern_;
    unsigned calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t blockSize = 1 + data[0] % 64;
    const std::uint8_t pattern = data[1];
    // Half the inputs without a limit, the others with one of 0 to 127.
    const bool limited = data[2] & 0x80;
    const std::size_t limit = limited ? data[2] & 0x7F : GroupListReader::NoLineLimit;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    ChunkySource source(bytes, pattern);
    GroupListReader reader(source, blockSize, limit);
    std::vector<ModelLine> lines;
    while (!reader.AtEnd()) {
        if (reader.AtEnd()) std::abort();  // AtEnd consumes nothing
        const std::string_view line = reader.ReadLine();
        lines.push_back({std::string(line), reader.LineTooLong()});
        if (lines.size() > bytes.size() + 1) std::abort();
    }
    if (limited) {
        if (lines != GroupListModelLines(bytes, limit)) std::abort();
    } else {
        std::vector<ModelLine> whole;
        for (std::string& line : GroupListModelLines(bytes)) whole.push_back({std::move(line), false});
        if (lines != whole) std::abort();
    }
    return 0;
}
