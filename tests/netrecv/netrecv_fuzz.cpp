// Whatever the network sends, the receiver neither crashes nor breaks its
// own promises: a datagram it answers is one the format accepts, an
// acknowledgement follows the journal line it promises, every journal line
// reads back, and nothing it shows holds a control or bidi character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipmsg/parse.h"
#include "netrecv/core/display_text.h"
#include "netrecv/core/journal_record.h"
#include "netrecv/core/receiver.h"
#include "netrecv/core/joined_session.h"
#include "netrecv/core/session_hub.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool Clean(std::u16string_view text, bool lineBreaksToo) {
    for (char16_t unit : text) {
        if (unit == u'\n' || unit == u'\t') {
            if (lineBreaksToo) return false;
            continue;
        }
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
            (unit >= 0x2066 && unit <= 0x2069)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ipmsg::AsciiCodePage legacy;
    netrecv::Settings settings;
    netrecv::Receiver receiver({u"u", u"h", u"", u""}, settings, legacy, 1, 1);
    netrecv::Clock clock{0, 1767225600, 0};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input twice, from two ports, then again split at its first 0xFF,
    // so that resends and many datagrams are fuzzed too.
    const auto take = [&](std::string_view datagram, std::uint16_t port) {
        const auto actions = receiver.Take(datagram, false, {0x0A000001, port}, clock);
        if (!actions.empty() && actions.front().kind == netrecv::Action::Kind::Send) {
            Require(ipmsg::ParseDatagram(datagram).has_value());
        }
        bool journalled = false;
        for (const netrecv::Action& action : actions) {
            if (action.kind == netrecv::Action::Kind::Journal) {
                Require(netrecv::ParseJournalLine(action.bytes).has_value());
                journalled = true;
            }
            if (action.kind == netrecv::Action::Kind::Send && action.needsJournal) Require(journalled);
            Require(action.bytes.size() <= ipmsg::MaxAcceptedBytes * 3 + 1024);
        }
        clock.tickMs += 700;
        clock.unixSeconds += 1;
        for (const netrecv::Action& action : receiver.Due(clock)) {
            if (action.kind == netrecv::Action::Kind::Journal) Require(netrecv::ParseJournalLine(action.bytes).has_value());
        }
    };
    take(input, 2425);
    take(input, 40000);
    const auto cut = input.find('\xFF');
    if (cut != std::string_view::npos) {
        take(input.substr(0, cut), 2425);
        take(input.substr(cut + 1), 2425);
    }
    Require(receiver.Waiting().size() <= 4);
    for (const netrecv::Unread& entry : receiver.Waiting()) {
        Require(Clean(entry.text, false) && Clean(entry.user, true) && Clean(entry.host, true) &&
                Clean(entry.nickname, true));
    }
    while (!receiver.Waiting().empty()) receiver.Read(0, clock);

    // The hub of a terminal server's sessions, whatever comes over loopback.
    netrecv::SessionHub holder;
    netrecv::JoinedSession session(2425);
    holder.Hold(0, false);
    session.Join(0);
    holder.TakeFromSession(input, {0x7F000001, 50000}, true, 0);
    Require(holder.Sessions() <= 1);
    if (const auto passed = session.TakeFromHolder(input, {0x7F000001, 2425}, 0).passed) {
        Require(passed->datagram.size() < input.size());
    }
    return 0;
}
