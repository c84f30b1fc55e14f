// A terminal server in memory: the receivers of its sessions, each with its
// own receiver core and hub, on one port space and one loopback, on a clock
// that moves only when the test moves it. Sessions start, end, crash and
// freeze; a sender outside sends and sends again; each session's queue and
// the acknowledgements say what reached whom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/relay.h"
#include "ipmsg/session_count.h"
#include "netrecv/core/held_acknowledgement.h"
#include "netrecv/core/joined_session.h"
#include "netrecv/core/receiver.h"
#include "netrecv/core/session_hub.h"
#include "tests/support/iconv_code_page.h"

using namespace netrecv;

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
constexpr std::uint16_t Port = 2425;
const ipmsg::Endpoint SenderAt{0x0A000005, 2425};

std::string Message(int packet, const std::string& text) {
    return "1:" + std::to_string(packet) + ":ivanov:BUH-1:" + std::to_string(ipmsg::SendMsg | ipmsg::SendCheckOpt) +
           ":" + text + std::string(1, '\0');
}

// An answer as the holder passes it on: from the sender, 10.0.0.5:2425.
std::string Answered(const std::string& datagram) {
    return std::string(AnswerTag) + std::string("\x0A\x00\x00\x05\x09\x79", 6) + datagram;
}

// What iptux answers to port 2425 of the PC a message came from.
std::string IptuxAnswer(int packet) {
    return "1:9" + std::to_string(packet) + ":iptux:PC-7:" + std::to_string(ipmsg::RecvMsg) + ":" +
           std::to_string(packet) + std::string(1, '\0');
}

struct Node {
    Node(int index, const ipmsg::CodePage& codePage, Settings own)
        : at{Loopback, static_cast<std::uint16_t>(50000 + index)},
          settings(std::move(own)),
          receiver(Identity{u"user" + std::u16string(1, static_cast<char16_t>(u'0' + index)), u"RDS", u"", u""}, settings,
                   codePage, 7, 1) {
        joined.SetName("user" + std::to_string(index));
    }
    ipmsg::Endpoint at;
    Settings settings;
    Receiver receiver;
    SessionHub hub;
    JoinedSession joined{Port};
    bool alive = true;
    bool frozen = false;  // its process hangs: it reads nothing
    std::size_t journalLines = 0;  // of the messages passed on to it
    std::vector<std::u16string> Shown() const {
        std::vector<std::u16string> texts;
        for (const Unread& entry : receiver.Waiting()) texts.push_back(entry.text);
        return texts;
    }
};

struct Acknowledgement {
    std::optional<std::uint32_t> sessions;
};

class TerminalServer {
public:
    int Start(Settings settings = {}) {
        nodes_.push_back(std::make_unique<Node>(static_cast<int>(nodes_.size()), cp1251_, std::move(settings)));
        const int index = static_cast<int>(nodes_.size()) - 1;
        if (holder_ < 0) {
            holder_ = index;
            Get(index).hub.Hold(tickMs_, false);
        } else {
            Get(index).joined.Join(tickMs_);
        }
        Run(0);
        return index;
    }
    void Crash(int index) {
        Get(index).alive = false;
        if (holder_ == index) holder_ = -1;
    }
    void Exit(int index) {
        Node& node = Get(index);
        Route(index, node.hub.IsHolder() ? node.hub.Leave() : node.joined.Leave());
        Crash(index);
    }
    // From the sender outside; false when no one holds the port.
    bool Send(const std::string& datagram) {
        if (holder_ < 0) return false;
        Node& node = Get(holder_);
        const Clock clock = Now();
        HeldAcknowledgement held = HoldAcknowledgement(node.hub, node.receiver.Take(datagram, false, SenderAt, clock),
                                                       datagram, SenderAt, tickMs_);
        bool journalled = false;
        for (const Action& action : held.actions) {
            if (action.kind == Action::Kind::Journal) journalled = true;
            // As the platform does: the key is kept once the line is written.
            if (action.keeps != 0) node.receiver.Kept(action.keeps, clock);
            if (action.kind == Action::Kind::Send) Deliver(holder_, {action.bytes, action.to});
        }
        Route(holder_, ReleaseAcknowledgement(node.hub, std::move(held), journalled, datagram, SenderAt, tickMs_));
        Route(holder_, node.hub.PassAnswer(datagram, SenderAt, tickMs_));
        return true;
    }
    // A Netsend post of session `index` at `post` (a port from 60000) asks
    // its session's receiver for the relay, as the platform hands it on once
    // it has checked who asks.
    bool Grant(int index, std::uint16_t post) {
        Node& node = Get(index);
        Route(index, node.joined.WantAnswers(true));
        bool granted = false;
        for (const Action& action : node.receiver.Take(ipmsg::RelayRequest, false, {Loopback, post}, Now())) {
            granted = granted || action.bytes == ipmsg::RelayGranted;
        }
        return granted;
    }
    // What each post was passed, by its port.
    std::vector<std::string> RelayedTo(std::uint16_t post) { return std::exchange(relayed_[post], {}); }
    // The clock moves in steps of 10 ms; each live receiver does what is due.
    void Run(std::uint64_t ms) {
        const std::uint64_t end = tickMs_ + ms;
        do {
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                Node& node = *nodes_[i];
                if (!node.alive || node.frozen) continue;
                const auto wake = node.hub.IsHolder() ? node.hub.NextWake() : node.joined.NextWake();
                if (!node.hub.IsHolder()) {
                    Route(static_cast<int>(i), node.joined.WantAnswers(node.receiver.Relays(Now())));
                }
                if (!wake || *wake <= tickMs_) {
                    Route(static_cast<int>(i), node.hub.IsHolder() ? node.hub.Due(tickMs_) : node.joined.Due(tickMs_));
                }
            }
            if (tickMs_ >= end) break;
            tickMs_ += 10;
        } while (true);
    }
    // How long until some live receiver holds the port.
    std::optional<std::uint64_t> RunUntilHeld(std::uint64_t boundMs) {
        const std::uint64_t from = tickMs_;
        while (holder_ < 0 && tickMs_ - from < boundMs) Run(10);
        return holder_ < 0 ? std::nullopt : std::optional<std::uint64_t>(tickMs_ - from);
    }
    Node& Get(int index) { return *nodes_[static_cast<std::size_t>(index)]; }
    int Holder() const { return holder_; }
    std::vector<Acknowledgement> TakeAcknowledgements() { return std::exchange(acknowledgements_, {}); }

private:
    Clock Now() const { return {tickMs_, 1767225600 + tickMs_ / 1000, 1767236400000 + static_cast<std::int64_t>(tickMs_)}; }

    void Route(int from, HubStep step) {
        for (HubSend& send : step.sends) Deliver(from, std::move(send));
        Node& node = Get(from);
        if (step.passed) {
            const auto actions = node.receiver.TakePassed(step.passed->datagram, step.passed->from, Now());
            for (const Action& action : actions) {
                node.journalLines += action.kind == Action::Kind::Journal;
                if (action.keeps != 0) node.receiver.Kept(action.keeps, Now());
            }
            if (auto kept = node.joined.Kept(step.passed->number, actions, true)) Deliver(from, std::move(*kept));
        }
        if (step.answer) {
            for (const Action& action : node.receiver.PassAnswer(step.answer->datagram, step.answer->from, Now())) {
                Deliver(from, {action.bytes, action.to});
            }
        }
        if (step.takePort && holder_ < 0 && node.alive) {
            holder_ = from;
            node.hub.Hold(tickMs_, true);
        }
    }
    void Deliver(int from, HubSend send) {
        Node& sender = Get(from);
        if (!sender.alive) return;
        if (send.to == SenderAt) {
            acknowledgements_.push_back({ipmsg::AcknowledgedSessions(send.bytes)});
            return;
        }
        if (send.to.port >= 60000) {
            relayed_[send.to.port].push_back(std::move(send.bytes));
            return;
        }
        const ipmsg::Endpoint source = sender.hub.IsHolder() ? ipmsg::Endpoint{Loopback, Port} : sender.at;
        if (send.to == ipmsg::Endpoint{Loopback, Port}) {
            if (holder_ < 0) return;
            Node& holder = Get(holder_);
            if (holder.frozen) return;
            const bool checked = holder.hub.NeedsCheck(send.bytes, source);
            Route(holder_, holder.hub.TakeFromSession(send.bytes, source, checked, tickMs_));
            return;
        }
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            Node& node = *nodes_[i];
            if (node.at != send.to || !node.alive || node.frozen || node.hub.IsHolder()) continue;
            Route(static_cast<int>(i), node.joined.TakeFromHolder(send.bytes, source, tickMs_));
        }
    }

    testing_support::IconvCodePage cp1251_{"CP1251"};
    std::vector<std::unique_ptr<Node>> nodes_;
    int holder_ = -1;
    std::uint64_t tickMs_ = 1000;
    std::vector<Acknowledgement> acknowledgements_;
    std::map<std::uint16_t, std::vector<std::string>> relayed_;
};

std::size_t Showing(TerminalServer& server, int index, const std::u16string& text) {
    std::size_t count = 0;
    for (const auto& shown : server.Get(index).Shown()) count += shown == text;
    return count;
}

std::vector<std::uint32_t> Counts(const std::vector<Acknowledgement>& acknowledgements) {
    std::vector<std::uint32_t> counts;
    for (const auto& acknowledgement : acknowledgements) counts.push_back(acknowledgement.sessions.value_or(0));
    return counts;
}

// Three sessions: each shows the message once; the acknowledgement goes
// once per copy, from the holder, with the number of sessions that show it.
TEST(TerminalServer, EverySessionShowsEachMessageOnceAndEachCopyIsAcknowledgedWithTheCount) {
    TerminalServer server;
    for (int i = 0; i < 3; ++i) server.Start();
    server.Run(500);
    ASSERT_EQ(server.Get(0).hub.Sessions(), 2u);

    ASSERT_TRUE(server.Send(Message(100, "first")));
    // Nothing before every session has kept it.
    server.Run(0);
    server.Run(100);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), std::vector<std::uint32_t>{3});
    ASSERT_TRUE(server.Send(Message(100, "first")));  // the sender did not hear it: a copy
    server.Run(100);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), std::vector<std::uint32_t>{3});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Showing(server, i, u"first"), 1u) << "session " << i;
}

// A PC with one session acknowledges exactly as before: no count.
TEST(TerminalServer, ALoneReceiverAcknowledgesAsBefore) {
    TerminalServer server;
    server.Start();
    ASSERT_TRUE(server.Send(Message(7, "alone")));
    ASSERT_TRUE(server.Send(Message(7, "alone")));
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), (std::vector<std::uint32_t>{0, 0}));
}

struct Ending {
    const char* name;
    bool crash;                // or /exit, logoff
    std::uint64_t boundMs;     // the port held again within this
};

class HolderEnds : public ::testing::TestWithParam<Ending> {};

// The holder's session ends: another holds the port well within 2 s, and
// the next message reaches the other two; a copy of an earlier one is shown
// nowhere again; a session that starts later gets the later messages only.
TEST_P(HolderEnds, AnotherTakesThePortAndNoSessionLosesOrRepeats) {
    TerminalServer server;
    for (int i = 0; i < 3; ++i) server.Start();
    server.Run(500);
    ASSERT_TRUE(server.Send(Message(200, "before")));
    server.Run(600);
    server.TakeAcknowledgements();

    if (GetParam().crash) {
        server.Crash(0);
    } else {
        server.Exit(0);
    }
    const auto took = server.RunUntilHeld(2000);
    ASSERT_TRUE(took) << "no session took the port";
    EXPECT_LE(*took, GetParam().boundMs);
    ASSERT_NE(server.Holder(), 0);
    server.Run(100);

    ASSERT_TRUE(server.Send(Message(200, "before")));  // a resend that reaches the new holder
    ASSERT_TRUE(server.Send(Message(201, "after")));
    server.Run(1500);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), (std::vector<std::uint32_t>{2, 2}));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(Showing(server, i, u"before"), 1u) << "session " << i;
        EXPECT_EQ(Showing(server, i, u"after"), 1u) << "session " << i;
    }

    const int late = server.Start();
    server.Run(500);
    ASSERT_TRUE(server.Send(Message(202, "later")));
    server.Run(600);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), std::vector<std::uint32_t>{3});
    EXPECT_EQ(server.Get(late).Shown(), std::vector<std::u16string>{u"later"});
}

INSTANTIATE_TEST_SUITE_P(Ways, HolderEnds,
                         ::testing::Values(Ending{"exit", false, 200}, Ending{"crash", true, HolderSilentMs + 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message that comes while the port changes hands is held back until the
// sessions have joined the new holder, so they get it too.
TEST(TerminalServer, AMessageRightAfterTheTakeOverReachesTheSessionsThatJoinLater) {
    TerminalServer server;
    for (int i = 0; i < 3; ++i) server.Start();
    server.Run(500);
    server.Exit(0);
    ASSERT_TRUE(server.RunUntilHeld(500));
    ASSERT_TRUE(server.Send(Message(300, "at once")));
    server.Run(NewHolderWaitMs + 200);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), std::vector<std::uint32_t>{2});
    for (int i = 1; i < 3; ++i) EXPECT_EQ(Showing(server, i, u"at once"), 1u) << "session " << i;
}

// A session that hangs holds no acknowledgement for long: the sender hears
// within AckWaitMs, told of the sessions that did keep it; the hung one is
// dropped once it has been silent for SessionSilentMs.
TEST(TerminalServer, AHungSessionDelaysTheAcknowledgementOnlyToItsBound) {
    TerminalServer server;
    for (int i = 0; i < 3; ++i) server.Start();
    server.Run(500);
    server.Get(2).frozen = true;
    ASSERT_TRUE(server.Send(Message(400, "hung")));
    server.Run(AckWaitMs - 20);
    EXPECT_TRUE(server.TakeAcknowledgements().empty());
    server.Run(40);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), std::vector<std::uint32_t>{2});
    server.Run(SessionSilentMs);
    EXPECT_EQ(server.Get(0).hub.Sessions(), 1u);
}

// A session whose AllowedSenders leave the sender out journals the message
// once, shows nothing, and is not counted among the sessions that show it.
TEST(TerminalServer, ASessionThatRefusesTheSenderIsNotCounted) {
    TerminalServer server;
    server.Start();
    server.Start();
    Settings refusing;
    refusing.allowedSenders = {Subnet{0x0B000000, 0xFF000000}};
    const int strict = server.Start(refusing);
    server.Run(500);
    ASSERT_TRUE(server.Send(Message(500, "not for all")));
    server.Run(PassForMs);
    EXPECT_EQ(Counts(server.TakeAcknowledgements()), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(server.Get(strict).Shown().empty());
    EXPECT_EQ(server.Get(strict).journalLines, 1u) << "journalled once, not once per pass";
    EXPECT_EQ(Showing(server, 1, u"not for all"), 1u);
}

// Only what comes over loopback from a receiver the platform checked joins;
// the table of sessions is bounded; forged passes are not heard.
TEST(SessionHubRules, WhoMayJoinAndWhatIsHeard) {
    SessionHub holder;
    holder.Hold(0, false);
    const std::string join = std::string(JoinTag) + "user@2";
    struct Case {
        const char* name;
        ipmsg::Endpoint from;
        bool checked;
        std::string bytes;
        std::size_t sessions;
    } cases[] = {
        {"not checked", {Loopback, 50001}, false, join, 0},
        {"from the network", {0x0A000009, 50001}, true, join, 0},
        {"name too long", {Loopback, 50001}, true, join + std::string(MaxSessionNameBytes, 'x'), 0},
        {"kept before joining", {Loopback, 50001}, true, std::string(KeptTag) + std::string(9, '\1'), 0},
        {"checked, over loopback", {Loopback, 50001}, true, join, 1},
        {"the same again", {Loopback, 50001}, false, join, 1},
    };
    for (const Case& c : cases) {
        const HubStep step = holder.TakeFromSession(c.bytes, c.from, c.checked, 10);
        EXPECT_EQ(holder.Sessions(), c.sessions) << c.name;
        EXPECT_EQ(holder.NeedsCheck(join, {Loopback, 50001}), holder.Sessions() == 0) << c.name;
        (void)step;
    }
    for (std::uint16_t port = 50002; holder.Sessions() < MaxSessions + 5; ++port) {
        const std::size_t before = holder.Sessions();
        holder.TakeFromSession(join, {Loopback, port}, true, 10);
        if (holder.Sessions() == before) break;
    }
    EXPECT_EQ(holder.Sessions(), MaxSessions);

    JoinedSession session(Port);
    session.Join(0);
    const std::string pass = std::string(PassTag) + std::string(14, '\1') + Message(1, "x");
    EXPECT_FALSE(session.TakeFromHolder(pass, {Loopback, 50009}, 5).passed) << "not the holder's port";
    EXPECT_FALSE(session.TakeFromHolder(std::string(PassTag) + "short", {Loopback, Port}, 5).passed);
    EXPECT_TRUE(session.TakeFromHolder(pass, {Loopback, Port}, 5).passed);
    EXPECT_FALSE(session.Due(HolderSilentMs * 10).takePort) << "no holder ever answered: the bind's own retry";
}

// A Netsend in a session that does not hold the port is granted the relay
// by its own session's receiver and gets the acknowledgements that come to
// the port, as on a PC; a session without a grant gets none; once the
// grant lapses, neither does the first.
TEST(TerminalServer, AJoinedSessionsNetsendGetsTheAcknowledgementsThatComeToThePort) {
    TerminalServer server;
    for (int i = 0; i < 3; ++i) server.Start();
    server.Run(500);
    ASSERT_TRUE(server.Grant(1, 60001));
    server.Run(100);

    ASSERT_TRUE(server.Send(IptuxAnswer(31)));
    EXPECT_EQ(server.RelayedTo(60001), std::vector<std::string>{ipmsg::WrapRelayed(SenderAt, IptuxAnswer(31))});
    ASSERT_TRUE(server.Send(Message(32, "not an answer")));
    server.Run(600);
    EXPECT_TRUE(server.RelayedTo(60001).empty()) << "a message is no answer to pass on";

    ASSERT_TRUE(server.Grant(2, 60002));
    server.Run(100);
    ASSERT_TRUE(server.Send(IptuxAnswer(33)));
    EXPECT_EQ(server.RelayedTo(60001).size(), 1u);
    EXPECT_EQ(server.RelayedTo(60002).size(), 1u);

    server.Run((ipmsg::RelayGrantSeconds + 2) * 1000);
    ASSERT_TRUE(server.Send(IptuxAnswer(34)));
    EXPECT_TRUE(server.RelayedTo(60001).empty()) << "the grant lapsed";
    EXPECT_TRUE(server.RelayedTo(60002).empty());
}

// The holder passes an acknowledgement on to the sessions that asked within
// WantForMs, and nothing else, within its bounds.
TEST(SessionHubRules, AnAcknowledgementGoesToTheSessionsThatAskedForIt) {
    constexpr std::uint16_t A = 50001, B = 50002, Stranger = 50003;
    SessionHub holder;
    holder.Hold(0, false);
    for (std::uint16_t session : {A, B}) {
        holder.TakeFromSession(std::string(JoinTag) + "user", {Loopback, session}, true, 0);
    }
    const std::string ack = IptuxAnswer(5);
    struct Case {
        const char* name;
        std::vector<std::uint16_t> asking;  // a want from each, just before
        std::string datagram;
        std::uint64_t tickMs;
        std::vector<std::uint16_t> to;
    } cases[] = {
        {"nobody asked", {}, ack, 100, {}},
        {"one asked", {A}, ack, 200, {A}},
        {"a source that never joined asks", {Stranger}, ack, 300, {A}},
        {"not an acknowledgement", {}, Message(5, "x"), 400, {}},
        {"longer than an acknowledgement can be", {}, ack + std::string(MaxAnswerBytes, 'x'), 500, {}},
        {"both asked", {A, B}, ack, 600, {A, B}},
        {"one asked again in time", {A}, ack, 600 + WantForMs, {A}},
        {"nobody asked for WantForMs", {}, ack, 600 + 2 * WantForMs, {}},
    };
    for (const Case& c : cases) {
        for (std::uint16_t session : c.asking) holder.TakeFromSession(WantTag, {Loopback, session}, false, c.tickMs);
        const HubStep step = holder.PassAnswer(c.datagram, SenderAt, c.tickMs);
        std::vector<std::uint16_t> to;
        for (const HubSend& send : step.sends) {
            to.push_back(send.to.port);
            EXPECT_EQ(send.bytes, Answered(c.datagram)) << c.name;
        }
        EXPECT_EQ(to, c.to) << c.name;
    }

    // A flood of forged answers costs loopback at most so many datagrams a second.
    const std::uint64_t second = 10000;
    for (std::uint16_t session : {A, B}) holder.TakeFromSession(WantTag, {Loopback, session}, false, second);
    std::size_t passed = 0;
    for (std::size_t i = 0; i < MaxAnswersEverySecond; ++i) {
        passed += holder.PassAnswer(ack, SenderAt, second + 1).sends.size();
    }
    EXPECT_EQ(passed, MaxAnswersEverySecond);
    for (std::uint16_t session : {A, B}) holder.TakeFromSession(WantTag, {Loopback, session}, false, second + 900);
    EXPECT_EQ(holder.PassAnswer(ack, SenderAt, second + 1000).sends.size(), 2u) << "the next second";
}

// A session asks for the answers only while its receiver relays, at once
// and with every join, and hears them only from the holder's port.
TEST(SessionHubRules, ASessionAsksForTheAnswersWhileItRelays) {
    JoinedSession session(Port);
    session.Join(0);
    session.TakeFromHolder(HeldTag, {Loopback, Port}, 0);
    const auto wants = [](const HubStep& step) {
        return std::count_if(step.sends.begin(), step.sends.end(),
                             [](const HubSend& send) { return send.bytes == WantTag; });
    };
    const std::string answer = Answered(IptuxAnswer(5));
    EXPECT_EQ(wants(session.Due(10)), 0);
    EXPECT_FALSE(session.TakeFromHolder(answer, {Loopback, Port}, 20).answer) << "not asked for";

    EXPECT_EQ(wants(session.WantAnswers(true)), 1) << "at once";
    EXPECT_EQ(wants(session.WantAnswers(true)), 0);
    EXPECT_EQ(wants(session.Due(10 + JoinEveryMs)), 1) << "with the join";
    struct Case {
        const char* name;
        std::string bytes;
        ipmsg::Endpoint from;
        bool heard;
    } cases[] = {
        {"from the holder", answer, {Loopback, Port}, true},
        {"from another loopback port", answer, {Loopback, 50009}, false},
        {"wrapping a message", Answered(Message(5, "x")), {Loopback, Port}, false},
        {"no datagram", Answered(""), {Loopback, Port}, false},
    };
    for (const Case& c : cases) {
        const HubStep step = session.TakeFromHolder(c.bytes, c.from, 400);
        EXPECT_EQ(step.answer.has_value(), c.heard) << c.name;
        if (step.answer) {
            EXPECT_EQ(step.answer->from, SenderAt) << c.name;
            EXPECT_EQ(step.answer->datagram, IptuxAnswer(5)) << c.name;
        }
    }

    session.WantAnswers(false);
    EXPECT_EQ(wants(session.Due(10 + 2 * JoinEveryMs)), 0);
    EXPECT_FALSE(session.TakeFromHolder(answer, {Loopback, Port}, 700).answer);
}

// A request at a session's socket names the port it is for; nothing else
// reads as one.
TEST(SessionHubRules, ARelayRequestAtASessionsSocketNamesThePort) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"the port", ipmsg::SessionRelayRequest(Port), Port},
        {"the highest port", ipmsg::SessionRelayRequest(65535), 65535},
        {"a request at the port itself", std::string(ipmsg::RelayRequest), std::nullopt},
        {"a byte short", ipmsg::SessionRelayRequest(Port).substr(0, ipmsg::RelayRequest.size() + 1), std::nullopt},
        {"a byte more", ipmsg::SessionRelayRequest(Port) + "x", std::nullopt},
        {"another tag", std::string(ipmsg::RelayGranted) + "\x09\x79", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ipmsg::SessionRelayPort(c.bytes), c.port) << c.name;
}

// The count rides after the acknowledged number's NUL, where every reader
// of an acknowledgement stops.
TEST(SessionCount, ReadersOfTheAcknowledgementSeeTheNumberAsBefore) {
    const std::string plain = "1:9:user0:RDS:33:4000000000" + std::string(1, '\0');
    const std::string counted = ipmsg::WithSessions(plain, 7);
    EXPECT_EQ(counted, plain + "Netrecv-sessions=7" + std::string(1, '\0'));
    EXPECT_TRUE(ipmsg::IsAcknowledgement(counted, 4000000000u));
    EXPECT_EQ(ipmsg::AcknowledgedSessions(counted), 7u);
    // What C's atol/strtoul read: up to the first character that is no digit.
    const std::string extra = counted.substr(counted.rfind(":33:") + 4);
    EXPECT_EQ(std::strtoul(extra.c_str(), nullptr, 10), 4000000000ul);
    // Up to the NUL, as the Java ports split the extra field.
    EXPECT_EQ(extra.substr(0, extra.find('\0')), "4000000000");
    struct Case {
        std::string datagram;
        std::optional<std::uint32_t> sessions;
    } cases[] = {
        {plain, std::nullopt},
        {plain + "Netrecv-sessions=", std::nullopt},
        {plain + "Netrecv-sessions=12x", std::nullopt},
        {plain + "Netrecv-sessions=1234567", std::nullopt},
        {plain + "group", std::nullopt},
        {plain + "Netrecv-sessions=30", 30u},
    };
    for (const Case& c : cases) EXPECT_EQ(ipmsg::AcknowledgedSessions(c.datagram), c.sessions) << c.datagram;
}

}  // namespace
