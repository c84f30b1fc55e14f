/*
 * Decides what each datagram leads to and returns it as a list of actions to send, journal or
 * store; it does none of that itself. A message is checked against known keys, judged, admitted
 * and queued, and its line waits in pending_ until Kept is told that it was written; only then
 * does its duplicate key count. Due sends delayed packets and repeats, and NextWake says when to
 * call it. Shown and Read follow an entry to its end, and Restore rebuilds the unread list from
 * records.
 */
#include "netrecv/core/receiver.h"

#include <algorithm>
#include <new>

#include "ipmsg/only_signed.h"
#include "netrecv/core/display_text.h"
#include "unicode/decimal.h"
#include "unicode/utf8.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

// The wait in Announce between the NoOperation packet and the entry sent to the same target.
constexpr std::uint64_t EntryAfterNoOperationMs = 250;



std::u16string Latin(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string EndpointText(const ipmsg::Endpoint& endpoint) {
    return AddressText(endpoint.address) + u":" + DecimalText(endpoint.port);
}

// The files of a FILEATTACHOPT message, one entry each ending in '\a'
// ("id:name:size:mtime:attr:\a", as IP Messenger for Windows lists them);
// one at least, whatever the list holds.
std::size_t AttachedFiles(std::string_view list) {
    std::size_t files = 0;
    // Empty or blank pieces are not counted, so "a\a \ab\a" holds two files. A list with no final
    // '\a' still gives its last piece, because end is limited to the size.
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find('\a', start), list.size());
        if (list.substr(start, end - start).find_first_not_of(' ') != std::string_view::npos) ++files;
        start = end + 1;
    }
    return std::max<std::size_t>(files, 1);
}

// Takes what stands before the ':' and so accepts the form EndpointText writes. A missing field or
// an unreadable address gives none.
std::optional<std::uint32_t> AddressOf(const std::u16string* endpoint) {
    std::uint32_t address = 0;
    if (!endpoint || !ParseAddress(std::u16string_view(*endpoint).substr(0, endpoint->find(u':')), address)) {
        return std::nullopt;
    }
    return address;
}

// What the journal says was read: messages by id, and summaries, each all
// its address's summarized messages from its first id to its last.
class ReadMarks {
public:
    void Add(const JournalRecord& read) {
        const std::u16string* last = read.Field(field::SummaryLast);
        const auto address = AddressOf(read.Field(field::From));
        const auto lastId = last ? unicode::DecimalValue(*last, 19) : std::nullopt;
        // Without both a readable last id and an address the record marks its own id only, as the
        // read line of a single message does.
        if (lastId && address) {
            summaries_.push_back({*address, read.id, *lastId});
        } else {
            ids_.push_back(read.id);
        }
    }
    // Covers does a binary search in ids_, so this must run after the last Add and before the
    // first Covers.
    void Sort() { std::sort(ids_.begin(), ids_.end()); }
    bool Covers(const JournalRecord& received, bool summarized) const {
        if (std::binary_search(ids_.begin(), ids_.end(), received.id)) return true;
        // The range is tried only for messages that were summarized. With a summary from 5 to 9,
        // message 7 from the same address that was shown alone stays unread until its own read
        // line.
        if (!summarized) return false;
        const auto address = AddressOf(received.Field(field::From));
        return address && std::any_of(summaries_.begin(), summaries_.end(), [&](const Summary& summary) {
                   return summary.address == *address && summary.first <= received.id && received.id <= summary.last;
               });
    }

private:
    struct Summary {
        std::uint32_t address;
        std::uint64_t first, last;
    };
    std::vector<std::uint64_t> ids_;
    std::vector<Summary> summaries_;
};

// The window's entry for a message as it came.
Unread EntryOf(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const ipmsg::Names& names,
               const std::u16string& nickname, const std::u16string& text, const Clock& clock) {
    // The caller must still fill ids: nothing here knows the message's number, and the functions
    // that handle entries use ids.front().
    Unread entry;
    entry.from = from;
    entry.user = ShownName(names.user);
    entry.host = ShownName(names.host);
    entry.nickname = ShownName(nickname);
    entry.came = LocalTimeText(clock.localMs);
    entry.text = ShownText(text);
    entry.sealed = datagram.Has(ipmsg::SecretOpt);
    entry.readCheck = datagram.Has(ipmsg::ReadCheckOpt);
    entry.packet = std::string(datagram.packet);
    // The file list is taken from the datagram's group part, and only when FileAttachOpt is set.
    entry.files = datagram.Has(ipmsg::FileAttachOpt) ? AttachedFiles(datagram.group) : 0;
    return entry;
}

}  // namespace

Receiver::Receiver(Identity me, const Settings& settings, const ipmsg::CodePage& legacy, std::uint32_t seed,
                   std::uint64_t firstId)
    : me_(std::move(me)),
      settings_(settings),
      legacy_(legacy),
      random_(seed),
      nextId_(firstId == 0 ? 1 : firstId),
      trust_(settings.trustedSenders) {
    // This runs before any presence is encoded, so other PCs do not get an empty nickname from us
    // when a user name exists.
    if (me_.nickname.empty()) me_.nickname = me_.user;
}

std::string Receiver::Encode(std::uint32_t command, std::string_view extra, std::uint64_t unixSeconds) {
    // The next number is derived from the last one, and lastPacket_ keeps it. Read takes it from
    // there right after its call, so no other packet may be encoded in between.
    lastPacket_ = ipmsg::NextPacketNumber(lastPacket_, unixSeconds);
    ipmsg::Message sender;
    sender.packet = lastPacket_;
    sender.user = me_.user;
    sender.host = me_.host;
    return ipmsg::EncodePacket(command, sender, extra);
}

std::string Receiver::EncodeOwnPresence(std::uint32_t command, std::uint64_t unixSeconds) {
    lastPacket_ = ipmsg::NextPacketNumber(lastPacket_, unixSeconds);
    ipmsg::Message sender;
    sender.packet = lastPacket_;
    sender.user = me_.user;
    sender.host = me_.host;
    // IPMSG_CAPUTF8OPT and no other capability: we take UTF-8, and nothing
    // else a sender could offer (files, encryption) is there to take.
    ownPresence_.push_back(std::to_string(lastPacket_));
    // TakeEntry knows our own echo by these numbers. Only the latest 16 are held, so an echo is
    // recognised while its number is still among them.
    if (ownPresence_.size() > 16) ownPresence_.pop_front();
    // The names before the section go as UTF-8 bytes, not in the legacy code
    // page: iptux reads a packet as UTF-8 only when the whole of it is valid
    // UTF-8, and any other in its candidate encodings ("candidacy_encode",
    // by default "gb18030,utf-16", its ProgramData), then lists us under a
    // name it made up and sends to us in that encoding, which we cannot
    // read. IP Messenger for Windows takes the names from the section. No
    // IPMSG_UTF8OPT all the same: these packets go to many at once.
    static const ipmsg::Utf8CodePage utf8;
    return ipmsg::EncodePresence(command | ipmsg::CapUtf8Opt, sender, {me_.nickname, me_.group}, utf8);
}

void Receiver::Journal(std::vector<Action>& actions, JournalEvent event, std::uint64_t id, const Clock& clock,
                       std::vector<std::pair<std::u16string, std::u16string>> fields) {
    JournalRecord record;
    record.event = event;
    record.localMs = clock.localMs;
    record.id = id;
    record.fields = std::move(fields);
    // Adds exactly one action, at the back. TakeMessage and Read set flags on actions.back() after
    // this call, so nothing may be added between the two.
    actions.push_back({Action::Kind::Journal, JournalLine(record), {}, false});
}

std::u16string Receiver::NicknameOf(std::uint32_t address, const std::u16string& user) const {
    const Peer* peer = peers_.Find(address);
    // The address alone is not enough: the user name must match as well. It is compared as
    // ShownName gives it, because that is the form the table holds.
    const bool known = peer && peer->user == ShownName(user) && !peer->nickname.empty();
    return known ? peer->nickname : user;
}

bool Receiver::IsKnown(std::uint32_t address) const {
    // With a list of allowed senders everyone who gets this far is on it, so each counts as known
    // and the quota for unknown senders does not apply.
    return !settings_.allowedSenders.empty() || peers_.Answered(address);
}

// Why a new message from this address finds no room, or none if it does.
std::optional<std::u16string> Receiver::NoRoomFor(std::uint32_t address, std::uint64_t nowMs) const {
    // The overall limit comes first, so with MaxUnread entries even a message that would only join
    // a summary is refused.
    if (unread_.size() >= MaxUnread) return u"уже " + DecimalText(MaxUnread) + u" непрочитанных";
    // The rest of a minute's flood joins its source's summary: no new entry,
    // and one summary a source stands beside its own entries.
    const bool summarized = rate_.Full(address, nowMs);
    std::size_t fromThere = 0, fromUnknown = 0;
    for (const Unread& entry : unread_) {
        // A summary already there takes the message without a new entry, so the limits for one
        // source and for unknown senders are passed over.
        if (summarized && entry.summary && entry.from.address == address) return std::nullopt;
        if (entry.from.address == address && !entry.summary) ++fromThere;
        if (!IsKnown(entry.from.address)) ++fromUnknown;
    }
    // A source at its limit is refused only while its rate has room. Beyond the rate its message
    // goes to a summary, which is not counted in fromThere.
    if (!summarized && fromThere >= MaxUnreadPerSource) {
        return u"уже " + DecimalText(MaxUnreadPerSource) + u" непрочитанных с этого адреса";
    }
    // This also holds for the first message of a new summary, since that one does add an entry.
    if (!IsKnown(address) && fromUnknown >= MaxUnreadUnknown) {
        return u"уже " + DecimalText(MaxUnreadUnknown) + u" непрочитанных от неизвестных отправителей";
    }
    return std::nullopt;
}

// Queue and Restore start a summary only when this finds none, so an address has at most one. Use
// the pointer before unread_ changes.
Unread* Receiver::SummaryFor(std::uint32_t address) {
    for (Unread& entry : unread_) {
        if (entry.summary && entry.from.address == address) return &entry;
    }
    return nullptr;
}

void Receiver::JoinSummary(Unread& summary, const Unread& message) {
    // The message is a fresh entry with a single id. Ids are added in order of arrival, so front()
    // and back() give the first and last that JournalEntry writes.
    summary.ids.push_back(message.ids.front());
    summary.lastCame = message.came;
    summary.files += message.files;
    // Once set, the flag stays set. The summary keeps the names of its first message, and later
    // ones are compared with those.
    summary.namesVary = summary.namesVary || message.user != summary.user || message.host != summary.host ||
                        message.nickname != summary.nickname;
}

void Receiver::JournalEntry(std::vector<Action>& actions, JournalEvent event, const Unread& entry, const Clock& clock) {
    if (!entry.summary) {
        Journal(actions, event, entry.ids.front(), clock);
        return;
    }
    // One line stands for the whole summary: ids 5, 7 and 9 give id 5, a count of 3 and a last id
    // of 9. ReadMarks::Add needs the address and the last id to find them all again after a
    // restart.
    Journal(actions, event, entry.ids.front(), clock,
            {{field::From, EndpointText(entry.from)},
             {field::SummaryMessages, DecimalText(entry.ids.size())},
             {field::SummaryLast, DecimalText(entry.ids.back())}});
}

std::size_t Receiver::UnreadMessages() const {
    std::size_t messages = 0;
    // A summary counts as many messages as it has ids, so this can exceed the number of entries.
    for (const Unread& entry : unread_) messages += entry.ids.size();
    return messages;
}

std::vector<Action> Receiver::Take(std::string_view bytes, bool tooLong, const ipmsg::Endpoint& from,
                                   const Clock& clock) {
    // A datagram whose handling failed is journalled, and nothing it would
    // have sent goes: an acknowledgement above all. What fails here too is
    // the platform's barrier's to journal.
    const auto unhandled = [&](std::u16string_view why) {
        // A new list is begun here, so the actions gathered before the failure are lost together
        // with the sends among them.
        std::vector<Action> actions;
        Journal(actions, JournalEvent::Notice, 0, clock,
                {{field::What, u"датаграмма от " + EndpointText(from) + u" (" + DecimalText(bytes.size()) +
                                   u" байт) не обработана: " + std::u16string(why) + u"; ответа на неё нет"}});
        return actions;
    };
    try {
        return TakeDatagram(bytes, tooLong, from, clock);
    } catch (const std::bad_alloc&) {
        return unhandled(u"не хватило памяти");
    } catch (...) {
        return unhandled(u"сбой");
    }
}

std::vector<Action> Receiver::TakeDatagram(std::string_view bytes, bool tooLong, const ipmsg::Endpoint& from,
                                           const Clock& clock) {
    std::vector<Action> actions;
    if (tooLong) return actions;
    // The relay request is compared byte for byte before parsing, because it is not handled as a
    // message with a mode.
    if (bytes == ipmsg::RelayRequest) {
        GrantRelay(from, clock, actions);
        return actions;
    }
    const auto datagram = ipmsg::ParseDatagram(bytes);
    if (!datagram) return actions;
    // Whoever sent it: the allowed senders are those whose messages we show.
    if (datagram->Mode() == ipmsg::RecvMsg) {
        PassOn(bytes, from, clock, actions);
        return actions;
    }
    if (!settings_.Allows(from.address)) {
        // From a sender not allowed only a message leaves a trace; its entries, queries and
        // receipt answers are dropped without a reply.
        if (datagram->Mode() == ipmsg::SendMsg) TakeRefused(*datagram, from, clock, actions);
        return actions;
    }
    switch (datagram->Mode()) {
        case ipmsg::SendMsg: TakeMessage(bytes, *datagram, from, clock, actions); break;
        case ipmsg::BrEntry: TakeEntry(*datagram, from, clock); break;
        case ipmsg::AnsEntry:
        case ipmsg::BrAbsence: {
            const ipmsg::Names names = ipmsg::DecodeNames(*datagram, legacy_);
            // Only an ANSENTRY can count as an answer, and only after an entry of ours has gone
            // out. With the entry sent at 10000, one at 17500 counts (7500 <= 8000) and one at
            // 18500 does not.
            const bool answersOurs = datagram->Mode() == ipmsg::AnsEntry && entrySentMs_ &&
                                     clock.tickMs - *entrySentMs_ <= AnswerWindowMs;
            peers_.Enter(from.address, names.user, names.nickname, answersOurs);
            break;
        }
        case ipmsg::BrExit: peers_.Leave(from.address); break;
        case ipmsg::GetInfo:
            // Past the limit for this address the query gets no reply at all, so a flood of them
            // brings no matching flood of packets.
            if (!replies_.TakeOne(Request::Info, from.address, clock.tickMs)) break;
            actions.push_back({Action::Kind::Send, Encode(ipmsg::SendInfo, VersionText, clock.unixSeconds), from});
            break;
        case ipmsg::GetAbsenceInfo:
            if (!replies_.TakeOne(Request::AbsenceInfo, from.address, clock.tickMs)) break;
            actions.push_back({Action::Kind::Send, Encode(ipmsg::SendAbsenceInfo, NotAbsent, clock.unixSeconds), from});
            break;
        case ipmsg::AnsReadMsg: TakeReceiptAnswer(*datagram, from, clock, actions); break;
        default: break;
    }
    return actions;
}

void Receiver::GrantRelay(const ipmsg::Endpoint& from, const Clock& clock, std::vector<Action>& actions) {
    // Only a program of this PC: no other host can send from a loopback address.
    if ((from.address >> 24) != 127) return;
    // A grant that could not be given is not reported; the asker notices only that RelayGranted
    // does not come.
    if (!relayGrants_.Grant(from, clock.unixSeconds)) return;
    actions.push_back({Action::Kind::Send, std::string(ipmsg::RelayGranted), from});
}

bool Receiver::Relays(const Clock& clock) const {
    return relayGrants_.AnyLive(clock.unixSeconds);
}

std::vector<Action> Receiver::PassAnswer(std::string_view datagram, const ipmsg::Endpoint& from, const Clock& clock) {
    std::vector<Action> actions;
    // The bytes go on without being parsed here, so the caller must know that they are an
    // acknowledgement, as JoinedSession checks before it fills an answer.
    PassOn(datagram, from, clock, actions);
    return actions;
}

void Receiver::PassOn(std::string_view bytes, const ipmsg::Endpoint& from, const Clock& clock,
                      std::vector<Action>& actions) {
    const std::vector<ipmsg::Endpoint>& posts = relayGrants_.Live(clock.unixSeconds);
    if (bytes.empty()) return;
    for (const ipmsg::Endpoint& post : posts) {
        // The sender's endpoint is wrapped in with the bytes, since the post receives the packet
        // from us and could not tell otherwise who acknowledged.
        actions.push_back({Action::Kind::Send, ipmsg::WrapRelayed(from, bytes), post});
    }
}

void Receiver::TakeRefused(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock,
                           std::vector<Action>& actions, std::u16string_view why, const std::u16string* signature) {
    // Not ours to show; a message is still journalled, so that nothing sent
    // to this PC vanishes without a word, but each once, and no faster than
    // the rate one sender's messages are shown at: every sender outside
    // AllowedSenders shares that rate, so none of them can fill the journal.
    const std::uint64_t key =
        DuplicateKeyOf(from.address, datagram.user, datagram.host, datagram.packet, datagram.text);
    // The key is looked up first, so a repeat does not use up the shared rate. When the rate is
    // spent the key is not added either, so a later copy can still be journalled.
    if (refusedKeys_.Contains(key, clock.unixSeconds) || !refusedRate_.TakeOne(0, clock.tickMs)) return;
    refusedKeys_.Add(key, from.address, clock.unixSeconds);
    const ipmsg::Names names = ipmsg::DecodeNames(datagram, legacy_);
    std::vector<std::pair<std::u16string, std::u16string>> fields = {
        {field::From, EndpointText(from)},
        {field::User, names.user},
        {field::Host, names.host},
        {field::Packet, Latin(datagram.packet)},
        {field::Command, DecimalText(datagram.command)},
        {field::Acknowledgement, u"нет: " + std::u16string(why)},
        {field::Showing, DisplayText(Display::Not, why)}};
    if (signature) fields.emplace_back(field::Signature, *signature);
    fields.emplace_back(field::Text, ipmsg::DecodeText(datagram.text, datagram.Has(ipmsg::Utf8Opt), legacy_));
    // A refused message takes an id too, though it enters neither unread_ nor pending_ and no
    // duplicate key is kept for it in keys_.
    Journal(actions, JournalEvent::Received, nextId_++, clock, std::move(fields));
}

void Receiver::TakeEntry(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock) {
    const ipmsg::Names names = ipmsg::DecodeNames(datagram, legacy_);
    // Our own entry, come back through the broadcast, is no peer to answer;
    // another program with our names (iptux on a PC of the same name and
    // user) is one, and its numbers are not ours.
    if (names.user == me_.user && names.host == me_.host &&
        std::find(ownPresence_.begin(), ownPresence_.end(), datagram.packet) != ownPresence_.end()) {
        return;
    }
    // Passing false does not demote a peer that answered before: Enter keeps the earlier flag. The
    // names are renewed even if no answer is sent below.
    peers_.Enter(from.address, names.user, names.nickname, false);
    std::size_t pending = 0;
    for (const Timed& timed : timed_) {
        if (timed.command != ipmsg::AnsEntry) continue;
        if (timed.to.address == from.address) return;  // answered once, when it comes due
        ++pending;
    }
    // The number waiting is checked before TakeOne, so a full queue does not also use up the
    // address's turn.
    if (pending >= MaxPendingEntryAnswers || !replies_.TakeOne(Request::Entry, from.address, clock.tickMs)) return;
    const std::uint32_t spread = peers_.Size() > ManyPeers ? 4096 : 1024;
    // Both bounds are included, hence spread - 1: the answer goes 0 to 1023 ms from now, or 0 to
    // 4095 ms when many peers are known. Random delays keep the PCs from answering one broadcast
    // together.
    const std::uint64_t delay = std::uniform_int_distribution<std::uint32_t>(0, spread - 1)(random_);
    // With one copy and receiptOf 0 Due sends this once and drops it. The datagram is left empty,
    // so it gets its packet number when it is sent.
    timed_.push_back({clock.tickMs + delay, from, ipmsg::AnsEntry, {}, 0, 1, {}, 0});
}

Receiver::Admission Receiver::Admit(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock,
                                    bool wantsAck) {
    // Starts as admitted and shown alone; each case below changes only what differs. The words for
    // showing and acknowledgement go into the journal line, and Restore reads the first of them
    // back.
    Admission admission{DisplayText(Display::Alone), wantsAck ? u"да" : u"не просили"};
    // The order matters. What cannot be read is refused first, then what finds no room, and
    // TakeOne comes last, so it is reached only by a message that will be queued.
    if (datagram.Has(ipmsg::EncryptOpt)) {
        admission.showing = DisplayText(Display::Not, u"зашифровано, прочитать нельзя");
        admission.ack = u"нет: зашифровано, прочитать нельзя";
        admission.queued = false;
    } else if (const auto full = NoRoomFor(from.address, clock.tickMs)) {
        admission.showing = DisplayText(Display::Not, *full);
        if (wantsAck) admission.ack = u"нет: " + *full;
        admission.queued = false;
    } else if (storedBytes_ >= MaxStoredBytes) {
        admission.showing = DisplayText(Display::Not, u"хранилище непрочитанных заполнено");
        if (wantsAck) admission.ack = admission.showing;
        admission.queued = false;
    } else if (!rate_.TakeOne(from.address, clock.tickMs)) {
        admission.showing = DisplayText(Display::InSummary);
        admission.summarized = true;
    }
    return admission;
}

void Receiver::KeepPending(std::uint64_t key, std::uint32_t address, std::uint64_t id, const std::string& line,
                           std::string seenLine) {
    // Holds the line and key until Kept reports the line written. Until then a copy is answered by
    // RetryLine with the same line and the same id.
    pending_.push_back({key, address, id, line, std::move(seenLine)});
    storedBytes_ += pending_.back().line.size();
    // The oldest gives way: a copy of it would come as a new message.
    if (pending_.size() > MaxUnread) {
        // storedBytes_ must fall by what was added for this line, or the lost entry would use up
        // storage for good.
        storedBytes_ -= pending_.front().line.size();
        pending_.pop_front();
    }
}

void Receiver::TakeMessage(std::string_view bytes, const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from,
                           const Clock& clock, std::vector<Action>& actions) {
    // No acknowledgement goes for a broadcast, an automatic reply or an encrypted message, even if
    // the sender asked for one.
    const bool wantsAck = datagram.Has(ipmsg::SendCheckOpt) && !datagram.Has(ipmsg::BroadcastOpt) &&
                          !datagram.Has(ipmsg::AutoRetOpt) && !datagram.Has(ipmsg::EncryptOpt);
    const auto acknowledge = [&](bool needsJournal) {
        if (!wantsAck) return;
        // needsJournal ties the acknowledgement to the journal line beside it, so that the sender
        // is not told of a message whose line failed to be written.
        actions.push_back({Action::Kind::Send, Encode(ipmsg::RecvMsg, datagram.packet, clock.unixSeconds), from,
                           needsJournal});
    };
    const std::uint64_t key =
        DuplicateKeyOf(from.address, datagram.user, datagram.host, datagram.packet, datagram.text);
    // Keys enter keys_ only in Kept, after the line was written. A copy found here can therefore
    // be acknowledged without another line.
    if (keys_.Contains(key, clock.unixSeconds)) {
        acknowledge(false);
        return;
    }
    // The message is queued but its line is not yet confirmed. The line is tried again, and the
    // acknowledgement depends on it once more.
    if (RetryLine(key, actions)) {
        acknowledge(true);
        return;
    }

    const ipmsg::Names names = ipmsg::DecodeNames(datagram, legacy_);
    const std::u16string text = ipmsg::DecodeText(datagram.text, datagram.Has(ipmsg::Utf8Opt), legacy_);
    const TrustVerdict verdict = trust_.Judge(bytes, datagram, names, text, from, clock.unixSeconds);
    const std::u16string signature = TrustText(verdict);
    // This comes before an id is taken and before Admit, so a message refused here uses neither a
    // place nor its address's rate.
    if (settings_.onlyTrusted && verdict.trust != Trust::Confirmed) {
        // The refusal packet goes only to a sender whose message was signed and asked for an
        // acknowledgement. Others are refused with a journal line alone.
        if (verdict.Signed() && wantsAck) {
            actions.push_back({Action::Kind::Send, ipmsg::EncodeOnlySignedRefusal(datagram.packet), from});
        }
        TakeRefused(datagram, from, clock, actions, u"принимаются только подписанные закреплённым ключом (OnlyTrusted)",
                    &signature);
        return;
    }
    const std::u16string nickname = NicknameOf(from.address, names.user);
    // Every message that gets this far takes a number, also one that Admit turns away, because its
    // journal line needs one.
    const std::uint64_t id = nextId_++;

    const Admission admission = Admit(datagram, from, clock, wantsAck);
    Unread entry = EntryOf(datagram, from, names, nickname, text, clock);
    entry.ids = {id};
    if (verdict.trust == Trust::Confirmed) entry.confirmedBy = verdict.keyName;

    std::vector<std::pair<std::u16string, std::u16string>> fields = {{field::From, EndpointText(from)},
                                                                      {field::User, names.user},
                                                                      {field::Host, names.host},
                                                                      {field::Nickname, nickname},
                                                                      {field::Packet, Latin(datagram.packet)},
                                                                      {field::Command, DecimalText(datagram.command)},
                                                                      {field::Acknowledgement, admission.ack},
                                                                      {field::Showing, admission.showing}};
    if (entry.files != 0) fields.emplace_back(field::Files, DecimalText(entry.files));
    fields.emplace_back(field::Signature, signature);
    fields.emplace_back(field::Text, text);
    Journal(actions, JournalEvent::Received, id, clock, std::move(fields));
    // Noted now because entry is moved into Queue below, while the ReleaseFiles packet goes last.
    const bool files = entry.files != 0;
    // A message not queued gets its journal line but no key and no acknowledgement. A copy sent
    // later is judged afresh and can be shown if there is room by then.
    if (admission.queued) {
        std::string seenLine = trust_.Remember(verdict, clock.unixSeconds);
        // The last action is still the journal line added just above. unread sends it to the store
        // of unread messages as well, and keeps names the id that Kept expects back;
        // JoinedSession::Kept also takes a nonzero value to mean queued.
        actions.back().unread = true;
        actions.back().keeps = id;
        // The line is copied for pending_ here, since the action keeps its own for writing.
        KeepPending(key, from.address, id, actions.back().bytes, std::move(seenLine));
        Queue(std::move(entry), admission.summarized);
        // Added after the journal action on which it depends.
        acknowledge(true);
    }
    // The files are released even if the message was not queued, since files are not accepted
    // either way.
    if (files) {
        actions.push_back({Action::Kind::Send, Encode(ipmsg::ReleaseFiles, datagram.packet, clock.unixSeconds), from});
    }
}

void Receiver::Queue(Unread entry, bool summarized) {
    if (!summarized) {
        unread_.push_back(std::move(entry));
    } else if (Unread* summary = SummaryFor(entry.from.address)) {
        JoinSummary(*summary, entry);
    } else {
        // The first message over the rate becomes the summary itself. Its text and confirmed key
        // are cleared, as they would speak for one message out of several, and sealed is reset, so
        // reading a summary sends no receipt.
        entry.summary = true;
        entry.text.clear();
        entry.sealed = false;
        entry.confirmedBy.clear();
        entry.lastCame = entry.came;
        unread_.push_back(std::move(entry));
    }
}

// A copy of a message on screen whose line was not written: the line again.
bool Receiver::RetryLine(std::uint64_t key, std::vector<Action>& actions) const {
    // A linear search will do, as KeepPending holds pending_ to MaxUnread entries.
    const auto waiting =
        std::find_if(pending_.begin(), pending_.end(), [&](const Pending& pending) { return pending.key == key; });
    if (waiting == pending_.end()) return false;
    // Read meanwhile, it is journalled but not stored as unread.
    actions.push_back({Action::Kind::Journal, waiting->line, {}, false, IsUnread(waiting->id), waiting->id});
    return true;
}

bool Receiver::IsUnread(std::uint64_t id) const {
    return std::any_of(unread_.begin(), unread_.end(), [&](const Unread& entry) {
        // An entry may be a summary with many ids, so each list is searched and not just its first
        // id.
        return std::find(entry.ids.begin(), entry.ids.end(), id) != entry.ids.end();
    });
}

std::vector<Action> Receiver::Kept(std::uint64_t id, const Clock& clock) {
    std::vector<Action> actions;
    const auto pending =
        std::find_if(pending_.begin(), pending_.end(), [&](const Pending& entry) { return entry.id == id; });
    // An id that was already reported, or that gave way in KeepPending, is no longer here and
    // leads to nothing.
    if (pending == pending_.end()) return actions;
    // The waiting line's bytes come off first; Store adds them again if the line moves there, so
    // they are not counted twice.
    storedBytes_ -= pending->line.size();
    // A message read while its line was waiting is not stored, or a restart would bring it back.
    // Its key is added all the same.
    if (IsUnread(id)) {
        ++storeLines_;
        Store(id, std::move(pending->line));
    }
    // Only now does a copy count as known. Added earlier, the key would let TakeMessage
    // acknowledge a message whose line might never be written.
    actions.push_back({Action::Kind::DuplicateKey, keys_.Add(pending->key, pending->address, clock.unixSeconds), {}, false});
    // A confirmed message's signature is kept as durably as its key, and as late.
    if (!pending->seenLine.empty()) {
        actions.push_back({Action::Kind::DuplicateKey, std::move(pending->seenLine), {}, false});
    }
    // Erased last, since the iterator is used up to here.
    pending_.erase(pending);
    return actions;
}

void Receiver::Store(std::uint64_t id, std::string line) {
    // Takes off the bytes of a line already held under this id before the new one is counted.
    Unstore(id);
    storedBytes_ += line.size();
    stored_[id] = std::move(line);
}

void Receiver::Unstore(std::uint64_t id) {
    const auto stored = stored_.find(id);
    if (stored == stored_.end()) return;
    storedBytes_ -= stored->second.size();
    stored_.erase(stored);
}

std::optional<std::string> Receiver::UnreadRewrite(bool always) {
    // The file grows by appended lines, read ones included, and is written whole only when it is
    // mostly out of date: with 10 messages stored the limit is 84 lines, so the 85th brings a
    // rewrite.
    if (!always && storeLines_ <= 2 * stored_.size() + 64) return std::nullopt;
    std::string file;
    for (const auto& [id, line] : stored_) file += line;
    storeLines_ = stored_.size();
    // May be empty when nothing is unread. That is still a rewrite, unlike nullopt, which leaves
    // the file alone.
    return file;
}

void Receiver::TakeReceiptAnswer(const ipmsg::Datagram& datagram, const ipmsg::Endpoint& from, const Clock& clock,
                                 std::vector<Action>& actions) {
    // The number as C's atol reads it, as IP Messenger for Windows reads ours.
    std::string_view text = datagram.text;
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
    // Stops at the first character that is not a digit: " +123abc" gives "123". No digits at all
    // gives an empty text, which matches no receipt.
    const std::string_view digits = text.substr(0, std::min(text.find_first_not_of("0123456789"), text.size()));
    for (auto it = timed_.begin(); it != timed_.end(); ++it) {
        // The answer must come from the very endpoint the receipt went to, port included. Entries
        // with receiptOf 0 are presence packets or receipts for nobody's answer and are passed
        // over.
        if (it->receiptOf == 0 || !(it->to == from) || digits != std::to_string(it->receiptNumber)) continue;
        Journal(actions, JournalEvent::ReceiptAnswered, it->receiptOf, clock);
        // Erasing the entry also stops the copies still to be sent and the later note that no
        // answer came.
        timed_.erase(it);
        return;
    }
}

std::vector<Action> Receiver::Announce(const std::vector<ipmsg::Endpoint>& targets, const Clock& clock) {
    std::vector<Action> actions;
    for (const ipmsg::Endpoint& to : targets) {
        actions.push_back({Action::Kind::Send, EncodeOwnPresence(ipmsg::NoOperation, clock.unixSeconds), to});
        // The entry itself is only queued here, so it goes out only if Due is called once its time
        // has come.
        timed_.push_back({clock.tickMs + EntryAfterNoOperationMs, to, ipmsg::BrEntry, {}, 0, 1, {}, 0});
    }
    return actions;
}

std::vector<Action> Receiver::Farewell(const std::vector<ipmsg::Endpoint>& targets, const Clock& clock) {
    std::vector<Action> actions;
    for (const ipmsg::Endpoint& to : targets) {
        // Sent directly and not through timed_, so nothing depends on a later call of Due.
        actions.push_back({Action::Kind::Send, EncodeOwnPresence(ipmsg::BrExit, clock.unixSeconds), to});
    }
    return actions;
}

std::vector<Action> Receiver::Due(const Clock& clock) {
    std::vector<Action> actions;
    // No step in the loop header: erasing moves the next entry to index i, so i grows only when an
    // entry stays.
    for (std::size_t i = 0; i < timed_.size();) {
        Timed& timed = timed_[i];
        if (timed.dueMs > clock.tickMs) {
            ++i;
            continue;
        }
        // No copies left means that the last one went an interval ago and TakeReceiptAnswer has
        // not removed the entry, so the receipt is journalled as unanswered.
        if (timed.copiesLeft == 0) {
            Journal(actions, JournalEvent::ReceiptUnanswered, timed.receiptOf, clock);
            timed_.erase(timed_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const bool presence = timed.command == ipmsg::BrEntry || timed.command == ipmsg::AnsEntry;
        // Starts the window in which TakeDatagram counts an ANSENTRY as an answer to us. It is set
        // when the entry is sent, not when Announce queues it.
        if (timed.command == ipmsg::BrEntry) entrySentMs_ = clock.tickMs;
        // A ready datagram is sent as it is, so all copies of a receipt carry the number its
        // answer will name. The others are encoded now and get a fresh number.
        actions.push_back({Action::Kind::Send,
                           !timed.datagram.empty() ? timed.datagram
                           : presence              ? EncodeOwnPresence(timed.command, clock.unixSeconds)
                                                   : Encode(timed.command, timed.extra, clock.unixSeconds),
                           timed.to});
        --timed.copiesLeft;
        // Only a receipt with READCHECKOPT is answered, so only that one waits.
        if (timed.receiptOf == 0 || (timed.command & ipmsg::ReadCheckOpt) == 0) {
            timed_.erase(timed_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // After the last copy, one more interval to hear the answer.
        timed.dueMs = clock.tickMs + ReceiptIntervalMs;
        ++i;
    }
    return actions;
}

// The earliest due time, or none when nothing waits. Call it again after anything that queues a
// packet, since that can bring the time forward.
std::optional<std::uint64_t> Receiver::NextWake() const {
    std::optional<std::uint64_t> wake;
    for (const Timed& timed : timed_) {
        if (!wake || timed.dueMs < *wake) wake = timed.dueMs;
    }
    return wake;
}

std::vector<Action> Receiver::Shown(std::size_t index, const Clock& clock) {
    std::vector<Action> actions;
    // An entry is journalled as shown once. Messages that join a summary afterwards add no further
    // line, since JoinSummary leaves the flag as it is.
    if (index >= unread_.size() || unread_[index].shownJournalled) return actions;
    unread_[index].shownJournalled = true;
    JournalEntry(actions, JournalEvent::Shown, unread_[index], clock);
    return actions;
}

std::vector<Action> Receiver::Read(std::size_t index, const Clock& clock) {
    std::vector<Action> actions;
    if (index >= unread_.size()) return actions;
    // The entry is moved out before its place is erased, because the journal and the receipt below
    // still need it. Later entries move down by one, so indexes held outside change.
    const Unread entry = std::move(unread_[index]);
    unread_.erase(unread_.begin() + static_cast<std::ptrdiff_t>(index));
    JournalEntry(actions, JournalEvent::Read, entry, clock);
    // The store keeps the read line too, so that a restart does not bring
    // back what was read before the store was next written whole.
    bool stored = false;
    // Only ids already in stored_ matter. One whose line still waits in pending_ is not there yet,
    // and Kept will see that it is no longer unread.
    for (std::uint64_t id : entry.ids) {
        if (stored_.count(id) == 0) continue;
        Unstore(id);
        stored = true;
    }
    if (stored) {
        // The last action is still the read line from JournalEntry; the flag sends it to the
        // unread store as well, whose line count rises with it.
        actions.back().unread = true;
        ++storeLines_;
    }
    // Only a sealed message is answered with a receipt. It is repeated and waited for only if the
    // sender set ReadCheckOpt; otherwise one copy goes.
    if (entry.sealed) {
        const std::uint32_t command = ipmsg::ReadMsg | (entry.readCheck ? ipmsg::ReadCheckOpt : 0);
        Timed receipt{clock.tickMs, entry.from, command, {}, entry.ids.front(),
                      entry.readCheck ? ReceiptCopies : 1, {}, 0};
        receipt.datagram = Encode(command, entry.packet, clock.unixSeconds);
        // Must follow Encode directly: lastPacket_ is the number just used, and TakeReceiptAnswer
        // compares the answer with it.
        receipt.receiptNumber = lastPacket_;
        timed_.push_back(std::move(receipt));
        // The receipt is due at once, so this sends its first copy. Other packets whose time has
        // come go out in the same call.
        const auto more = Due(clock);
        actions.insert(actions.end(), more.begin(), more.end());
        Journal(actions, JournalEvent::ReceiptSent, entry.ids.front(), clock);
    }
    return actions;
}

std::optional<std::string> Receiver::KeysRewrite() {
    // Message keys and seen signatures share one kind of action in Kept and one file here. If
    // either wants a rewrite both are written, or the other's lines would be lost.
    if (!keys_.WantsRewrite() && !trust_.SeenWantsRewrite()) return std::nullopt;
    return keys_.Rewrite() + trust_.SeenRewrite();
}

void Receiver::Restore(const std::vector<JournalRecord>& records) {
    std::vector<const JournalRecord*> received;
    ReadMarks read;
    for (const JournalRecord& record : records) {
        // Each record counts, whatever its event, so new ids begin above the highest one in the
        // journal.
        if (record.id >= nextId_) nextId_ = record.id + 1;
        // Pointers into records, which stays unchanged here. Messages are decided on only after
        // this pass, because the line that says one was read comes after the one that says it
        // came.
        if (record.event == JournalEvent::Received) received.push_back(&record);
        if (record.event == JournalEvent::Read) read.Add(record);
    }
    read.Sort();
    const auto text = [](const JournalRecord& record, std::u16string_view name) {
        const std::u16string* value = record.Field(name);
        return value ? *value : std::u16string();
    };
    for (const JournalRecord* record : received) {
        // An id already stored is not taken twice. RetryLine can leave the same line in the
        // journal more than once.
        if (stored_.count(record->id) != 0) continue;
        const std::optional<Display> display = DisplayOf(text(*record, field::Showing));
        // Messages that were refused, or whose display word cannot be read, were never on the
        // screen as unread and are not brought back.
        if (!display || *display == Display::Not) continue;
        const bool inSummary = *display == Display::InSummary;
        if (read.Covers(*record, inSummary)) continue;
        Unread entry;
        entry.ids = {record->id};
        const std::u16string from = text(*record, field::From);
        const auto colon = from.find(u':');
        ParseAddress(std::u16string_view(from).substr(0, colon), entry.from.address);
        entry.user = ShownName(text(*record, field::User));
        entry.host = ShownName(text(*record, field::Host));
        entry.nickname = ShownName(text(*record, field::Nickname));
        entry.came = LocalTimeText(record->localMs);
        entry.text = ShownText(text(*record, field::Text));
        // Taken from the signature's text in the journal, since the signature itself is not judged
        // again here.
        entry.confirmedBy = ConfirmedByOf(text(*record, field::Signature)).value_or(u"");
        const std::u16string command = text(*record, field::Command);
        std::uint64_t bits = 0;
        for (char16_t unit : command) bits = bits * 10 + static_cast<std::uint64_t>(unit - u'0');
        entry.sealed = (bits & ipmsg::SecretOpt) != 0;
        entry.readCheck = (bits & ipmsg::ReadCheckOpt) != 0;
        entry.packet = unicode::Utf8FromUtf16(text(*record, field::Packet));
        entry.files = static_cast<std::size_t>(unicode::DecimalValue(text(*record, field::Files), 9).value_or(0));
        if (colon != std::u16string::npos) {
            std::uint32_t port = 0;
            for (char16_t unit : from.substr(colon + 1)) port = port * 10 + static_cast<std::uint32_t>(unit - u'0');
            entry.from.port = static_cast<std::uint16_t>(port);
        }
        if (inSummary) {
            // A summary already restored takes the message before the limit below is looked at,
            // because it adds no entry. Its line is stored too, so each message of a summary can
            // come back on the next start.
            if (Unread* summary = SummaryFor(entry.from.address)) {
                JoinSummary(*summary, entry);
                Store(record->id, JournalLine(*record));
                continue;
            }
            // Makes the first message into a summary in the same way as Queue; the two must stay
            // alike, or an entry would look different after a restart.
            entry.summary = true;
            entry.text.clear();
            entry.sealed = false;
            entry.confirmedBy.clear();
            entry.lastCame = entry.came;
        }
        if (unread_.size() >= MaxUnread) continue;
        Store(record->id, JournalLine(*record));
        unread_.push_back(std::move(entry));
    }
}

std::vector<Action> Receiver::TakePassed(std::string_view bytes, const ipmsg::Endpoint& from, const Clock& clock) {
    const auto datagram = ipmsg::ParseDatagram(bytes);
    // Only messages are handled here. Anything else gives no actions and changes nothing in this
    // receiver.
    if (!datagram || datagram->Mode() != ipmsg::SendMsg) return {};
    std::vector<Action> actions = Take(bytes, false, from, clock);
    // Acknowledgements, refusals and file releases are dropped, as the reply goes to the holder
    // through JoinedSession::Kept. A known copy led only to an acknowledgement, so its list is now
    // empty, which Kept takes as already here.
    std::erase_if(actions, [](const Action& action) { return action.kind == Action::Kind::Send; });
    return actions;
}

}  // namespace netrecv
