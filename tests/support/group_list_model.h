// The list format as plainly as it can be said, one byte at a time and with
// no blocks: the model the reader is checked against, by the unit tests and
// by the fuzzer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> GroupListModelLines(std::string_view bytes) {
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

struct ModelLine {
    std::string text;
    bool tooLong = false;
    bool operator==(const ModelLine&) const = default;
};

// The same lines under a limit: a longer line without its outer spaces, and
// one still longer than the limit without them is empty and too long.
inline std::vector<ModelLine> GroupListModelLines(std::string_view bytes, std::size_t limit) {
    std::vector<ModelLine> lines;
    for (std::string& line : GroupListModelLines(bytes)) {
        if (line.size() > limit) {
            const auto first = line.find_first_not_of(' ');
            line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(' ') - first + 1);
        }
        if (line.size() > limit) {
            lines.push_back({"", true});
        } else {
            lines.push_back({line, false});
        }
    }
    return lines;
}
