// A key in a file an administrator carries from PC to PC: lines of comment
// (';' first) for the person who opens it, then the key's bytes in Base64
// on one line. Netsend.exe /key writes its public key so, which Netrecv's
// /install /trust=<file> reads to pin it. The first /export-key wrote the
// pair so, in the clear; it now seals it (sealed_key_file.h), which tells
// the old form apart to refuse it.
// UTF-8, with or without a byte order mark, CR LF or LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ipmsg {

inline constexpr std::size_t MaxKeyFileBytes = 16384;

// `comment` lines (UTF-8, without ';'), each with its ';' and CR LF.
std::string KeyFileComment(std::string_view comment);
// Those lines and the key, CR LF line ends.
std::string KeyFileText(std::string_view comment, std::string_view key);
// The next line of `contents` that is neither blank nor a comment, trimmed
// of blanks; none once there is no such line. `contents` is moved past it.
std::optional<std::string_view> NextContentLine(std::string_view& contents);
// The key's bytes: the one line that is not a comment or blank, in Base64;
// none for a longer file, no such line, two of them or one not Base64.
std::optional<std::string> ReadKeyFile(std::string_view contents);

}  // namespace ipmsg
