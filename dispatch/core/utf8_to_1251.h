// A line of the group list saved as UTF-8, turned into the Windows-1251 bytes
// the program works in. Platform-free and header-only, with no text literal,
// so it builds alike under every execution character set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace utf8_to_1251 {

// The characters of the Windows-1251 bytes 0x80..0xBF; 0x98 has none.
// 0xC0..0xFF are U+0410..U+044F in order.
inline constexpr std::array<char16_t, 64> UpperSymbols = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// What a character without a Windows-1251 form becomes, as in the text the
// program reads from its own fields.
inline constexpr char Unmapped = '?';

// The bytes of the characters below U+0460, where all but the few symbols of
// Windows-1251 lie (0 for none); the symbols above it are searched.
inline constexpr std::size_t TableEnd = 0x0460;
inline constexpr std::array<unsigned char, TableEnd> LowCharacterBytes = [] {
    std::array<unsigned char, TableEnd> bytes{};
    for (std::size_t i = 1; i < 0x80; ++i) bytes[i] = static_cast<unsigned char>(i);
    for (std::size_t i = 0; i < UpperSymbols.size(); ++i) {
        if (UpperSymbols[i] != 0 && UpperSymbols[i] < TableEnd) bytes[UpperSymbols[i]] = static_cast<unsigned char>(0x80 + i);
    }
    for (std::size_t i = 0; i < 0x40; ++i) bytes[0x0410 + i] = static_cast<unsigned char>(0xC0 + i);
    return bytes;
}();

inline char ByteOf(char32_t character) {
    if (character == 0) return '\0';
    if (character < TableEnd) {
        const unsigned char byte = LowCharacterBytes[character];
        return byte != 0 ? static_cast<char>(byte) : Unmapped;
    }
    for (std::size_t i = 0; i < UpperSymbols.size(); ++i) {
        if (UpperSymbols[i] == character) return static_cast<char>(0x80 + i);
    }
    return Unmapped;
}

// Where the first byte above 127 is, or `size` if there is none. A list is
// mostly ASCII and this runs over all of it: past the first bytes (where the
// next one lies in a list of Cyrillic names) a chunk of words is looked at
// as one, in a loop of fixed length the compiler turns into vector code.
inline std::size_t FindByteAbove127(const char* data, std::size_t size) {
    constexpr std::uint64_t HighBits = 0x8080808080808080ull;
    constexpr std::size_t Near = 32;
    constexpr std::size_t Chunk = 256;
    std::size_t i = 0;
    for (; i < size && i < Near; ++i) {
        if (static_cast<unsigned char>(data[i]) > 127) return i;
    }
    for (; i + Chunk <= size; i += Chunk) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < Chunk; k += sizeof any) {
            std::uint64_t word;
            std::memcpy(&word, data + i + k, sizeof word);
            any |= word;
        }
        if (any & HighBits) break;
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) > 127) return i;
    }
    return size;
}

// The length of the well-formed UTF-8 sequence at `data` (Unicode's table of
// well-formed byte sequences: no overlong form, no surrogate, nothing past
// U+10FFFF), or 0 if there is none.
inline std::size_t SequenceLength(const unsigned char* data, std::size_t left) {
    const unsigned char lead = data[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || data[1] < low || data[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (data[i] < 0x80 || data[i] > 0xBF) return 0;
    }
    return length;
}

// If the bytes are well-formed UTF-8, rewrites them in place as Windows-1251
// (never longer: every character takes at least one byte in UTF-8), sets
// `size` to the new length and returns true; otherwise changes nothing.
inline bool ConvertInPlace(char* data, std::size_t& size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = SequenceLength(bytes + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < size;) {
        // Well-formed, so the lead byte alone gives the length.
        const unsigned char lead = bytes[i];
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) character = (character << 6) | (bytes[i + k] & 0x3F);
        data[written++] = ByteOf(character);
        i += length;
    }
    size = written;
    return true;
}

}  // namespace utf8_to_1251
