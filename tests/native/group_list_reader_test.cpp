// The group list reader: CR or CR LF ends a line, a lone LF is an ordinary
// byte, the first Ctrl-Z or the end of the data ends the list; the list is
// read as the editor saved it, in Windows-1251 or in UTF-8 with or without a
// byte-order mark. The reader works in blocks, so every case is run with
// blocks small enough that line breaks, Ctrl-Z, the mark and the bytes of one
// UTF-8 character land on block edges. This file's plain literals are
// Windows-1251 bytes, as the program's own; u8 literals are UTF-8.
#include "dispatch/core/group_list_reader.h"
#include "tests/support/group_list_model.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Every allocation of this test program is metered, so a test can tell how
// much the reader held at its peak.
namespace {
// Counts the bytes requested by blocks still alive, without their headers. Both counters are
// constant-initialized, so allocations made by the constructors of other globals are already
// counted correctly.
std::atomic<std::size_t> allocatedNow{0};
std::atomic<std::size_t> allocatedPeak{0};
// As wide as the strictest fundamental alignment, so the address handed out after the header is
// aligned as well as the one malloc returned.
constexpr std::size_t MeterHeader = alignof(std::max_align_t);
}  // namespace

// Stores the requested size in front of the block, because operator delete may be called without a
// size and has to know how much to subtract.
void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + MeterHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = allocatedNow += size;
    std::size_t peak = allocatedPeak.load();
    // A failed exchange reloads peak with the current value, so the loop ends once this thread has
    // stored its figure or another has stored one at least as high.
    while (now > peak && !allocatedPeak.compare_exchange_weak(peak, now)) {
    }
    return block + MeterHeader;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
    // Deleting null is allowed and has no header to step back to.
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - MeterHeader;
    allocatedNow -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
// The size passed in is ignored, since the header already holds the figure that was added.
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }

// Google Test finds this through the type's own namespace when a comparison fails, which is why it
// stands outside the unnamed one.
void PrintTo(const ModelLine& line, std::ostream* out) {
    *out << (line.tooLong ? "too long" : testing::PrintToString(line.text));
}

namespace {

using Lines = std::vector<std::string>;

// A block of 1 splits every pair and every multi-byte character; 2 and 3 cut the mark and longer
// characters at different places; the largest holds a whole table row at once. Values must be
// distinct, as the test names are made from them.
constexpr std::size_t BlockSizes[] = {1, 2, 3, 4, 7, 16, 4096, 64 * 1024};

// The loop the program runs over the list.
Lines ReadAllLines(GroupListReader& reader) {
    // Each line is copied into a string of its own at once, so the result does not depend on how
    // long the view returned by ReadLine() stays valid.
    Lines lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
    return lines;
}

// Same loop, but asking AtEnd() a few times before each line: asking must
// consume nothing.
Lines ReadAllLinesAskingTwice(GroupListReader& reader) {
    Lines lines;
    while (!reader.AtEnd()) {
        // The loop condition has just seen false, so true here means that the first question
        // consumed something. Leaving the loop avoids a read past the end.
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
    // Declared before the reader, so it is destroyed after the reader that draws on it.
    MemoryByteSource source(bytes);
    GroupListReader reader(source, blockSize);
    return ReadAllLines(reader);
}

std::string Hex(std::string_view bytes) {
    std::string out;
    // Two digits, a space and the closing NUL fill the four bytes exactly.
    char cell[4];
    // Taken as unsigned char, because a negative char would be widened with its sign and 0xC4
    // would print as FFFFFFC4.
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
    // The source keeps a view, so the bytes must outlive it. The seed fixes the sequence of piece
    // sizes, which lets a failing case be repeated.
    ChunkyByteSource(std::string_view bytes, std::uint32_t seed) : rest_(bytes), random_(seed) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        maxCapacitySeen_ = std::max(maxCapacitySeen_, capacity);
        std::size_t count = std::uniform_int_distribution<std::size_t>(1, 5)(random_);
        // With room in the buffer the count is at least 1 while bytes remain, and it becomes 0
        // when they run out, which is how a source reports its end.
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
    // good must not exceed the length of bytes, since Read copies up to that position without
    // another check.
    FailingByteSource(std::string_view bytes, std::size_t good) : bytes_(bytes), good_(good) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        // The failure happens once, exactly at good; with good = 0 it is the very first call.
        // After that failed_ raises the limit to the whole data, so a reader that asks again is
        // given bytes it should not have wanted.
        if (position_ == good_ && !failed_) {
            failed_ = true;
            return 0;
        }
        const std::size_t limit = failed_ ? bytes_.size() : good_;
        const std::size_t count = std::min(capacity, limit - position_);
        std::copy_n(bytes_.data() + position_, count, buffer);
        position_ += count;
        // Counts every call after the failure, including one that gets nothing, so a single extra
        // attempt is noticed.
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

// lines holds the expected bytes in Windows-1251, whatever encoding the input had. An empty vector
// means no line at all, while {""} means one empty line.
struct ListCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

// The length is given explicitly because building a string from a literal alone would stop at its
// first NUL.
std::string Bytes(const char* data, std::size_t size) { return std::string(data, size); }

// A text as an editor saves it in UTF-8 (NUL bytes included).
template <std::size_t N>
std::string Utf8(const char8_t (&text)[N]) {
    // N counts the literal's closing NUL, hence the minus one. Copying by iterators turns each
    // char8_t into a char and keeps NULs within the text.
    return std::string(text, text + N - 1);
}
const std::string Mark = "\xEF\xBB\xBF";

std::string Utf8From1251(std::string_view text) {
    static const iconv_t converter = iconv_open("UTF-8", "CP1251");
    // A Windows-1251 character takes at most three bytes in UTF-8, as № and € do, so the output
    // cannot run out of room.
    std::string out(text.size() * 3, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* written = out.data();
    std::size_t room = out.size();
    // The converter is opened once and shared by all calls; this puts it back in its initial state
    // before the next text.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &written, &room) == static_cast<std::size_t>(-1)) ADD_FAILURE() << "no UTF-8 form";
    // room is what iconv left unused. For "Склад" 15 bytes are set aside, 10 are written and 5
    // remain, so the string shrinks to 10.
    out.resize(out.size() - room);
    return out;
}

// The Cyrillic alphabet and names of PCs, departments and people, typed in
// Windows-1251: not one of them is well-formed UTF-8, so each comes back byte
// for byte. To be UTF-8, every letter from В on would have to be followed by
// one to three bytes from 0x80 to 0xBF (Ё, ё, №, quotation marks and the
// like), and А, Б and х to я could not stand in the line at all.
const char* const Cyrillic1251[] = {
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
    "абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
    "Бухгалтерия", "БУХГАЛТЕРИЯ-2", "Склад", "Касса №1", "Отдел кадров", "Приёмная", "ПРИЁМНАЯ",
    "Директор", "Секретарь", "Снабжение", "Юрист", "Серверная", "ЦЕХ-3", "ПЭО", "Ёлкин", "ЁЛКИН",
    "Иванов-ПК", "ПК-Петрова", "Фёдоров", "СЕМЁНОВ", "Соловьёв", "Артём", "Пётр", "Щукин", "Эйхман",
    "Зал переговоров «Юг»",
};

// The encoding is decided line by line: a line that is wholly well-formed UTF-8 is converted, and
// one stray byte leaves the entire line as it came. In the row of rare lines, ВЁ is the bytes C2
// A8, which is U+00A8 and has no 1251 form, so it becomes "?"; Рё is D0 B8, which is и. A
// character without a 1251 form gives one "?" however many bytes it had.
const std::vector<ListCase>& ListCases() {
    // A hex escape takes in every hex digit that follows it, so "\x1a" and "C" are separate
    // literals; written together they would be read as one escape, \x1aC. Keep such splits when
    // adding rows.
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
        {"byte-order mark skipped", Mark + "PC1\r\nPC2", {"PC1", "PC2"}},
        {"byte-order mark alone is an empty list", Mark, {}},
        {"byte-order mark, then Ctrl-Z", Mark + "\x1aPC1", {}},
        {"byte-order mark, then an empty line", Mark + "\r\nPC1", {"", "PC1"}},
        {"a mark cut short belongs to the first line", "\xEF\xBBPC1\r\n", {"\xEF\xBBPC1"}},
        {"a mark cut short at the end", "\xEF\xBB", {"\xEF\xBB"}},
        {"a mark after the start is a character without a 1251 form", "PC1\r\n" + Mark + "PC2",
         {"PC1", "?PC2"}},
        {"UTF-8 Cyrillic without a mark", Utf8(u8"Бухгалтерия\r\nСклад №2 «Ёлка»\r\n"),
         {"Бухгалтерия", "Склад №2 «Ёлка»"}},
        {"UTF-8 Cyrillic with a mark", Mark + Utf8(u8"Приёмная\r\nPC1\r\nотдел кадров"),
         {"Приёмная", "PC1", "отдел кадров"}},
        {"every 1251 symbol in UTF-8", Utf8(u8"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"),
         {"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—™љ›њќћџ\xA0ЎўЈ¤Ґ¦§Ё©Є«¬\xAD®Ї°±Ііґµ¶·ё№є»јЅѕї"}},
        {"characters without a 1251 form become ?", Utf8(u8"Café\r\nПК-日本\r\n😀-PC"), {"Caf?", "ПК-??", "?-PC"}},
        {"UTF-8 and 1251 lines in one list", "Склад\r\n" + Utf8(u8"Склад") + "\r\nСклад", {"Склад", "Склад", "Склад"}},
        {"a stray byte keeps a UTF-8 line as it is", Utf8(u8"Склад") + "\xC4" + "\r\n", {Utf8(u8"Склад") + "\xC4"}},
        {"a character cut by the line break", "\xD0\r\n\x94" "PC", {"\xD0", "\x94PC"}},
        {"overlong forms are no UTF-8", "\xC0\x80\r\n\xE0\x80\x80\r\n\xC1\xBF", {"\xC0\x80", "\xE0\x80\x80", "\xC1\xBF"}},
        {"surrogates and past U+10FFFF are no UTF-8", "\xED\xA0\x80\r\n\xF4\x90\x80\x80\r\n\xF5\x80\x80\x80",
         {"\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80"}},
        {"NUL and LF stay in a UTF-8 line", Utf8(u8"Д\0Д\nД"), {Bytes("Д\0Д\nД", 5)}},
        {"the rare 1251 line that is UTF-8 too", "ВЁ\r\nPC-Рё", {"?", "PC-и"}},
        {"NUL bytes are ordinary", Bytes("P\0C1\r\n\0\r\n", 9), {Bytes("P\0C1", 4), Bytes("\0", 1)}},
        {"spaces and tabs kept", "  PC1 \t\r\n\tPC2  \r\n ", {"  PC1 \t", "\tPC2  ", " "}},
        {"Cyrillic bytes kept", "Бухгалтерия\r\nСклад", {"Бухгалтерия", "Склад"}},
        {"1251 punctuation kept", "№5 «Склад» — ёлка\r\n", {"№5 «Склад» — ёлка"}},
        {"high bytes kept", "\x80\xFF\xC4\r\n", {"\x80\xFF\xC4"}},
    };
    return cases;
}

// ---------------------------------------------------------------------------

class GroupListReaderBlocks : public testing::TestWithParam<std::size_t> {};

TEST_P(GroupListReaderBlocks, TableGivesTheSameLinesForEveryBlockSize) {
    for (const auto& c : ListCases()) {
        // The bytes are shown in hex because many rows differ only in control characters or in
        // encoding.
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
        // A new seed for each row gives it its own pattern of short reads, the same on every run.
        ChunkyByteSource source(c.bytes, seed++);
        GroupListReader reader(source, GetParam());
        EXPECT_EQ(ReadAllLines(reader), c.lines);
        // The source records the largest capacity it was offered, which shows that short reads do
        // not make the reader ask for more than its block size.
        EXPECT_LE(source.maxCapacitySeen(), GetParam()) << "asked for more than a block";
    }
}

INSTANTIATE_TEST_SUITE_P(, GroupListReaderBlocks, testing::ValuesIn(BlockSizes),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // Names each instance after its block size, for example Block4096, in
                             // place of a bare index. Test names may hold only letters, digits and
                             // underscores, and must not repeat.
                             return "Block" + std::to_string(info.param);
                         });

TEST(GroupListReader, TableHoldsForTheReferenceModel) {
    // Keeps the model honest: it is what the random check below trusts.
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GroupListModelLines(c.bytes), c.lines);
    }
}

TEST_P(GroupListReaderBlocks, Cyrillic1251NamesComeByteForByte) {
    // The list is built twice from the same names, first in plain 1251 and then as UTF-8 behind a
    // mark, and both must give the same lines.
    std::string list;
    Lines names;
    for (const char* name : Cyrillic1251) {
        list += name;
        list += "\r\n";
        names.emplace_back(name);
    }
    EXPECT_EQ(ReadFromMemory(list, GetParam()), names);
    // And each of them, saved as UTF-8, comes back the same.
    std::string saved = Mark;
    for (const char* name : Cyrillic1251) {
        saved += Utf8From1251(name);
        saved += "\r\n";
    }
    EXPECT_EQ(ReadFromMemory(saved, GetParam()), names);
}

TEST(GroupListReader, MatchesReferenceModelOnRandomLists) {
    // A fixed seed makes every run try the same lists, so a reported round can be reached again.
    std::mt19937 random(20240517u);
    // Mostly the bytes that matter to the reader, now and then any byte.
    const char interesting[] = {'\r', '\r', '\r', '\n', '\n', '\x1a', '\0', 'a', 'a', 'a', ' '};
    // Both ends of the distribution are included, hence the minus one. Repeated entries act as
    // weights: CR is three of the eleven, Ctrl-Z one.
    std::uniform_int_distribution<int> pickInteresting(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> smallBlock(1, 9);

    for (int round = 0; round < 4000; ++round) {
        // About one list in ten may reach 300 bytes; the others stop at 40, which keeps the hex
        // report readable.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, percent(random) < 10 ? 300 : 40)(random);
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes += percent(random) < 5 ? static_cast<char>(anyByte(random))
                                         : interesting[pickInteresting(random)];
        }
        // Blocks of 1 to 9 bytes put many edges inside even a short list, while about a tenth of
        // the rounds use the default size, which the program would get.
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
    // The two end letters differ from the filling, so a line that lost or shifted its edge would
    // not pass for a whole one.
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
        // The first byte after the start that is not 'A' must be the closing 'E'. With the length
        // checked above, this fixes every byte of the ten megabytes without comparing or printing
        // them.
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
    // Each row cuts the 15 bytes at good: 4 leaves "PC1" and a CR, which is still one line, and 7
    // leaves "PC1", CR LF and "PC". After 5 or 10 bytes the break is complete and no empty line
    // follows it.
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
            // This loop also asks AtEnd() once more after the list is over, the moment at which a
            // reader that forgot the failure would go back to the source.
            EXPECT_EQ(ReadAllLinesAskingTwice(reader), c.lines);
            EXPECT_EQ(source.readsAfterFailure(), 0) << "the reader went on reading after a failure";
        }
    }
}

// A line over the limit comes without its outer spaces, which no command
// carries; one still over the limit without them is skipped to its end and
// marked, and the lines after it come as usual.
struct LimitCase {
    const char* what;
    std::string bytes;
    std::vector<ModelLine> lines;
};

// Small enough for the rows to be counted by eye: "12345" just fits and "123456" is one byte over.
constexpr std::size_t SmallLimit = 5;

const std::vector<LimitCase>& LimitCases() {
    // Spaces are dropped only from a line over the limit: "  PC2" has exactly 5 bytes and keeps
    // them, "   PC1   " has 9 and comes as "PC1". Ten spaces shrink to an empty line that is not
    // marked. The limit counts bytes before conversion, so three Cyrillic letters in UTF-8 are 6
    // bytes and too long, although they would be 3 in 1251.
    static const std::vector<LimitCase> cases = {
        {"within the limit, as it is", "PC1\r\n  PC2\r\n", {{"PC1"}, {"  PC2"}}},
        {"exactly the limit", "12345\r\n", {{"12345"}}},
        {"one byte over", "123456\r\nPC2\r\n", {{"", true}, {"PC2"}}},
        {"over only by its outer spaces", "   PC1   \r\n", {{"PC1"}}},
        {"the limit between outer spaces", "    12345    \r\nPC2", {{"12345"}, {"PC2"}}},
        {"over even without outer spaces", "  123456  \r\nPC2", {{"", true}, {"PC2"}}},
        {"inner spaces count", "1    2\r\n", {{"", true}}},
        {"inner spaces within the limit", "   1   2   \r\n", {{"1   2"}}},
        {"spaces only", "          \r\nPC2\r\n", {{""}, {"PC2"}}},
        {"tabs are not spaces", "\t1234\t\r\n", {{"", true}}},
        {"lone LFs are part of the line", "12\n34\n\r\n", {{"", true}}},
        {"the last line, too long, with no break", "PC1\r\n1234567890", {{"PC1"}, {"", true}}},
        {"a Ctrl-Z ends a line too long", "1234567890\x1aPC2\r\n", {{"", true}}},
        {"CR LF after a line too long is one break", "1234567890\r\n\r\nPC2", {{"", true}, {""}, {"PC2"}}},
        {"NUL bytes count as any byte", Bytes("\0\0\0\0\0\0\r\nPC2", 11), {{"", true}, {"PC2"}}},
        {"a UTF-8 line within the limit as saved", Utf8(u8"ДД\r\n  ДД  \r\n"), {{"ДД"}, {"ДД"}}},
        {"a UTF-8 line counts its bytes as saved", Utf8(u8"ДДД\r\nPC2"), {{"", true}, {"PC2"}}},
        {"the mark is not counted", Mark + "12345\r\n", {{"12345"}}},
    };
    return cases;
}

TEST_P(GroupListReaderBlocks, LineLimitTable) {
    for (const auto& c : LimitCases()) {
        SCOPED_TRACE(std::string(c.what) + " [" + Hex(c.bytes) + "]");
        // The model is held to the same table, since the random tests under a limit take its
        // answer as the right one.
        EXPECT_EQ(GroupListModelLines(c.bytes, SmallLimit), c.lines) << "the model disagrees with the table";
        MemoryByteSource source(c.bytes);
        GroupListReader reader(source, GetParam(), SmallLimit);
        std::vector<ModelLine> got;
        while (!reader.AtEnd()) {
            const std::string_view line = reader.ReadLine();
            // LineTooLong() speaks of the line just read, so it has to be asked before the next
            // ReadLine(). It is also what tells a skipped line from an empty one, as both come
            // with empty text.
            got.push_back({std::string(line), reader.LineTooLong()});
        }
        EXPECT_EQ(got, c.lines);
    }
}

TEST(GroupListReader, MatchesReferenceModelUnderLimitsOnRandomLists) {
    std::mt19937 random(20240611u);
    // Four of the eleven entries are spaces, so lines that exceed the limit only by their outer
    // spaces turn up often.
    const char interesting[] = {'\r', '\r', '\n', '\x1a', ' ', ' ', ' ', ' ', 'a', 'a', 'a'};
    std::uniform_int_distribution<int> pick(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 60)(random);
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) bytes += interesting[pick(random)];
        // Zero is included: under it any line with something other than spaces is too long.
        const std::size_t limit = std::uniform_int_distribution<std::size_t>(0, 12)(random);
        const std::size_t blockSize = std::uniform_int_distribution<std::size_t>(1, 9)(random);
        std::vector<ModelLine> got;
        const bool chunky = percent(random) < 30;
        MemoryByteSource memory(bytes);
        ChunkyByteSource chunks(bytes, static_cast<std::uint32_t>(round));
        // Both sources are built and one is used. The cast gives the two branches the common type
        // ByteSource; the two classes have no conversion to each other.
        GroupListReader reader(chunky ? static_cast<ByteSource&>(chunks) : memory, blockSize, limit);
        while (!reader.AtEnd()) {
            const std::string_view line = reader.ReadLine();
            got.push_back({std::string(line), reader.LineTooLong()});
        }
        if (got != GroupListModelLines(bytes, limit)) {
            ADD_FAILURE() << "round " << round << ", limit " << limit << ", block " << blockSize
                          << (chunky ? ", chunky source" : "") << "\ninput: " << Hex(bytes);
            return;
        }
    }
}

// Lists of pieces of UTF-8 and Windows-1251 names and of the bytes that
// matter to the reader, with and without a mark and a limit.
TEST(GroupListReader, MatchesReferenceModelOnRandomMixedEncodings) {
    // Whole characters, with and without a 1251 form, are mixed with fragments such as the first
    // two bytes of № or of an emoji. Neighbouring pieces can join into a new character: D0
    // followed by BF is п in UTF-8, so the encoding of a line depends on everything in it.
    const std::string pieces[] = {
        Utf8(u8"Д"), Utf8(u8"ё"), Utf8(u8"№"), Utf8(u8"€"), Utf8(u8"é"), Utf8(u8"😀"), Utf8(u8"日"),
        "Д", "ё", "№", "\xD0", "\x80", "\xBF", "\xE2\x84", "\xF0\x9F", Mark, "\xEF", "\xBB",
        "\r", "\r\n", "\n", "\x1a", "a", "PC", " ", "  ",
    };
    std::mt19937 random(20250301u);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 4000; ++round) {
        // The mark is also one of the pieces, so it can turn up in the middle of a list, where it
        // is an ordinary character.
        std::string bytes = percent(random) < 30 ? Mark : "";
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 30)(random);
        for (std::size_t i = 0; i < count; ++i) {
            // Most Ctrl-Z are left out, so that most lists go on past them.
            const std::string& piece = pieces[pick(random)];
            // Without this, one piece in 26 would end the list; with four of five left out it is
            // about one in 130.
            if (piece == "\x1a" && percent(random) < 80) continue;
            bytes += piece;
        }
        const bool limited = percent(random) < 40;
        const std::size_t limit = limited ? std::uniform_int_distribution<std::size_t>(0, 16)(random)
                                          : GroupListReader::NoLineLimit;
        const std::size_t blockSize = percent(random) < 10 ? GroupListReader::DefaultBlockSize
                                                           : std::uniform_int_distribution<std::size_t>(1, 9)(random);
        const bool chunky = percent(random) < 30;
        MemoryByteSource memory(bytes);
        ChunkyByteSource chunks(bytes, static_cast<std::uint32_t>(round));
        GroupListReader reader(chunky ? static_cast<ByteSource&>(chunks) : memory, blockSize, limit);
        std::vector<ModelLine> got;
        while (!reader.AtEnd()) {
            const std::string_view line = reader.ReadLine();
            got.push_back({std::string(line), reader.LineTooLong()});
        }
        std::vector<ModelLine> expected;
        if (limited) {
            expected = GroupListModelLines(bytes, limit);
        } else {
            // Without a limit the model returns bare strings, so they are wrapped with the mark
            // off. The comparison then also requires that the reader calls no line too long when
            // it has no limit.
            for (std::string& line : GroupListModelLines(bytes)) expected.push_back({std::move(line), false});
        }
        if (got != expected) {
            ADD_FAILURE() << "round " << round << ", limit " << (limited ? std::to_string(limit) : "none")
                          << ", block " << blockSize << (chunky ? ", chunky source" : "")
                          << "\ninput: " << Hex(bytes) << "\nexpected " << testing::PrintToString(expected)
                          << "\ngot      " << testing::PrintToString(got);
            return;
        }
    }
}

// Gives `count` bytes of one value without holding them, then a tail.
class RepeatedByteSource final : public ByteSource {
public:
    RepeatedByteSource(char value, std::uint64_t count, std::string_view tail)
        : value_(value), left_(count), tail_(tail) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        if (left_ > 0) {
            // The minimum is taken in 64 bits because the run may be longer than size_t can hold
            // on a 32-bit target. The result is no larger than capacity, so the cast loses
            // nothing.
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
            std::fill_n(buffer, count, value_);
            left_ -= count;
            // The run and the tail are not mixed in one call, so the tail starts a new read, and
            // the last read, with the tail used up, returns 0.
            return count;
        }
        const std::size_t count = std::min(capacity, tail_.size());
        std::copy_n(tail_.data(), count, buffer);
        tail_.remove_prefix(count);
        return count;
    }

private:
    char value_;
    std::uint64_t left_;
    std::string_view tail_;
};

// What a list of a gigabyte of zero bytes costs: the block and at most one
// line of the limit, however long the line.
TEST(GroupListReader, HugeLinesAreSkippedInTheSpaceOfOneLineOfTheLimit) {
    constexpr std::size_t Limit = 32751;
    struct Case {
        const char* what;
        char value;
        std::uint64_t count;
        std::string_view tail;
        std::vector<ModelLine> lines;
    };
    // In the last row the spaces lead the line, so they must be dropped as they pass; only "PC1"
    // may be kept, and its trailing spaces go too.
    const Case cases[] = {
        {"a gigabyte of zero bytes", '\0', 1ull << 30, "", {{"", true}}},
        {"a gigabyte of letters, then a name", 'A', 1ull << 30, "\r\nPC2\r\n", {{"", true}, {"PC2"}}},
        {"a gigabyte of spaces, then a name", ' ', 1ull << 30, "PC1   \r\nPC2", {{"PC1"}, {"PC2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RepeatedByteSource source(c.value, c.count, c.tail);
        const std::size_t before = allocatedNow;
        // Resetting the peak to the present level leaves out what earlier tests used, along with
        // the case table and the source already built here.
        allocatedPeak = before;
        std::vector<ModelLine> got;
        {
            GroupListReader reader(source, GroupListReader::DefaultBlockSize, Limit);
            while (!reader.AtEnd()) {
                const std::string_view line = reader.ReadLine();
                got.push_back({std::string(line), reader.LineTooLong()});
            }
        }
        EXPECT_EQ(got, c.lines);
        // The allowance over one block is 2 * 32751 + 4096 = 69,598 bytes, against an input of
        // 2^30. It also has to cover the lines gathered in got, which the meter counts along with
        // the reader's own memory.
        EXPECT_LE(allocatedPeak - before, GroupListReader::DefaultBlockSize + 2 * Limit + 4096)
            << "the reader held more than a block and a line of the limit";
    }
}

}  // namespace

