/*
 * Checks BitmapFileLooksWhole, which is given a bitmap's leading bytes and the size of the whole
 * file and judges whether the pixels can all be there. Headers lays out a Header as bytes through
 * Put16 and Put32, and the tests pass the result with a size of their choosing, so no pixel data
 * is built. Exact sizes are paired with sizes that fall short, which pins down the row and offset
 * arithmetic.
 */
#include "app/core/bitmap_file_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Writes the low 16 bits, low byte first, and drops the rest. The string must already reach past
// at + 1, since operator[] does not extend it.
void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// The tests fill this by position, as in {64, 16, 8, 1, 500}, so the order of the members matters.
struct Header {
    std::int32_t width = 64, height = 16;
    std::uint32_t bits = 24, compression = 0, imageSize = 0, infoSize = 40;
};

std::string Headers(const Header& h) {
    // The buffer stays 54 bytes whatever infoSize says. The file size field at offset 2 is left
    // zero even in files expected to pass.
    std::string bytes(14 + 40, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 10, 14 + h.infoSize);
    Put32(bytes, 14, h.infoSize);
    Put32(bytes, 18, static_cast<std::uint32_t>(h.width));
    // The cast keeps the two's complement bits: -16 is stored as 0xFFFFFFF0.
    Put32(bytes, 22, static_cast<std::uint32_t>(h.height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, h.bits);
    Put32(bytes, 30, h.compression);
    Put32(bytes, 34, h.imageSize);
    return bytes;
}

}  // namespace

TEST(BitmapFileCheck, WholeFilesPassAndFilesCutShortDoNot) {
    // 64 x 16 at 24 bits: rows of 192 bytes, 3072 bytes of pixels after 54 of headers.
    const std::string head = Headers({});
    EXPECT_TRUE(BitmapFileLooksWhole(head, 54 + 3072));
    EXPECT_TRUE(BitmapFileLooksWhole(head, 54 + 3072 + 100)) << "trailing bytes do no harm";
    EXPECT_FALSE(BitmapFileLooksWhole(head, 54 + 3071));
    EXPECT_FALSE(BitmapFileLooksWhole(head, 54));
    EXPECT_FALSE(BitmapFileLooksWhole(head.substr(0, 30), 30)) << "cut inside the headers";
    EXPECT_FALSE(BitmapFileLooksWhole("", 0));
}

TEST(BitmapFileCheck, RowsArePaddedToFourBytes) {
    struct Case {
        std::int32_t width;
        std::uint32_t bits;
        std::uint64_t rowBytes;
    };
    // A row is width * bits rounded up to 32 bits: 10 pixels at 24 bits are 240 bits, so 256 bits
    // or 32 bytes.
    for (const Case& c : {Case{1, 1, 4}, Case{33, 1, 8}, Case{3, 8, 4}, Case{5, 8, 8}, Case{10, 24, 32},
                          Case{7, 4, 4}, Case{9, 4, 8}, Case{3, 16, 8}, Case{3, 32, 12}}) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels at " << c.bits << " bits");
        Header h;
        h.width = c.width;
        h.height = 3;
        h.bits = c.bits;
        EXPECT_TRUE(BitmapFileLooksWhole(Headers(h), 54 + c.rowBytes * 3));
        EXPECT_FALSE(BitmapFileLooksWhole(Headers(h), 54 + c.rowBytes * 3 - 1));
    }
}

TEST(BitmapFileCheck, HeadersThatCannotBeAPicture) {
    struct Case {
        const char* what;
        Header header;
    };
    const Case cases[] = {
        {"zero width", {0, 16}},
        {"negative width", {-4, 16}},
        {"zero height", {64, 0}},
        {"unknown depth", {64, 16, 7}},
        {"unknown compression", {64, 16, 24, 9}},
        {"run-length without a size", {64, 16, 8, 1, 0}},
        {"header too small", {64, 16, 24, 0, 0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A megabyte is far more than 64 x 16 pixels need, so a refusal must come from the header.
        EXPECT_FALSE(BitmapFileLooksWhole(Headers(c.header), 1 << 20));
    }
    std::string notBitmap = Headers({});
    notBitmap[0] = 'P';
    EXPECT_FALSE(BitmapFileLooksWhole(notBitmap, 1 << 20));
    std::string pixelsPastTheEnd = Headers({});
    // With the usual offset of 54 the picture would need 3126 bytes and fit in 4000.
    Put32(pixelsPastTheEnd, 10, 5000);
    EXPECT_FALSE(BitmapFileLooksWhole(pixelsPastTheEnd, 4000));
}

TEST(BitmapFileCheck, OtherLayoutsTheLoaderTakes) {
    Header topDown;
    topDown.height = -16;
    EXPECT_TRUE(BitmapFileLooksWhole(Headers(topDown), 54 + 3072));
    EXPECT_FALSE(BitmapFileLooksWhole(Headers(topDown), 54 + 3000));

    // The stated image size of 500 decides here, not the 64 * 16 = 1024 bytes of unpacked pixels.
    Header runLength{64, 16, 8, 1, 500};
    EXPECT_TRUE(BitmapFileLooksWhole(Headers(runLength), 54 + 500));
    EXPECT_FALSE(BitmapFileLooksWhole(Headers(runLength), 54 + 499));

    // The old 12-byte header: 16-bit width and height.
    std::string core(26, '\0');
    core[0] = 'B';
    core[1] = 'M';
    Put32(core, 10, 26);
    Put32(core, 14, 12);
    Put16(core, 18, 2);
    Put16(core, 20, 2);
    Put16(core, 22, 1);
    Put16(core, 24, 24);
    // Two pixels of 3 bytes are padded from 6 to 8, and two rows make 16.
    EXPECT_TRUE(BitmapFileLooksWhole(core, 26 + 16));
    EXPECT_FALSE(BitmapFileLooksWhole(core, 26 + 15));

    // Sizes that would overflow a product of width, depth and height.
    Header enormous{0x7FFFFFFF, 0x7FFFFFFF, 32};
    // The pixels need nearly 2^64 bytes. Counted in bits, about 2^67, the product would wrap in 64
    // bits to a value worth about 2^61 bytes and seem to fit.
    EXPECT_FALSE(BitmapFileLooksWhole(Headers(enormous), ~0ull >> 1));
}
