// The list format as plainly as it can be said, one byte at a time and with
// no blocks: the model the reader is checked against, by the unit tests and
// by the fuzzer. Whether a line is UTF-8, and what it is in Windows-1251, the
// C library's iconv says, not the reader's own tables.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The line in Windows-1251 if it is well-formed UTF-8 with a byte above 127,
// a character with no Windows-1251 form as '?'; otherwise the line as it is.
inline std::string GroupListModelDecoded(const std::string& line) {
    if (std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
        return line;
    }
    static const iconv_t toCharacters = iconv_open("UTF-32LE", "UTF-8");
    static const iconv_t to1251 = iconv_open("CP1251", "UTF-32LE");
    std::vector<char32_t> characters(line.size());
    char* in = const_cast<char*>(line.data());
    std::size_t inLeft = line.size();
    char* out = reinterpret_cast<char*>(characters.data());
    std::size_t outLeft = characters.size() * sizeof(char32_t);
    iconv(toCharacters, nullptr, nullptr, nullptr, nullptr);
    if (iconv(toCharacters, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return line;
    characters.resize(characters.size() - outLeft / sizeof(char32_t));
    std::string decoded;
    for (char32_t character : characters) {
        char* one = reinterpret_cast<char*>(&character);
        std::size_t oneLeft = sizeof character;
        char byte = 0;
        char* written = &byte;
        std::size_t room = 1;
        iconv(to1251, nullptr, nullptr, nullptr, nullptr);
        decoded += iconv(to1251, &one, &oneLeft, &written, &room) == static_cast<std::size_t>(-1) ? '?' : byte;
    }
    return decoded;
}

// The lines with their bytes as saved: after a UTF-8 byte-order mark at the
// start, if there is one.
inline std::vector<std::string> GroupListModelSavedLines(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::vector<std::string> lines;
    std::size_t i = 0;
    const auto end = std::min(bytes.find('\x1a'), bytes.size());  // the first Ctrl-Z ends the list
    while (i < end) {
        std::string line;
        while (i < end && bytes[i] != '\r') line += bytes[i++];
        if (i < end) {  // a CR, and an LF right after it, end the line
            ++i;
            if (i < end && bytes[i] == '\n') ++i;
        }
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> GroupListModelLines(std::string_view bytes) {
    std::vector<std::string> lines = GroupListModelSavedLines(bytes);
    for (std::string& line : lines) line = GroupListModelDecoded(line);
    return lines;
}

struct ModelLine {
    std::string text;
    bool tooLong = false;
    bool operator==(const ModelLine&) const = default;
};

// The same lines under a limit on the bytes as saved: a longer line without
// its outer spaces, and one still longer than the limit without them is
// empty and too long.
inline std::vector<ModelLine> GroupListModelLines(std::string_view bytes, std::size_t limit) {
    std::vector<ModelLine> lines;
    for (std::string& line : GroupListModelSavedLines(bytes)) {
        if (line.size() > limit) {
            const auto first = line.find_first_not_of(' ');
            line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(' ') - first + 1);
        }
        if (line.size() > limit) {
            lines.push_back({"", true});
        } else {
            lines.push_back({GroupListModelDecoded(line), false});
        }
    }
    return lines;
}
