#include "app/core/bitmap_file_check.h"

namespace {

std::uint32_t Read16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t Read32(std::string_view bytes, std::size_t at) {
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

constexpr std::uint32_t CoreHeaderSize = 12;  // the old OS/2 form
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t Uncompressed = 0, Rle8 = 1, Rle4 = 2, BitFields = 3;

bool KnownDepth(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bool BitmapFileLooksWhole(std::string_view head, std::uint64_t fileSize) {
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return false;
    const std::uint64_t pixelsAt = Read32(head, 10);
    const std::uint32_t headerSize = Read32(head, 14);
    if (headerSize != CoreHeaderSize && headerSize < InfoHeaderSize) return false;
    const std::uint64_t headersEnd = 14ull + headerSize;
    if (fileSize < headersEnd || pixelsAt < headersEnd || pixelsAt > fileSize) return false;

    std::uint64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = Uncompressed, imageSize = 0;
    if (headerSize == CoreHeaderSize) {
        if (head.size() < 26) return false;
        width = Read16(head, 18);
        height = Read16(head, 20);
        bits = Read16(head, 24);
    } else {
        if (head.size() < 14 + InfoHeaderSize) return false;
        const auto signedWidth = static_cast<std::int32_t>(Read32(head, 18));
        const auto signedHeight = static_cast<std::int32_t>(Read32(head, 22));
        if (signedWidth <= 0 || signedHeight == 0) return false;
        width = static_cast<std::uint64_t>(signedWidth);
        // A negative height is a picture stored top row first.
        height = signedHeight < 0 ? 0ull - static_cast<std::int64_t>(signedHeight)
                                  : static_cast<std::uint64_t>(signedHeight);
        bits = Read16(head, 28);
        compression = Read32(head, 30);
        imageSize = Read32(head, 34);
    }
    if (width == 0 || height == 0 || !KnownDepth(bits)) return false;

    if (compression == Uncompressed || compression == BitFields) {
        const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
        return height <= (fileSize - pixelsAt) / rowBytes;  // divided, so it cannot overflow
    }
    if (compression == Rle8 || compression == Rle4) {
        return imageSize > 0 && fileSize - pixelsAt >= imageSize;
    }
    return false;  // JPEG or PNG inside a bitmap file: not for this window
}
