/*
 * Writes and reads a small text file holding one key in Base64 below lines of comment. KeyFileText
 * produces the form, and ReadKeyFile takes it back by asking NextContentLine for line after line.
 * Reading yields the whole key or nothing.
 */
#include "ipmsg/key_file.h"

#include "ipmsg/base64.h"

namespace ipmsg {

std::string KeyFileComment(std::string_view comment) {
    std::string text;
    while (!comment.empty()) {
        const std::size_t end = comment.find('\n');
        std::string_view line = comment.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        text += "; ";
        text += line;
        text += "\r\n";
        // A line feed at the end starts no further line: "a\nb" and "a\nb\n" both give two comment
        // lines.
        comment.remove_prefix(end == std::string_view::npos ? comment.size() : end + 1);
    }
    return text;
}

std::string KeyFileText(std::string_view comment, std::string_view key) {
    return KeyFileComment(comment) + Base64(key) + "\r\n";
}

std::optional<std::string_view> NextContentLine(std::string_view& contents) {
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        // Moving on before the line is judged makes each pass shorten `contents`, so skipped lines
        // cannot hold up the loop. The line returned still points into the caller's buffer.
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.front() != ';') return line;
    }
    return std::nullopt;
}

std::optional<std::string> ReadKeyFile(std::string_view contents) {
    if (contents.size() > MaxKeyFileBytes) return std::nullopt;
    // Left in place, the mark would hide the ';' of a first comment line, which would then be
    // taken for the key.
    if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
    std::optional<std::string> key;
    while (const std::optional<std::string_view> line = NextContentLine(contents)) {
        if (key) return std::nullopt;
        key = FromBase64(*line);
        if (!key) return std::nullopt;
    }
    return key;
}

}  // namespace ipmsg
