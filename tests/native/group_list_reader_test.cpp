// The group list reader: CR or CR LF ends a line, a lone LF is an ordinary
// byte, the first Ctrl-Z or the end of the data ends the list. The reader
// works in blocks, so every case is run with blocks small enough that line
// breaks and Ctrl-Z land on block edges.
#include "dispatch/group_list_reader.h"
#include "tests/support/group_list_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t BlockSizes[] = {1, 2, 3, 4, 7, 16, 4096, 64 * 1024};

// The loop the program runs over the list.
Lines ReadAllLines(GroupListReader& reader) {
    Lines lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
    return lines;
}

// Same loop, but asking AtEnd() a few times before each line: asking must
// consume nothing.
Lines ReadAllLinesAskingTwice(GroupListReader& reader) {
    Lines lines;
    while (!reader.AtEnd()) {
        if (reader.AtEnd()) {
            ADD_FAILURE() << "AtEnd() changed its answer without a read";
            break;
        }
        lines.emplace_back(reader.ReadLine());
    }
    EXPECT_TRUE(reader.AtEnd()) << "AtEnd() must stay true once the list is over";
    return lines;
}

Lines ReadFromMemory(std::string_view bytes, std::size_t blockSize) {
    MemoryByteSource source(bytes);
    GroupListReader reader(source, blockSize);
    return ReadAllLines(reader);
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char cell[4];
    for (unsigned char b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        out += cell;
    }
    if (!out.empty()) out.pop_back();
    return out;
}


// Hands out its bytes in small irregular pieces: each call gives 1..5 bytes,
// and never more than asked.
class ChunkyByteSource final : public ByteSource {
public:
    ChunkyByteSource(std::string_view bytes, std::uint32_t seed) : rest_(bytes), random_(seed) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        maxCapacitySeen_ = std::max(maxCapacitySeen_, capacity);
        std::size_t count = std::uniform_int_distribution<std::size_t>(1, 5)(random_);
        count = std::min({count, capacity, rest_.size()});
        std::copy_n(rest_.data(), count, buffer);
        rest_.remove_prefix(count);
        return count;
    }

    std::size_t maxCapacitySeen() const { return maxCapacitySeen_; }

private:
    std::string_view rest_;
    std::mt19937 random_;
    std::size_t maxCapacitySeen_ = 0;
};

// Gives `good` bytes, then fails (returns 0). If asked again after the
// failure it would hand out the rest, which a reader must never take: the
// list ends at the first 0.
class FailingByteSource final : public ByteSource {
public:
    FailingByteSource(std::string_view bytes, std::size_t good) : bytes_(bytes), good_(good) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        if (position_ == good_ && !failed_) {
            failed_ = true;
            return 0;
        }
        const std::size_t limit = failed_ ? bytes_.size() : good_;
        const std::size_t count = std::min(capacity, limit - position_);
        std::copy_n(bytes_.data() + position_, count, buffer);
        position_ += count;
        if (failed_) ++readsAfterFailure_;
        return count;
    }

    int readsAfterFailure() const { return readsAfterFailure_; }

private:
    std::string_view bytes_;
    std::size_t good_;
    std::size_t position_ = 0;
    bool failed_ = false;
    int readsAfterFailure_ = 0;
};

struct ListCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

std::string Bytes(const char* data, std::size_t size) { return std::string(data, size); }

const std::vector<ListCase>& ListCases() {
    static const std::vector<ListCase> cases = {
        {"CR LF after every line", "PC1\r\nPC2\r\n", {"PC1", "PC2"}},
        {"no break after the last line", "PC1\r\nPC2", {"PC1", "PC2"}},
        {"lone CR ends a line", "PC1\rPC2", {"PC1", "PC2"}},
        {"lone CR at the end", "PC1\rPC2\r", {"PC1", "PC2"}},
        {"empty line in the middle", "PC1\r\n\r\nPC2", {"PC1", "", "PC2"}},
        {"single CR LF is one empty line", "\r\n", {""}},
        {"two CRs are two empty lines", "\r\r", {"", ""}},
        {"CR LF CR LF", "\r\n\r\n", {"", ""}},
        {"LF CR is LF then break", "\n\r", {"\n"}},
        {"lone LFs are ordinary bytes", "PC1\nPC2\n", {"PC1\nPC2\n"}},
        {"only one LF is eaten after CR", "PC1\r\n\nPC2", {"PC1", "\nPC2"}},
        {"CR CR LF", "PC1\r\r\nPC2", {"PC1", "", "PC2"}},
        {"Ctrl-Z ends the list", "PC1\x1aPC2\r\n", {"PC1"}},
        {"Ctrl-Z right after CR", "PC1\r\x1a", {"PC1"}},
        {"Ctrl-Z between CR and LF", "PC1\r\x1a\nPC2", {"PC1"}},
        {"Ctrl-Z after CR LF", "PC1\r\n\x1aPC2\r\n", {"PC1"}},
        {"only the first Ctrl-Z counts", "A\r\nB\x1a\x1a" "C\x1a", {"A", "B"}},
        {"empty data", "", {}},
        {"Ctrl-Z first", "\x1aPC1\r\nPC2\r\n", {}},
        {"BOM belongs to the first line", "\xEF\xBB\xBFPC1\r\nPC2", {"\xEF\xBB\xBFPC1", "PC2"}},
        {"NUL bytes are ordinary", Bytes("P\0C1\r\n\0\r\n", 9), {Bytes("P\0C1", 4), Bytes("\0", 1)}},
        {"spaces and tabs kept", "  PC1 \t\r\n\tPC2  \r\n ", {"  PC1 \t", "\tPC2  ", " "}},
        {"Cyrillic bytes kept", "Бухгалтерия\r\nСклад", {"Бухгалтерия", "Склад"}},
        {"high bytes kept", "\x80\xFF\xC4\r\n", {"\x80\xFF\xC4"}},
    };
    return cases;
}

// ---------------------------------------------------------------------------

class GroupListReaderBlocks : public testing::TestWithParam<std::size_t> {};

TEST_P(GroupListReaderBlocks, TableGivesTheSameLinesForEveryBlockSize) {
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(std::string(c.what) + " [" + Hex(c.bytes) + "]");
        EXPECT_EQ(ReadFromMemory(c.bytes, GetParam()), c.lines);
    }
}

TEST_P(GroupListReaderBlocks, AskingAtEndTwiceChangesNothing) {
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(c.what);
        MemoryByteSource source(c.bytes);
        GroupListReader reader(source, GetParam());
        EXPECT_EQ(ReadAllLinesAskingTwice(reader), c.lines);
    }
}

TEST_P(GroupListReaderBlocks, ChunkySourceGivesTheSameLines) {
    std::uint32_t seed = 1;
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(c.what);
        ChunkyByteSource source(c.bytes, seed++);
        GroupListReader reader(source, GetParam());
        EXPECT_EQ(ReadAllLines(reader), c.lines);
        EXPECT_LE(source.maxCapacitySeen(), GetParam()) << "asked for more than a block";
    }
}

INSTANTIATE_TEST_SUITE_P(, GroupListReaderBlocks, testing::ValuesIn(BlockSizes),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return "Block" + std::to_string(info.param);
                         });

TEST(GroupListReader, TableHoldsForTheReferenceModel) {
    // Keeps the model honest: it is what the random check below trusts.
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GroupListModelLines(c.bytes), c.lines);
    }
}

TEST(GroupListReader, MatchesReferenceModelOnRandomLists) {
    std::mt19937 random(20240517u);
    // Mostly the bytes that matter to the reader, now and then any byte.
    const char interesting[] = {'\r', '\r', '\r', '\n', '\n', '\x1a', '\0', 'a', 'a', 'a', ' '};
    std::uniform_int_distribution<int> pickInteresting(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> smallBlock(1, 9);

    for (int round = 0; round < 4000; ++round) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, percent(random) < 10 ? 300 : 40)(random);
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes += percent(random) < 5 ? static_cast<char>(anyByte(random))
                                         : interesting[pickInteresting(random)];
        }
        const std::size_t blockSize = percent(random) < 10 ? GroupListReader::DefaultBlockSize : smallBlock(random);
        const bool chunky = percent(random) < 30;

        Lines got;
        if (chunky) {
            ChunkyByteSource source(bytes, static_cast<std::uint32_t>(round));
            GroupListReader reader(source, blockSize);
            got = ReadAllLines(reader);
        } else {
            got = ReadFromMemory(bytes, blockSize);
        }
        const Lines expected = GroupListModelLines(bytes);
        if (got != expected) {
            ADD_FAILURE() << "round " << round << ", block " << blockSize
                          << (chunky ? ", chunky source" : "") << "\ninput: " << Hex(bytes)
                          << "\nexpected " << testing::PrintToString(expected) << "\ngot      "
                          << testing::PrintToString(got);
            return;  // one clear report is enough
        }
    }
}

TEST(GroupListReader, VeryLongLineComesWhole) {
    const std::size_t longLength = 10 * 1024 * 1024;
    std::string bytes(longLength, 'A');
    bytes[0] = 'S';
    bytes[longLength - 1] = 'E';
    bytes += "\r\nB";
    for (std::size_t blockSize : {std::size_t{4096}, GroupListReader::DefaultBlockSize}) {
        SCOPED_TRACE(blockSize);
        MemoryByteSource source(bytes);
        GroupListReader reader(source, blockSize);
        ASSERT_FALSE(reader.AtEnd());
        const std::string first(reader.ReadLine());
        ASSERT_EQ(first.size(), longLength);
        EXPECT_EQ(first.front(), 'S');
        EXPECT_EQ(first.back(), 'E');
        EXPECT_EQ(first.find_first_not_of('A', 1), longLength - 1);
        ASSERT_FALSE(reader.AtEnd());
        EXPECT_EQ(reader.ReadLine(), "B");
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(GroupListReader, FailingSourceEndsTheListWhereItFailed) {
    const std::string bytes = "PC1\r\nPC2\r\nPC3\r\n";
    struct Case {
        std::size_t good;
        Lines lines;
    };
    const Case cases[] = {
        {0, {}},
        {3, {"PC1"}},
        {4, {"PC1"}},           // failed between CR and LF
        {5, {"PC1"}},
        {7, {"PC1", "PC"}},     // a line cut short is still returned
        {10, {"PC1", "PC2"}},
    };
    for (std::size_t blockSize : {std::size_t{1}, std::size_t{3}, GroupListReader::DefaultBlockSize}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("good bytes " + std::to_string(c.good) + ", block " + std::to_string(blockSize));
            FailingByteSource source(bytes, c.good);
            GroupListReader reader(source, blockSize);
            EXPECT_EQ(ReadAllLinesAskingTwice(reader), c.lines);
            EXPECT_EQ(source.readsAfterFailure(), 0) << "the reader went on reading after a failure";
        }
    }
}

}  // namespace
