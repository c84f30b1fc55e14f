// The IP Messenger protocol's datagram, as Netsend and Netrecv speak it
// (the protocol document, draft 14):
//     <version>:<packet>:<user>:<host>:<command>:<extra>
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ipmsg/code_page.h"
#include "ipmsg/packet_number.h"

namespace ipmsg {

// Commands (the low byte) and options, as the protocol document numbers them.
inline constexpr std::uint32_t NoOperation = 0x00000000;
inline constexpr std::uint32_t BrEntry = 0x00000001;
inline constexpr std::uint32_t BrExit = 0x00000002;
inline constexpr std::uint32_t AnsEntry = 0x00000003;
inline constexpr std::uint32_t BrAbsence = 0x00000004;
inline constexpr std::uint32_t SendMsg = 0x00000020;
inline constexpr std::uint32_t RecvMsg = 0x00000021;
inline constexpr std::uint32_t ReadMsg = 0x00000030;
inline constexpr std::uint32_t DelMsg = 0x00000031;
inline constexpr std::uint32_t AnsReadMsg = 0x00000032;
inline constexpr std::uint32_t GetInfo = 0x00000040;
inline constexpr std::uint32_t SendInfo = 0x00000041;
inline constexpr std::uint32_t GetAbsenceInfo = 0x00000050;
inline constexpr std::uint32_t SendAbsenceInfo = 0x00000051;
inline constexpr std::uint32_t ReleaseFiles = 0x00000061;  // the files of a message are not wanted
inline constexpr std::uint32_t ModeMask = 0x000000FF;
inline constexpr std::uint32_t SendCheckOpt = 0x00000100;
inline constexpr std::uint32_t SecretOpt = 0x00000200;  // sealed: opened by the person, who is then told of
inline constexpr std::uint32_t BroadcastOpt = 0x00000400;
inline constexpr std::uint32_t AutoRetOpt = 0x00002000;  // an automatic answer, never to be answered
inline constexpr std::uint32_t RetryOpt = 0x00004000;
inline constexpr std::uint32_t NoAddListOpt = 0x00080000;  // a sender that sent no entry
inline constexpr std::uint32_t ReadCheckOpt = 0x00100000;
inline constexpr std::uint32_t FileAttachOpt = 0x00200000;  // files offered, listed after the text's NUL
inline constexpr std::uint32_t EncryptOpt = 0x00400000;
inline constexpr std::uint32_t Utf8Opt = 0x00800000;
inline constexpr std::uint32_t CapUtf8Opt = 0x01000000;

inline constexpr std::uint16_t DefaultPort = 2425;

// What receivers read in one go; nothing longer is sent or taken in as an
// answer. (A receiver of ours takes messages up to MaxAcceptedBytes, parse.h.)
inline constexpr std::size_t MaxDatagramBytes = 8192;
inline constexpr std::size_t MaxNameBytes = 96;

struct Message {
    std::uint32_t packet = 0;
    std::u16string user;
    std::u16string host;
    std::u16string text;
};

// A user or host name made safe for its field: ':' would end the field
// early, so it becomes ';' as the protocol has it; control characters (NUL
// among them) go, and the name is cut to MaxNameBytes on a character boundary.
// In UTF-8, or else in `legacy` (ASCII when none is given).
std::string FieldName(std::u16string_view name, bool utf8, const CodePage* legacy = nullptr);

// The datagram for the message, or an empty string if it would not fit.
// Plain ASCII travels as it is; anything else as UTF-8 with IPMSG_UTF8OPT.
// A NUL in the text would end it on the receiver's side and travels as a
// space. A line break travels as LF, as the protocol has it: IP Messenger for
// Windows turns LF into CR LF on receipt (MsgMng::ResolveMsg,
// UnixNewLineToLocal), so a CR sent with it would show as a second break.
// Every copy of a message is this same datagram: receivers tell a copy sent
// again by its number, and some key their duplicates by the whole command,
// so an option set on a resend would show the message twice.
// `options` are added to the command (IPMSG_NOADDLISTOPT when no entry went
// before it).
std::string EncodeSendMessage(const Message& message, std::uint32_t options = 0);

// True for IPMSG_RECVMSG (whatever its option bits) of version "1" or
// "1_<client>" whose extra field names `packet`. Receivers print that number
// back as they read it: IP Messenger for Windows and g2ipmsg as a signed
// int ("%d"), so the field is taken as an optionally signed decimal and
// compared modulo 2^32. The receiver's own packet number is its business.
bool IsAcknowledgement(std::string_view datagram, std::uint32_t packet);

// The entry that announces the sender to the one receiver (not broadcast):
// IPMSG_BR_ENTRY with the nickname in the extra field, so the receiver lists
// the sender by name instead of as a stranger. Its answer (ANSENTRY) is not
// needed and is ignored. The exit (IPMSG_BR_EXIT) takes the sender off that
// list again, in the same form. Neither carries IPMSG_UTF8OPT; the names go
// as UTF-8 bytes in both places (see Utf8CodePage).
std::string EncodeEntry(const Message& sender, std::u16string_view nickname);
std::string EncodeExit(const Message& sender, std::u16string_view nickname);

// Who a presence packet (BR_ENTRY, BR_EXIT, ANSENTRY, NOOPERATION) says the
// sender is. These packets go to many receivers at once, so they never carry
// IPMSG_UTF8OPT: the header's names, the nickname and the group go in the
// legacy code page, and the same four in UTF-8 follow in a section of their
// own, after a NUL, as "\nUN:<user>\nHN:<host>\nNN:<nickname>\nGN:<group>"
// (the protocol document on IPMSG_CAPUTF8OPT; IP Messenger for Windows'
// MsgMng::MakeMsg writes it so, and MsgMng::ResolveMsg reads it back when the
// command carries IPMSG_CAPUTF8OPT). `command` is sent as given, options and all.
struct Presence {
    std::u16string nickname;
    std::u16string group;
};
std::string EncodePresence(std::uint32_t command, const Message& sender, const Presence& presence,
                           const CodePage& legacy);

// Any other packet: the header, then `extra` as it is (ASCII: a number, a
// version text) and a NUL. Names beyond ASCII go as UTF-8 with IPMSG_UTF8OPT.
std::string EncodePacket(std::uint32_t command, const Message& sender, std::string_view extra);

struct Endpoint {
    std::uint32_t address = 0;  // IPv4, in host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

}  // namespace ipmsg
