// Base64 (RFC 4648, with padding), how the signed form carries its binary
// parts: every byte of it is ASCII, which keeps a UTF-8 datagram valid UTF-8
// for the receivers that read it as such only when the whole of it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ipmsg {

std::string Base64(std::string_view bytes);
// The bytes of a padded Base64 text; none for any other character, a length
// that is not a multiple of four, or bits left over past the padding.
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace ipmsg
