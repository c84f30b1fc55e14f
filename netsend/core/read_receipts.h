// Who has read a group's message. Each line of the group that IP Messenger
// delivered is sent sealed (IPMSG_SECRETOPT) with IPMSG_READCHECKOPT; a
// receiver that can say so answers with IPMSG_READMSG once the person has
// opened it, and a READMSG with READCHECKOPT is answered with IPMSG_ANSREADMSG
// carrying the READMSG's own number (IP Messenger for Windows' sender does so
// in TMainWin::MsgInfoSub, and Netrecv waits for it). What each receiver does
// with a sealed message, from its published source:
//   IP Messenger for Windows  shows an envelope the person opens with a button;
//                             the opening sends READMSG (the READCHECKOPT of
//                             the message kept) to the message's address and
//                             port, again on a timer until ANSREADMSG comes
//                             (TRecvDlg::EvCommand, EvTimer)
//   Netrecv                   sends READMSG when the person presses «Прочитано»,
//                             again every 750 ms until ANSREADMSG; on a
//                             terminal server every session sends its own
//   the Java IP Messenger     shows an «open» button; the opening sends one
//   and its Android ports     READMSG|AUTORETOPT, never again, asks no answer
//                             (RecvDlg's open action, IPMsg.sendReadMsg)
//   iptux                     defines the commands and never sends READMSG:
//                             the message shows as any other (UdpData)
// So a PC counts among those that can say (the count's "из M") unless its
// acknowledgement names iptux; a terminal server whose Netrecv said how many
// sessions showed it counts as that many.
//
// A receipt counts only when it names the packet number sent to that PC,
// from the address it was sent to, under the host name its acknowledgement
// gave: a DHCP address that changed hands brings a receipt from another PC.
// The same receipt again (its answer was lost) is answered again and counts
// once. Once the window is closed nothing counts and nothing is answered.
// No socket and no clock: the post hands in what came, with the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ipmsg/ipmsg.h"

namespace netsend {

// Sessions of one PC counted at most: Netrecv's session hub takes no more.
inline constexpr std::uint32_t MaxReceiptSessions = 128;

// A time of day as the record gives it.
struct ClockTime {
    std::uint8_t hour = 0, minute = 0, second = 0;
};

// Whether the receiver whose acknowledgement this is sends READMSG at all.
bool SaysWhenRead(std::string_view acknowledgement);

// The acknowledgement's host field, as it came: the PC's name for the
// receipts to be matched against.
std::string AcknowledgingHost(std::string_view acknowledgement);

// A READMSG as it came: the number it names (ours), its own number token,
// the sender's host field, whether it asks for an answer.
struct ReadReceipt {
    ipmsg::Endpoint from;
    std::uint32_t names = 0;
    std::string token;
    std::string host;
    bool wantsAnswer = false;
};
std::optional<ReadReceipt> ReadReceiptIn(std::string_view datagram, const ipmsg::Endpoint& from);

// The ANSREADMSG for a receipt whose own number token is `token`, from
// `sender` (its packet number already taken).
std::string ReceiptAnswer(const ipmsg::Message& sender, std::string_view token);

struct ReceiptCount {
    std::uint32_t read = 0;
    std::uint32_t of = 0;  // the PCs (or sessions) that can say
    bool operator==(const ReceiptCount&) const = default;
};

// "Прочитали: 2 из 5", or "Прочитали: 5 из 7 сеансов на TS-01" when the one
// PC that can say is a terminal server.
std::u16string ReceiptCountText(const ReceiptCount& count, std::u16string_view server = {});
// Under the count once the port went to a send that came after.
inline constexpr std::u16string_view PortGivenNote = u"(дальше не считается: порт отдан следующей отправке)";

class ReceiptBook {
public:
    // A line of the group delivered, sealed, to `address`; `readCheck`: the
    // message asked for READMSG to be answered. Unless it `says`, it is
    // kept only for its record line.
    void Expect(std::size_t job, std::uint32_t address, std::string host, std::uint32_t packet, std::uint32_t sessions,
                bool says, bool readCheck);
    // What came: whether it counted, and the ANSREADMSG's extra (the
    // receipt's own number) when one is to go back.
    struct Taken {
        bool counted = false;
        std::optional<std::string> answer;
    };
    Taken Take(const ReadReceipt& receipt, ClockTime at);
    // The window is closed: later receipts neither count nor are answered.
    void Close(ClockTime at);
    bool Closed() const { return closed_.has_value(); }

    ReceiptCount Count() const;
    // What the record says of each of `jobs` jobs ("прочитано в 12:03:05");
    // empty for a job that was not delivered sealed.
    std::vector<std::u16string> RecordNotes(std::size_t jobs) const;
    // The job of the one PC that can say, when it is a terminal server.
    std::optional<std::size_t> OnlyServer() const;

private:
    struct Line {
        std::size_t job = 0;
        std::uint32_t address = 0;
        std::string host;
        std::uint32_t packet = 0;
        std::uint32_t sessions = 1;
        bool says = false;
        bool readCheck = false;
        std::vector<std::pair<std::uint16_t, std::string>> receipts;  // (port, token), at most `sessions`
        ClockTime last;
    };
    std::u16string NoteOf(const Line& line) const;

    std::vector<Line> lines_;
    std::unordered_map<std::uint32_t, std::size_t> byPacket_;
    std::optional<ClockTime> closed_;
};

}  // namespace netsend
