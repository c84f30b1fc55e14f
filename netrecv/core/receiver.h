// The receiver's protocol, with no socket and no clock of its own: the
// platform hands in each datagram with the time, and carries out the actions
// that come back, in their order (write a journal line, append a duplicate
// key, send a datagram). Timers (a delayed answer to an entry, the read
// receipts sent again) come out of Due(); the platform wakes at NextWake().
//
// Replies, by command (the protocol document, draft 14; IP Messenger for
// Windows' TMainWin::UdpEvent and the Msg* functions it calls answer so):
//   SENDMSG with SENDCHECKOPT, without BROADCASTOPT and AUTORETOPT
//                 -> RECVMSG, its extra field the sender's number token as it
//                    came (IP Messenger for Windows prints it with "%d" and
//                    compares it as text it printed), also for a duplicate,
//                    and only once the message is journalled and queued;
//                    its duplicate key is kept only then too (Kept), and a
//                    copy of a message on screen whose line is not written
//                    yet writes it again instead of showing it again
//   BR_ENTRY      -> ANSENTRY after a random 0-1023 ms (0-4095 ms once more
//                    than 300 peers are known), so a LAN's answers to one
//                    broadcast do not all come at once (TMainWin::MsgBrEntry
//                    queues its answer so, SetAnswerQueue)
//   GETINFO       -> SENDINFO with a version text
//   GETABSENCEINFO -> SENDABSENCEINFO "Not absence mode"
//   ANSREADMSG    -> ends the read receipt whose number its extra field
//                    carries (IP Messenger for Windows answers a READMSG with
//                    the READMSG's own number, TMainWin::MsgInfoSub), when it
//                    comes from where the receipt went
//   SENDMSG with FILEATTACHOPT
//                 -> RELEASEFILES with the message's number token, once it is
//                    journalled: we take no files, so the sender may stop
//                    offering them (IP Messenger for Windows sends so when
//                    the person closes a message without taking its files,
//                    TRecvDlg::~TRecvDlg; the sender's TMainWin::MsgReleaseFiles
//                    ends the share)
//   RECVMSG       -> passed on to the Netsend posts of this PC that asked
//                    (ipmsg/relay.h): we send no message, so no
//                    acknowledgement is ours
//   anything else -> silence
// Entries, GETINFO and GETABSENCEINFO are answered within ReplyRate's caps.
// A sealed message (SECRETOPT) gets READMSG when the person has read it: one
// datagram, with one packet number, sent once; with READCHECKOPT the same
// datagram again every 750 ms, up to 12 times, until ANSREADMSG comes (so
// TRecvDlg::EvCommand sends it, and TRecvDlg::EvTimer resends its
// readMsgBuf while SendFinishNotify has not stopped the timer). A message with
// ENCRYPTOPT is not acknowledged: we cannot read it, and the journal says so.
// Every message is judged by its signature (sender_trust.h): the window
// marks it confirmed by a pinned key's name or not confirmed, and under
// OnlyTrusted one not confirmed is refused as one from outside
// AllowedSenders is, and a signed one is answered with the refusal
// (ipmsg/only_signed.h) instead of RECVMSG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipmsg/code_page.h"
#include "ipmsg/ipmsg.h"
#include "ipmsg/parse.h"
#include "ipmsg/relay.h"
#include "netrecv/core/duplicates.h"
#include "netrecv/core/journal_record.h"
#include "netrecv/core/peers.h"
#include "netrecv/core/reply_rate.h"
#include "netrecv/core/sender_trust.h"
#include "netrecv/core/settings.h"
#include "netrecv/core/source_rate.h"

namespace netrecv {

inline constexpr std::size_t MaxUnread = 300;
// Forged addresses cost nothing: the entries from one address, and those
// from all senders not known (neither in AllowedSenders, when it is set,
// nor a peer that answered our entry) together, wait within bounds of their
// own below MaxUnread, so that unknown sources cannot leave the known ones
// without room.
inline constexpr std::size_t MaxUnreadPerSource = 50;
inline constexpr std::size_t MaxUnreadUnknown = 250;
// Answers to entries waiting for their moment, at most; one per address.
inline constexpr std::size_t MaxPendingEntryAnswers = 256;
inline constexpr std::size_t ManyPeers = 300;
// What the unread messages' arrivals may take in the store (and in memory):
// past it, a new message is journalled but neither shown nor acknowledged.
inline constexpr std::size_t MaxStoredBytes = 8 * 1024 * 1024;
inline constexpr std::uint32_t ReceiptCopies = 12;
inline constexpr std::uint64_t ReceiptIntervalMs = 750;
inline constexpr char VersionText[] = "Netrecv 1.0";
inline constexpr char NotAbsent[] = "Not absence mode";

struct Identity {
    std::u16string user;      // the logon name
    std::u16string host;      // the computer name
    std::u16string nickname;  // empty: the user
    std::u16string group;
};

// The time of one step: the monotonic tick, the wall clock in UTC and in local time.
struct Clock {
    std::uint64_t tickMs = 0;
    std::uint64_t unixSeconds = 0;
    std::int64_t localMs = 0;
};

struct Action {
    enum class Kind { Journal, DuplicateKey, Send };
    Kind kind = Kind::Send;
    std::string bytes;  // the journal line, the key's line, or the datagram
    ipmsg::Endpoint to;
    // A send that goes only if the journal line just before it was written:
    // an acknowledgement promises that the message is kept.
    bool needsJournal = false;
    // A journal line that the store of unread messages takes too: a
    // message's arrival or its reading.
    bool unread = false;
    // The arrival of this message: once its line is in the journal and the
    // store, the platform calls Kept(keeps).
    std::uint64_t keeps = 0;
};

// One entry of the window: a message, or the rest of a minute's flood from
// one address ("ещё N сообщений от …").
struct Unread {
    std::vector<std::uint64_t> ids;  // the messages it stands for
    bool summary = false;
    ipmsg::Endpoint from;
    std::u16string user, host, nickname;  // shown as they are (ShownName)
    std::u16string came;                  // local date and time
    std::u16string text;                  // shown as it is (ShownText)
    bool sealed = false;
    bool readCheck = false;
    std::string packet;  // the sender's number token, for the read receipt
    std::size_t files = 0;  // attached files, which we do not take (FILEATTACHOPT)
    // A summary: when its last message came, and whether they came under
    // names other than the first one's.
    std::u16string lastCame;
    bool namesVary = false;
    bool shownJournalled = false;
    // The name of the pinned key that signed it; empty: not confirmed.
    std::u16string confirmedBy;
};

class Receiver {
public:
    Receiver(Identity me, const Settings& settings, const ipmsg::CodePage& legacy, std::uint32_t seed,
             std::uint64_t firstId);

    std::vector<Action> Take(std::string_view datagram, bool tooLong, const ipmsg::Endpoint& from, const Clock& clock);
    // A message the port's holder passed on from another session
    // (session_hub.h): shown and journalled here as if it had come here,
    // acknowledged by the holder alone.
    std::vector<Action> TakePassed(std::string_view datagram, const ipmsg::Endpoint& from, const Clock& clock);
    // The platform's crypto for the signatures, and this PC's addresses that
    // a signed message must name; until they are given none is confirmed.
    void CheckSignaturesWith(const SignatureVerifier& check, OwnAddresses addresses) {
        trust_.CheckWith(&check, std::move(addresses));
    }
    // NOOPERATION to each target at once, BR_ENTRY 250 ms later.
    std::vector<Action> Announce(const std::vector<ipmsg::Endpoint>& targets, const Clock& clock);
    // The BR_EXIT for each target; the platform sends it twice, 100 ms apart.
    std::vector<Action> Farewell(const std::vector<ipmsg::Endpoint>& targets, const Clock& clock);
    std::vector<Action> Due(const Clock& clock);
    std::optional<std::uint64_t> NextWake() const;

    const std::deque<Unread>& Waiting() const { return unread_; }
    // The messages the entries stand for (a summary stands for many).
    std::size_t UnreadMessages() const;
    // The person saw the entry: journalled once, a summary as one line.
    std::vector<Action> Shown(std::size_t index, const Clock& clock);
    // "Прочитано": the entry goes, and a sealed message's sender is told. A
    // summary is journalled as read in one line that names its last message.
    std::vector<Action> Read(std::size_t index, const Clock& clock);

    // The line of message `id` is in the journal and the store: its key
    // is kept from now on (the line to append to the keys file comes back).
    std::vector<Action> Kept(std::uint64_t id, const Clock& clock);

    // Unread messages of an earlier run, from the store's records (or the
    // journal's, before there was a store), oldest first.
    void Restore(const std::vector<JournalRecord>& records);
    // Message ids go on after those an earlier run gave.
    void NumberAfter(std::uint64_t id) { nextId_ = std::max(nextId_, id + 1); }
    // The whole store again (its unread messages' arrivals), when it has
    // grown well past what it holds, or after Restore.
    std::optional<std::string> UnreadRewrite(bool always = false);
    // The keys file of an earlier run: the duplicate keys and the seen signatures.
    void LoadKeys(std::string_view file, std::uint64_t unixSeconds) {
        keys_.Load(file, unixSeconds);
        trust_.LoadSeen(file, unixSeconds);
    }
    std::optional<std::string> KeysRewrite();
    std::uint64_t NextId() const { return nextId_; }
    const PeerTable& Peers() const { return peers_; }
    std::size_t PendingTimers() const { return timed_.size(); }
    std::size_t RelayPosts() const { return relayGrants_.Size(); }
    // Whether some Netsend post's grant is still live.
    bool Relays(const Clock& clock) const;
    // An acknowledgement that came to the port of another session's
    // receiver and was passed on here (session_hub.h): to the posts this
    // receiver granted, as one that came to its own port.
    std::vector<Action> PassAnswer(std::string_view datagram, const ipmsg::Endpoint& from, const Clock& clock);

private:
    struct Timed {
        std::uint64_t dueMs;
        ipmsg::Endpoint to;
        std::uint32_t command;        // what to encode when it is due
        std::string extra;
        std::uint64_t receiptOf = 0;  // a read receipt: the message's id
        std::uint32_t copiesLeft = 0;
        std::string datagram;           // a read receipt: every copy the same bytes
        std::uint32_t receiptNumber = 0;  // and the packet number they carry
    };

    std::vector<Action> TakeDatagram(std::string_view datagram, bool tooLong, const ipmsg::Endpoint& from,
                                     const Clock& clock);
    void TakeMessage(std::string_view bytes, const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from,
                     const Clock& clock, std::vector<Action>& actions);
    void TakeRefused(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock,
                     std::vector<Action>& actions, std::u16string_view why = u"отправителя нет в AllowedSenders",
                     const std::u16string* signature = nullptr);
    bool RetryLine(std::uint64_t key, std::vector<Action>& actions) const;
    // What becomes of a message not seen before, as its journal line says.
    struct Admission {
        std::u16string showing;
        std::u16string ack;
        bool queued = true;
        bool summarized = false;
    };
    Admission Admit(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock, bool wantsAck);
    void KeepPending(std::uint64_t key, std::uint32_t address, std::uint64_t id, const std::string& line,
                     std::string seenLine);
    bool IsUnread(std::uint64_t id) const;
    void Store(std::uint64_t id, std::string line);
    void Unstore(std::uint64_t id);
    void TakeEntry(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock);
    void TakeReceiptAnswer(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock,
                           std::vector<Action>& actions);
    std::string Encode(std::uint32_t command, std::string_view extra, std::uint64_t unixSeconds);
    std::string EncodeOwnPresence(std::uint32_t command, std::uint64_t unixSeconds);
    void Journal(std::vector<Action>& actions, JournalEvent event, std::uint64_t id, const Clock& clock,
                 std::vector<std::pair<std::u16string, std::u16string>> fields = {});
    Unread* SummaryFor(std::uint32_t address);
    // Onto the window's list: a message alone, or into its address's summary.
    void Queue(Unread entry, bool summarized);
    void JoinSummary(Unread& summary, const Unread& message);
    void JournalEntry(std::vector<Action>& actions, JournalEvent event, const Unread& entry, const Clock& clock);
    bool IsKnown(std::uint32_t address) const;
    std::optional<std::u16string> NoRoomFor(std::uint32_t address, std::uint64_t nowMs) const;
    std::u16string NicknameOf(std::uint32_t address, const std::u16string& user) const;

    Identity me_;
    Settings settings_;
    const ipmsg::CodePage& legacy_;
    std::mt19937 random_;
    std::uint64_t nextId_;
    std::uint32_t lastPacket_ = 0;
    DuplicateKeys keys_;
    SourceRate rate_;
    std::deque<Unread> unread_;
    // Messages on screen whose arrival the journal has not taken yet, by
    // duplicate key; no more than can be on screen.
    struct Pending {
        std::uint64_t key;
        std::uint32_t address;  // whose quota of keys it counts against
        std::uint64_t id;
        std::string line;
        std::string seenLine;  // its signature's, for the keys file, when it was confirmed
    };
    std::deque<Pending> pending_;
    std::map<std::uint64_t, std::string> stored_;  // the store's arrivals of unread messages, by id
    std::size_t storeLines_ = 0;                   // lines in the store file
    std::size_t storedBytes_ = 0;                  // of stored_ and pending_
    DuplicateKeys refusedKeys_;                    // of senders outside AllowedSenders, in memory only
    SourceRate refusedRate_;
    SenderTrust trust_;
    PeerTable peers_;
    ReplyRate replies_;
    std::optional<std::uint64_t> entrySentMs_;  // our last BR_ENTRY
    std::vector<Timed> timed_;
    ipmsg::RelayGrants relayGrants_;
    std::deque<std::string> ownPresence_;  // the number tokens of our last presence packets
    void GrantRelay(const ipmsg::Endpoint& from, const Clock& clock, std::vector<Action>& actions);
    void PassOn(std::string_view bytes, const ipmsg::Endpoint& from, const Clock& clock, std::vector<Action>& actions);
};

}  // namespace netrecv
