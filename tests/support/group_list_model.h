// The list format as plainly as it can be said, one byte at a time and with
// no blocks: the model the reader is checked against, by the unit tests and
// by the fuzzer.
#pragma once

#include <algorithm>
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
