// Reading a datagram that comes in, as a receiver of ours takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipmsg/code_page.h"

namespace ipmsg {

// The largest datagram a receiver takes (it reads into 65,536 bytes, so a
// longer one is seen to be longer and dropped).
inline constexpr std::size_t MaxAcceptedBytes = 32767;
inline constexpr std::size_t ReadBufferBytes = 65536;

// The five fields before the extra one, as they came; the extra one is the
// rest, which may hold ':' and NULs of its own.
struct Fields {
    std::string_view version, packet, user, host, command, extra;
};
std::optional<Fields> SplitFields(std::string_view datagram);

// A datagram a receiver answers: at most MaxAcceptedBytes, five fields, a
// version that C's atoi reads as 1 ("1", "1_iptux 0.8.3": IP Messenger for
// Windows' MsgMng::ResolveMsg tests atoi(version) == IPMSG_VERSION), a packet
// number token of at most 20 digits with an optional sign (it goes back as it
// came in the acknowledgement, so any that a client prints is kept), a
// command in decimal within 32 bits. Anything else is none.
struct Datagram {
    std::string_view packet;  // the token exactly as it came
    std::string_view user, host;
    std::uint32_t command = 0;
    std::string_view text;     // the extra field up to its first NUL
    std::string_view group;    // from there to the next NUL
    std::string_view section;  // what follows: the UTF-8 "\nUN:..." section of a presence packet
    std::uint32_t Mode() const { return command & 0xFF; }
    bool Has(std::uint32_t option) const { return (command & option) != 0; }
};
std::optional<Datagram> ParseDatagram(std::string_view bytes);

// Names and text decoded (see DecodeText), with the UTF-8 section's lines
// winning over the header's user and host and over the nickname (the text
// of a presence packet) and group.
struct Names {
    std::u16string user, host, nickname, group;
};
Names DecodeNames(const Datagram& datagram, const CodePage& legacy);

}  // namespace ipmsg
