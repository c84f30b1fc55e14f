/*
 * Shares the messages one receiver takes with other sessions on the same host. While it is the
 * holder, sessions join over loopback, PassOn sends each of them the message under a number, and
 * the acknowledgement waits until they have replied or the wait runs out; Answer then releases it
 * with the number of sessions that showed the message. Nothing is sent from here: methods return a
 * HubStep of datagrams and notes for the caller to act on, and Due has to be called by the time
 * NextWake gives. passing_ holds the messages in flight, recent_ the counts of answered ones.
 */
#include "netrecv/core/session_hub.h"

#include <algorithm>

#include "ipmsg/parse.h"
#include "ipmsg/session_count.h"
#include "netrecv/core/display_text.h"
#include "netrecv/core/duplicates.h"
#include "unicode/decimal.h"
#include "unicode/utf8.h"

namespace netrecv {

namespace {

constexpr std::size_t TagBytes = HubTagBytes;

bool Tagged(std::string_view bytes, std::string_view tag) { return bytes.substr(0, TagBytes) == tag; }

std::u16string SessionText(const std::string& name, const ipmsg::Endpoint& at) {
    std::u16string decoded;
    if (!unicode::Utf16FromUtf8(name, decoded)) decoded.clear();
    const std::u16string shown = ShownName(decoded);
    return (shown.empty() ? u"?" : shown) + u" (порт " + unicode::DecimalText(at.port) + u")";
}

}  // namespace

// Writes the highest byte first: 0x1234 with a count of 2 becomes 12 34. HubNumber reads the same
// order back.
void PutHubNumber(std::string& bytes, std::uint64_t value, int count) {
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// The caller must have made sure that `count` bytes follow `at`, as TakeFromSession does by
// comparing the datagram's size.
std::uint64_t HubNumber(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    // The cast keeps a byte above 0x7F from being sign-extended over the bytes already read.
    for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

bool IsHubDatagram(std::string_view bytes) {
    return Tagged(bytes, JoinTag) || Tagged(bytes, HeldTag) || Tagged(bytes, PassTag) || Tagged(bytes, KeptTag) ||
           Tagged(bytes, LeaveTag) || Tagged(bytes, WantTag) || Tagged(bytes, AnswerTag);
}

std::optional<std::uint64_t> MessageKey(std::string_view bytes, const ipmsg::Endpoint& from) {
    const auto datagram = ipmsg::ParseDatagram(bytes);
    if (!datagram || datagram->Mode() != ipmsg::SendMsg) return std::nullopt;
    return DuplicateKeyOf(from.address, datagram->user, datagram->host, datagram->packet, datagram->text);
}

// After a takeover, messages wait until joinsUntilMs_ so that sessions have time to join the new
// holder. Sessions and messages in flight start empty, while recent_ and the numbering carry on.
void SessionHub::Hold(std::uint64_t tickMs, bool tookOver) {
    holder_ = true;
    joinsUntilMs_ = tookOver ? tickMs + NewHolderWaitMs : 0;
    sessions_.clear();
    passing_.clear();
}

void SessionHub::Stop() {
    holder_ = false;
    sessions_.clear();
    passing_.clear();
}

// True only for a join from a loopback endpoint that has not joined yet. TakeFromSession ignores
// such a join unless it is told `checked`.
bool SessionHub::NeedsCheck(std::string_view bytes, const ipmsg::Endpoint& from) const {
    if (!holder_ || !Tagged(bytes, JoinTag) || (from.address >> 24) != 127) return false;
    return std::none_of(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.at == from; });
}

HubStep SessionHub::TakeFromSession(std::string_view bytes, const ipmsg::Endpoint& from, bool checked,
                                    std::uint64_t tickMs) {
    HubStep step;
    // Only a program of this host can send from a loopback address.
    if (!holder_ || (from.address >> 24) != 127) return step;
    auto session = std::find_if(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.at == from; });
    if (Tagged(bytes, JoinTag)) {
        if (session == sessions_.end()) {
            // The step is still empty here, so a refused join gets no HeldTag reply.
            if (!checked || sessions_.size() >= MaxSessions || bytes.size() > TagBytes + MaxSessionNameBytes) return step;
            sessions_.push_back({from, std::string(bytes.substr(TagBytes)), tickMs});
            step.notes.push_back(u"сеанс " + SessionText(sessions_.back().name, from) +
                                 u" присоединился: сеансов с Netrecv — " + unicode::DecimalText(sessions_.size() + 1));
            // What is still waiting for its acknowledgement reaches it too.
            for (Passing& passing : passing_) {
                if (passing.answered) continue;
                passing.waiting.push_back(from);
                // The answer may now carry a count, even if no session had joined when the message
                // came.
                passing.counted = true;
                step.sends.push_back({passing.pass, from});
            }
        } else {
            // A repeated join only renews the time from which Due measures silence; the name stays
            // as first given.
            session->heardMs = tickMs;
        }
        step.sends.push_back({std::string(HeldTag), from});
        return step;
    }
    if (session == sessions_.end()) return step;
    session->heardMs = tickMs;
    // A reply is the tag, 8 bytes of message number and 1 byte that is nonzero when the session
    // showed the message.
    if (Tagged(bytes, KeptTag) && bytes.size() == TagBytes + 9) {
        const bool shown = bytes[TagBytes + 8] != '\0';
        const std::uint64_t number = HubNumber(bytes, TagBytes, 8);
        for (Passing& passing : passing_) {
            if (passing.number != number) continue;
            const auto waiting = std::find(passing.waiting.begin(), passing.waiting.end(), from);
            // A second reply from the same session finds it no longer waiting, so it is not
            // counted twice.
            if (waiting == passing.waiting.end()) break;
            passing.waiting.erase(waiting);
            if (shown) ++passing.kept;
            // While sessions may still join, an empty waiting list does not mean that all have
            // replied; the answer is then left to Due.
            if (passing.waiting.empty() && tickMs >= joinsUntilMs_) Answer(passing, step);
            break;
        }
        // An answered message stays while a session still owes its reply, so that Due can send it
        // the pass again.
        std::erase_if(passing_, [](const Passing& p) { return p.answered && p.waiting.empty(); });
    } else if (bytes == WantTag) {
        session->wantsUntilMs = tickMs + WantForMs;
    } else if (bytes == LeaveTag) {
        step.notes.push_back(u"сеанс " + SessionText(session->name, from) + u" завершил Netrecv");
        // This erases the element `session` points to, so the note has to be built first. Messages
        // left waiting for nobody are answered by a later Due.
        Forget(from);
        std::erase_if(passing_, [&](Passing& p) { return p.answered && p.waiting.empty(); });
    }
    return step;
}

HubStep SessionHub::PassOn(std::uint64_t key, std::string_view datagram, const ipmsg::Endpoint& from,
                           std::optional<HubSend> acknowledgement, std::uint64_t tickMs) {
    HubStep step;
    const bool waitForJoins = tickMs < joinsUntilMs_;
    // With no session to wait for, now or soon, the acknowledgement goes out at once and without a
    // count.
    if (!holder_ || (sessions_.empty() && !waitForJoins)) {
        if (acknowledgement) step.sends.push_back(std::move(*acknowledgement));
        return step;
    }
    // The oldest in flight is answered with what it has: the table is bounded.
    if (passing_.size() >= MaxPassing) {
        Answer(passing_.front(), step);
        passing_.pop_front();
    }
    Passing passing;
    passing.key = key;
    passing.number = nextNumber_++;
    passing.pass = std::string(PassTag);
    PutHubNumber(passing.pass, passing.number, 8);
    PutHubNumber(passing.pass, from.address, 4);
    PutHubNumber(passing.pass, from.port, 2);
    passing.pass += datagram;
    passing.counted = !sessions_.empty();
    for (const Session& session : sessions_) {
        passing.waiting.push_back(session.at);
        step.sends.push_back({passing.pass, session.at});
    }
    if (acknowledgement) passing.acknowledgements.push_back(std::move(*acknowledgement));
    // After a takeover the answer waits at least until the joining time ends, even if AckWaitMs
    // runs out sooner.
    passing.answerMs = std::max(tickMs + AckWaitMs, joinsUntilMs_);
    passing.againMs = tickMs + PassAgainMs;
    passing.endMs = tickMs + PassForMs;
    passing_.push_back(std::move(passing));
    return step;
}

// A copy of a message still unanswered adds its acknowledgement to that message's, and they leave
// together with one count. A copy of one answered lately gets the remembered count at once.
// Otherwise it is passed on like a new message if sessions exist or may still join, and failing
// that simply acknowledged.
HubStep SessionHub::Copy(std::uint64_t key, std::string_view datagram, const ipmsg::Endpoint& from,
                         HubSend acknowledgement, std::uint64_t tickMs) {
    HubStep step;
    for (Passing& passing : passing_) {
        if (passing.key != key || passing.answered) continue;
        passing.acknowledgements.push_back(std::move(acknowledgement));
        return step;
    }
    // Remembered counts are at least 1, as Answer includes this receiver, so 0 can stand for a key
    // that is not found.
    if (const std::uint32_t sessions = RecentSessions(key); sessions > 0) {
        acknowledgement.bytes = ipmsg::WithSessions(std::move(acknowledgement.bytes), sessions);
    } else if (!sessions_.empty() || tickMs < joinsUntilMs_) {
        return PassOn(key, datagram, from, std::move(acknowledgement), tickMs);
    }
    step.sends.push_back(std::move(acknowledgement));
    return step;
}

HubStep SessionHub::PassAnswer(std::string_view datagram, const ipmsg::Endpoint& from, std::uint64_t tickMs) {
    HubStep step;
    if (!holder_ || sessions_.empty() || datagram.size() > MaxAnswerBytes) return step;
    const auto parsed = ipmsg::ParseDatagram(datagram);
    if (!parsed || parsed->Mode() != ipmsg::RecvMsg) return step;
    if (tickMs / 1000 != answerSecond_) {
        answerSecond_ = tickMs / 1000;
        answersThisSecond_ = 0;
    }
    std::string answer(AnswerTag);
    PutHubNumber(answer, from.address, 4);
    PutHubNumber(answer, from.port, 2);
    answer += datagram;
    for (const Session& session : sessions_) {
        if (tickMs >= session.wantsUntilMs) continue;
        if (answersThisSecond_ >= MaxAnswersEverySecond) break;
        // The limit counts datagrams sent, not answers received: one answer passed to three
        // sessions uses up three.
        ++answersThisSecond_;
        step.sends.push_back({answer, session.at});
    }
    return step;
}

bool SessionHub::Concerns(std::uint64_t key, std::uint64_t tickMs) const {
    if (!holder_) return false;
    const auto same = [&](const auto& entry) { return entry.key == key; };
    // Messages in flight and remembered counts matter even after the last session has gone, since
    // a copy may still need them.
    return !sessions_.empty() || tickMs < joinsUntilMs_ || std::any_of(passing_.begin(), passing_.end(), same) ||
           std::any_of(recent_.begin(), recent_.end(), same);
}

void SessionHub::Answer(Passing& passing, HubStep& step) {
    if (passing.answered) return;
    passing.answered = true;
    // This receiver counts as one, so two sessions that showed the message give 3.
    const std::uint32_t sessions = passing.kept + 1;
    // A message that no session was ever given leaves no count behind, and its acknowledgements go
    // out unchanged.
    if (passing.counted) {
        if (recent_.size() >= MaxRecentCounts) recent_.pop_front();
        recent_.push_back({passing.key, sessions});
    }
    for (HubSend& acknowledgement : passing.acknowledgements) {
        if (passing.counted) acknowledgement.bytes = ipmsg::WithSessions(std::move(acknowledgement.bytes), sessions);
        step.sends.push_back(std::move(acknowledgement));
    }
    passing.acknowledgements.clear();
}

std::uint32_t SessionHub::RecentSessions(std::uint64_t key) const {
    // Searched from the newest, so that a key answered twice gives its latest count.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        if (it->key == key) return it->sessions;
    }
    return 0;
}

void SessionHub::Forget(const ipmsg::Endpoint& session) {
    std::erase_if(sessions_, [&](const Session& s) { return s.at == session; });
    for (Passing& passing : passing_) std::erase(passing.waiting, session);
}

HubStep SessionHub::Due(std::uint64_t tickMs) {
    HubStep step;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (tickMs < it->heardMs + SessionSilentMs) {
            ++it;
            continue;
        }
        step.notes.push_back(u"сеанс " + SessionText(it->name, it->at) + u" не отвечает: больше не присоединён");
        // Copied first, because the endpoint lives in the element about to be erased.
        const ipmsg::Endpoint gone = it->at;
        it = sessions_.erase(it);
        for (Passing& passing : passing_) std::erase(passing.waiting, gone);
    }
    // Silent sessions removed above no longer hold up an answer. Resending goes on after the
    // answer too, every PassAgainMs until the message is dropped.
    for (Passing& passing : passing_) {
        const bool allKept = passing.waiting.empty() && tickMs >= joinsUntilMs_;
        if (allKept || tickMs >= passing.answerMs) Answer(passing, step);
        if (tickMs >= passing.againMs && !passing.waiting.empty()) {
            passing.againMs = tickMs + PassAgainMs;
            for (const ipmsg::Endpoint& session : passing.waiting) step.sends.push_back({passing.pass, session});
        }
    }
    // Only answered messages are dropped, so no acknowledgement is lost with its message even when
    // endMs has passed.
    std::erase_if(passing_, [&](const Passing& p) { return p.answered && (p.waiting.empty() || tickMs >= p.endMs); });
    return step;
}

// Gives the earliest time at which Due may have something to do, or none when there are no
// sessions and no messages in flight.
std::optional<std::uint64_t> SessionHub::NextWake() const {
    std::optional<std::uint64_t> wake;
    const auto sooner = [&](std::uint64_t at) {
        if (!wake || at < *wake) wake = at;
    };
    for (const Session& session : sessions_) sooner(session.heardMs + SessionSilentMs);
    for (const Passing& passing : passing_) {
        if (!passing.answered) sooner(passing.answerMs);
        if (!passing.waiting.empty()) sooner(passing.againMs);
        sooner(passing.endMs);
    }
    return wake;
}

// Changes no state, and has to come before Stop, which clears the sessions these farewells are
// addressed to.
HubStep SessionHub::Leave() const {
    HubStep step;
    for (const Session& session : sessions_) step.sends.push_back({std::string(LeaveTag), session.at});
    return step;
}

}  // namespace netrecv
