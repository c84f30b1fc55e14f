// The IP Messenger receivers a message meets in an office, each taking a
// datagram as its published source does: whether it shows the message and
// what it answers, to which port. The test receivers (netsend_peer, the
// benchmark's group_responder) own the sockets; this owns no socket and no
// clock, so one mode is the same wherever it runs.
//   ipmsg-win    IP Messenger for Windows 2.x-3.x
//   iptux        iptux 0.8.3
//   command-key  the Java IP Messenger and the Android ports built on it
//   ack          the protocol document's receiver, and nothing more
//   ack-retry    ack, but the first copy of a message goes unanswered
//   decoy        answers only with what must not count as an acknowledgement
//   silent       a PC that takes every datagram and never answers or shows one
//   only-signed  Netrecv taking only messages signed by a key pinned there, not ours
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/ipmsg_datagram.h"

namespace receivers {

constexpr std::uint16_t IpmsgPort = 2425;
constexpr std::uint32_t ModeMask = 0xFF, BrEntry = 0x01, BrExit = 0x02, AnsEntry = 0x03, BrAbsence = 0x04,
                        SendMsg = 0x20, RecvMsg = 0x21, ReadMsg = 0x30, AnsReadMsg = 0x32;
constexpr std::uint32_t AbsenceOpt = 0x100, SendCheckOpt = 0x100, SecretOpt = 0x200, BroadcastOpt = 0x400,
                        AutoRetOpt = 0x2000, NoAddListOpt = 0x80000, ReadCheckOpt = 0x100000, Utf8Opt = 0x800000,
                        CapUtf8Opt = 0x1000000;

// Where a datagram came from, in host byte order.
struct Sender {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator<(const Sender& other) const {
        return address != other.address ? address < other.address : port < other.port;
    }
};

// An answer to the sender's address, at `port`, from the port the datagram
// came to (or, `fromAnotherPort`, from another one of the receiver's).
struct Answer {
    std::string datagram;
    std::uint16_t port = IpmsgPort;
    bool fromAnotherPort = false;
};

struct Taken {
    bool message = false;  // an IPMSG_SENDMSG
    bool shown = false;    // the receiver would show it to its user
    std::vector<Answer> answers;
};

class Receiver {
public:
    virtual ~Receiver() = default;
    virtual Taken Take(std::string_view datagram, Sender from) = 0;
    // The person opens the `index`th sealed message shown (counted from 0):
    // the read receipt that goes, and to whom; none from a receiver that
    // sends none, or for no such message.
    struct Receipt {
        Sender to;
        Answer answer;
    };
    virtual std::optional<Receipt> Open(std::size_t) { return std::nullopt; }
    // The ANSREADMSGs that came for its receipts.
    virtual int ReceiptsAnswered() const { return 0; }
};

// IP Messenger for Windows, from its published source (v3.00 is the model;
// 2.x reads the number with atol, which gives the same for the numbers a
// sender uses, and 4.x keeps 32 numbers keyed by user instead of port):
// - MsgMng::ResolveMsg: version by atoi, it must be 1; the number by strtoul;
//   the sender is the datagram's source address AND port (hostSub).
// - TMainWin::UdpEvent: entry, exit, answer-entry and absence are handled and
//   return; after any other command the (address, port, number) goes into a
//   ring of the last MAX_PACKETLOG = 16.
// - TMainWin::IsLastPacket: a duplicate is such a triple in the ring (a
//   number of 2425 never is, for an old Mac client's sake).
// - TMainWin::MsgSendMsg: a duplicate is acknowledged again (with the send-
//   check option, without the broadcast and auto-reply ones) and not shown;
//   a new message is shown (RecvDlgOpen), acknowledged the same way, and a
//   sender not in the member list gets an entry, unless the message carries
//   IPMSG_NOADDLISTOPT.
// - MsgMng::Send(HostSub*, ULONG, int val): the acknowledgement's extra is
//   wsprintf("%d", val), the number as a signed 32-bit int, sent to hostSub.
// - TMainWin::MsgBrEntry: answers IPMSG_ANSENTRY (UTF-8 when the entry has
//   IPMSG_CAPUTF8OPT) and adds the sender to the list; MsgBrExit removes it.
//   Its random answer delay (SetAnswerQueue) is left out.
// A dialog still open with the same packet (TRecvDlg::IsSamePacket) also
// makes a duplicate; here every dialog is closed at once, the ring alone counts.
// A sealed message (IPMSG_SECRETOPT) shows as an envelope; TRecvDlg::EvCommand's
// OPEN_BUTTON sends IPMSG_READMSG, with the message's IPMSG_READCHECKOPT, the
// number as "%ld", to the message's hostSub (address and port); its timer
// sends it again until IPMSG_ANSREADMSG comes (left out: loopback loses none).
class IpmsgForWindows : public Receiver {
public:
    explicit IpmsgForWindows(std::string host) : host_(std::move(host)) {}

    Taken Take(std::string_view datagram, Sender from) override {
        Taken taken;
        const Fields read = SplitDatagram(datagram);
        if (read.fields < 5 || std::atoi(read.version.c_str()) != 1) return taken;
        const std::uint32_t number = StrtoulOf32Bits(read.packet);
        const std::uint32_t command = CommandOf(read.command);
        switch (command & ModeMask) {
            case BrEntry:
                taken.answers.push_back(
                    Made(AnsEntry | ((command & CapUtf8Opt) ? Utf8Opt : 0), "peer" + std::string(1, '\0'), from));
                members_.insert(from);
                return taken;
            case BrExit:
                members_.erase(from);
                return taken;
            case AnsEntry:
            case BrAbsence:
                members_.insert(from);
                return taken;
            case SendMsg: {
                taken.message = true;
                const bool acknowledges = (command & SendCheckOpt) && !(command & (BroadcastOpt | AutoRetOpt));
                taken.shown = !IsLastPacket(from, number);
                if (acknowledges) {
                    taken.answers.push_back(Made(RecvMsg, std::to_string(static_cast<std::int32_t>(number)), from));
                }
                if (taken.shown && !(command & (BroadcastOpt | AutoRetOpt | NoAddListOpt)) && !members_.count(from)) {
                    taken.answers.push_back(Made(BrEntry, "peer" + std::string(1, '\0'), from));
                }
                if (taken.shown && (command & SecretOpt)) sealed_.push_back({from, number, command & ReadCheckOpt});
                break;
            }
            case AnsReadMsg:
                ++receiptsAnswered_;
                break;
            default:
                break;
        }
        packetLog_[packetLogCount_] = {from, number};
        packetLogCount_ = (packetLogCount_ + 1) % packetLog_.size();
        return taken;
    }

    std::optional<Receipt> Open(std::size_t index) override {
        if (index >= sealed_.size()) return std::nullopt;
        const Sealed& sealed = sealed_[index];
        return Receipt{sealed.from, Made(ReadMsg | sealed.readCheck, std::to_string(sealed.number), sealed.from)};
    }
    int ReceiptsAnswered() const override { return receiptsAnswered_; }

private:
    struct Sealed {
        Sender from;
        std::uint32_t number;
        std::uint32_t readCheck;
    };

    // atol of a 32-bit C library, the result kept as an unsigned command word.
    static std::uint32_t CommandOf(const std::string& text) {
        long long value = std::strtoll(text.c_str(), nullptr, 10);
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }

    bool IsLastPacket(Sender from, std::uint32_t number) const {
        for (const auto& [logged, loggedNumber] : packetLog_) {
            if (logged.address == from.address && logged.port == from.port && loggedNumber == number &&
                number != IpmsgPort) {
                return true;
            }
        }
        return false;
    }

    Answer Made(std::uint32_t command, const std::string& extra, Sender to) {
        // MsgMng::MakeMsg: "%d:%u:%s:%s:%u:" and the extra.
        return {"1:" + std::to_string(ownPacket_++) + ":peer:" + host_ + ":" + std::to_string(command) + ":" + extra,
                to.port};
    }

    std::string host_;
    // Zeroed as TMainWin's constructor leaves it: address 0, port 0, number 0.
    std::array<std::pair<Sender, std::uint32_t>, 16> packetLog_{};
    std::size_t packetLogCount_ = 0;
    std::set<Sender> members_;
    std::uint32_t ownPacket_ = 1;
    std::vector<Sealed> sealed_;
    int receiptsAnswered_ = 0;
};

// iptux 0.8.3, from its published source:
// - UdpData::DispatchUdpData: the command by iptux_get_dec_number (sscanf
//   "%" SCNu32: no digits gives 0).
// - UdpData::SomeoneSendmsg: with IPMSG_SENDCHECKOPT, Command::SendReply
//   answers IPMSG_SENDCHECKOPT|IPMSG_RECVMSG with the number as "%" PRIu32,
//   through commandSendTo to port IPTUX_DEFAULT_PORT (2425) of the sender's
//   address whatever port the message came from; then the message is stale
//   when its number is not above pal->packetn, the last one taken from that
//   address; else packetn becomes the number and a non-empty text is shown
//   (InsertMessage).
// - UdpData::UpdatePalInfo, CreatePalInfo, SomeoneLost: packetn is 0 for a
//   new pal and set back to 0 by every entry, answer-entry and absence packet
//   (SomeoneEntry, SomeoneAnsEntry, SomeoneAbsence); an exit only marks the
//   pal offline (CoreThread::emitSomeoneExit) and keeps it.
// - UdpData::SomeoneEntry: answers with Command::SendAnsentry,
//   IPMSG_ABSENCEOPT|IPMSG_ANSENTRY, nickname, group, icon and "utf-8", to 2425.
class Iptux : public Receiver {
public:
    explicit Iptux(std::string host) : host_(std::move(host)) {}

    Taken Take(std::string_view datagram, Sender from) override {
        Taken taken;
        const Fields read = SplitDatagram(datagram);
        const std::uint32_t command = read.fields >= 5 ? DecimalNumber(read.command) : 0;
        switch (command & ModeMask) {
            case BrEntry: {
                lastShown_[from.address] = 0;
                const std::string nul(1, '\0');
                taken.answers.push_back(
                    Made(AbsenceOpt | AnsEntry, "peer" + nul + nul + "icon-qq.png" + nul + "utf-8"));
                break;
            }
            case AnsEntry:
            case BrAbsence:
                lastShown_[from.address] = 0;
                break;
            case SendMsg: {
                taken.message = true;
                const std::uint32_t number = DecimalNumber(read.packet);
                if (command & SendCheckOpt) {
                    taken.answers.push_back(Made(SendCheckOpt | RecvMsg, std::to_string(number)));
                }
                std::uint32_t& last = lastShown_[from.address];
                if (number <= last) break;
                last = number;
                taken.shown = !read.text.empty();
                break;
            }
            default:
                break;
        }
        return taken;
    }

private:
    // sscanf("%u") on a 64-bit glibc: strtoul's value cut to 32 bits.
    static std::uint32_t DecimalNumber(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return 0;
        return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    }

    Answer Made(std::uint32_t command, const std::string& extra) {
        // Command::CreateCommand: IPTUX_VERSION, its own number from 1, user, host.
        return {"1_iptux 0.8.3:" + std::to_string(ownPacket_++) + ":peer:" + host_ + ":" + std::to_string(command) +
                    ":" + extra,
                IpmsgPort};
    }

    std::string host_;
    std::map<std::uint32_t, std::uint32_t> lastShown_;  // pal->packetn by the sender's address
    std::uint32_t ownPacket_ = 1;
};

// The Java IP Messenger (T.Kazawa) and the Android ports built on its classes:
// - IPMRecv.run: every datagram's IPMPack.getKey() -- user:host:no:command,
//   the whole command word with its options -- goes into a ring of the last
//   MEMORY = 100 keys; a datagram whose key is already there is dropped
//   before any listener sees it: neither answered nor shown. So a copy sent
//   again with another option (IPMSG_RETRYOPT) is a new message, and an
//   identical one is not answered a second time.
// - IPMPack.unpacked: trailing NULs cut, the text up to the first NUL
//   trimmed and split at ':' by a StringTokenizer (empty fields vanish).
// - IPMsg.receive: IPMSG_SENDMSG with IPMSG_SENDCHECKOPT is answered by
//   IPMSG_RECVMSG|IPMSG_AUTORETOPT, the number as Long.toString, to the
//   datagram's address and port (IPMComEvent's IPMAddress), and is shown
//   (RECEIVEMSG_EVENT); a sender not in its user list (address, port, user,
//   host) gets an entry. An entry is answered with IPMSG_ANSENTRY and adds
//   the sender; an exit removes it.
class CommandKey : public Receiver {
public:
    explicit CommandKey(std::string host) : host_(std::move(host)) {}

    Taken Take(std::string_view datagram, Sender from) override {
        Taken taken;
        const Unpacked pack = Unpack(datagram);
        const std::string key = pack.user + ":" + pack.host + ":" + std::to_string(pack.no) + ":" +
                                std::to_string(pack.command);
        const bool again = flags_.count(key) != 0;
        counter_ = (counter_ + 1) % recent_.size();
        if (!recent_[counter_].empty()) flags_.erase(recent_[counter_]);
        recent_[counter_] = key;
        flags_.insert(key);
        if (again || !pack.whole) return taken;

        const std::string member = std::to_string(from.address) + ":" + std::to_string(from.port) + ":" + pack.user +
                                   ":" + pack.host;
        switch (pack.command & ModeMask) {
            case BrEntry:
                taken.answers.push_back(Made(AnsEntry, "peer", from));
                members_.insert(member);
                break;
            case AnsEntry:
            case BrAbsence:
                members_.insert(member);
                break;
            case BrExit:
                members_.erase(member);
                break;
            case SendMsg:
                taken.message = true;
                taken.shown = true;
                if (pack.command & SendCheckOpt) {
                    taken.answers.push_back(Made(RecvMsg | AutoRetOpt, std::to_string(pack.no), from));
                }
                if (!members_.count(member)) taken.answers.push_back(Made(BrEntry | AutoRetOpt, "peer", from));
                break;
            default:
                break;
        }
        return taken;
    }

private:
    struct Unpacked {
        bool whole = false;  // every field up to the command read
        long long no = 0, command = 0;
        std::string user = "null", host = "null";
    };

    static bool ParseLong(const std::string& text, long long& value) {
        if (text.empty()) return false;
        char* end = nullptr;
        errno = 0;
        value = std::strtoll(text.c_str(), &end, 10);
        return errno == 0 && *end == '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
    }

    static Unpacked Unpack(std::string_view datagram) {
        std::string_view main = datagram;
        while (!main.empty() && main.back() == '\0') main.remove_suffix(1);
        main = main.substr(0, main.find('\0'));
        while (!main.empty() && static_cast<unsigned char>(main.front()) <= ' ') main.remove_prefix(1);
        while (!main.empty() && static_cast<unsigned char>(main.back()) <= ' ') main.remove_suffix(1);
        std::vector<std::string> tokens;
        for (std::size_t at = 0; at <= main.size();) {
            const std::size_t colon = std::min(main.find(':', at), main.size());
            if (colon > at) tokens.emplace_back(main.substr(at, colon - at));
            at = colon + 1;
        }
        Unpacked pack;
        long long version = 0;
        if (tokens.size() < 5 || !ParseLong(tokens[0], version) || !ParseLong(tokens[1], pack.no)) return pack;
        pack.user = tokens[2];
        pack.host = tokens[3];
        pack.whole = ParseLong(tokens[4], pack.command);
        return pack;
    }

    Answer Made(long long command, const std::string& extra, Sender to) {
        // IPMsg.makePack: version 1, its own serial, user, host.
        return {"1:" + std::to_string(ownPacket_++) + ":peer:" + host_ + ":" + std::to_string(command) + ":" + extra +
                    std::string(1, '\0'),
                to.port};
    }

    std::string host_;
    std::array<std::string, 100> recent_;
    std::set<std::string> flags_;
    std::size_t counter_ = 0;
    std::set<std::string> members_;
    long long ownPacket_ = 1;
};

// The receiver of the protocol document (draft 14) and no client's habits:
// an IPMSG_SENDMSG with IPMSG_SENDCHECKOPT is answered by IPMSG_RECVMSG with
// its packet number, to the address and port it came from; a message is
// shown the first time its number comes from that address. `First`: how the
// first copy of a number is answered; later copies are answered as `ack`.
class ProtocolDocument : public Receiver {
public:
    enum class First { Acknowledge, Ignore, Decoy };
    explicit ProtocolDocument(First first) : first_(first) {}

    Taken Take(std::string_view datagram, Sender from) override {
        Taken taken;
        const Fields read = SplitDatagram(datagram);
        const std::uint32_t command = read.fields == 5 ? StrtoulOf32Bits(read.command) : 0;
        taken.message = (command & ModeMask) == SendMsg;
        if (!taken.message) return taken;
        taken.shown = shown_.insert({from.address, read.packet}).second;
        if (!(command & SendCheckOpt)) return taken;
        const std::string ack = "1_peer:" + std::to_string(ownPacket_++) + ":peer:peerhost:33:" + read.packet;
        const bool again = !answered_.insert(read.packet).second;
        switch (again ? First::Acknowledge : first_) {
            case First::Acknowledge:
                taken.answers.push_back({ack, from.port});
                break;
            case First::Ignore:
                break;
            case First::Decoy:
                // A wrong number, the right number from another port, the right
                // number in another command, the right number past the size limit.
                taken.answers.push_back({ack + "7", from.port});
                taken.answers.push_back({ack, from.port, true});
                taken.answers.push_back({"1_peer:1:peer:peerhost:48:" + read.packet, from.port});
                taken.answers.push_back({ack + std::string(1, '\0') + std::string(9000, 'x'), from.port});
                answered_.erase(read.packet);  // every copy is a decoy's
                break;
        }
        return taken;
    }

private:
    First first_;
    std::set<std::pair<std::uint32_t, std::string>> shown_;
    std::set<std::string> answered_;
    std::uint32_t ownPacket_ = 1;
};

// Netrecv with OnlyTrusted and no key of this sender's pinned
// (ipmsg/only_signed.h): a signed message is refused in a word to the port
// it came from, not shown and not acknowledged; any other is not answered.
class OnlySigned : public Receiver {
public:
    Taken Take(std::string_view datagram, Sender from) override {
        Taken taken;
        const Fields read = SplitDatagram(datagram);
        taken.message = read.fields >= 5 && (StrtoulOf32Bits(read.command) & ModeMask) == SendMsg;
        static constexpr char Tag[] = "\0\nTavrixSign:";
        const bool signed_ = datagram.find(std::string_view(Tag, sizeof Tag - 1)) != std::string_view::npos;
        if (taken.message && signed_) taken.answers.push_back({"Netrecv:signed-only:" + read.packet, from.port});
        return taken;
    }
};

class Silent : public Receiver {
public:
    Taken Take(std::string_view datagram, Sender) override {
        Taken taken;
        const Fields read = SplitDatagram(datagram);
        taken.message = read.fields >= 5 && (StrtoulOf32Bits(read.command) & ModeMask) == SendMsg;
        return taken;
    }
};

// The receiver a mode names (its host name goes into its answers), or null.
inline std::unique_ptr<Receiver> MakeReceiver(std::string_view mode, const std::string& host) {
    if (mode == "ipmsg-win") return std::make_unique<IpmsgForWindows>(host);
    if (mode == "iptux") return std::make_unique<Iptux>(host);
    if (mode == "command-key") return std::make_unique<CommandKey>(host);
    if (mode == "ack") return std::make_unique<ProtocolDocument>(ProtocolDocument::First::Acknowledge);
    if (mode == "ack-retry") return std::make_unique<ProtocolDocument>(ProtocolDocument::First::Ignore);
    if (mode == "decoy") return std::make_unique<ProtocolDocument>(ProtocolDocument::First::Decoy);
    if (mode == "silent") return std::make_unique<Silent>();
    if (mode == "only-signed") return std::make_unique<OnlySigned>();
    return nullptr;
}

}  // namespace receivers
