// One value a line in the result files of the test tools: a tab, CR, LF or
// backslash inside the value is written as \t, \r, \n or \\.
#pragma once

#include <string>
#include <string_view>

inline std::string EscapedLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}
