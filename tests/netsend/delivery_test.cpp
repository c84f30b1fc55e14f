// The Terminal Services side through its seam, the order of the ways of
// delivery, and what the one failure box and the exit code say.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "netsend/core/delivery.h"
#include "netsend/core/ipmsg_reasons.h"
#include "netsend/core/wts.h"

using namespace netsend;

namespace {

// Stands in for the Terminal Services API so that DeliverByWts runs without a server. A test fills
// the error codes and the session list before the call, and the fake notes what it was asked to
// do. Zero means success throughout, so a fresh fake opens and enumerates well but lists no
// sessions.
class FakeWts final : public WtsApi {
public:
    std::uint32_t openError = 0;
    std::uint32_t enumerateError = 0;
    std::vector<WtsSession> sessions;
    // A session missing here accepts its message, so a test enters just the ones that must refuse.
    std::map<std::uint32_t, std::uint32_t> sendErrors;  // by session
    std::u16string openedServer;
    std::vector<std::uint32_t> sentTo;
    // Each send overwrites these and boxSeconds, so after several sends they hold what the last
    // session was given.
    std::u16string title, text;
    std::uint32_t boxSeconds = 0;
    int opens = 0, closes = 0;

    std::uint32_t Open(std::u16string_view server) override {
        openedServer = server;
        // Counted even when the open is about to fail; the balance check in WtsFailures allows for
        // that.
        ++opens;
        return openError;
    }
    std::uint32_t EnumerateSessions(std::vector<WtsSession>& out) override {
        // A failed enumeration leaves `out` untouched, so the sessions a test set up do not leak
        // through beside the error.
        if (enumerateError != 0) return enumerateError;
        out = sessions;
        return 0;
    }
    std::uint32_t SendToSession(std::uint32_t session, std::u16string_view t, std::u16string_view m,
                                std::uint32_t seconds) override {
        // Noted before the error is looked up, so a session that refuses is in sentTo as well: the
        // list holds attempts, not successes.
        sentTo.push_back(session);
        title = t, text = m, boxSeconds = seconds;
        const auto error = sendErrors.find(session);
        return error == sendErrors.end() ? 0 : error->second;
    }
    void Close() override { ++closes; }
    // Just code 5 has words. Any other code gives empty text, which plays a platform with nothing
    // to say about it.
    std::u16string ErrorText(std::uint32_t error) override { return error == 5 ? u"Отказано в доступе" : u""; }
};

TEST(Wts, SendsToEveryActiveSessionOnly) {
    FakeWts api;
    // Active and inactive sessions alternate, so stopping at the first active one would give {1}
    // and ignoring the flag {0, 1, 2, 3}; the expected {1, 3} also fixes the order of sending.
    api.sessions = {{0, false}, {1, true}, {2, false}, {3, true}};
    const TransportOutcome outcome = DeliverByWts(api, u"BUH-01", u"Сообщение от ivanov", u"a\r\nb", 30);
    EXPECT_EQ(outcome.failure, Failure::None);
    EXPECT_TRUE(api.openedServer == u"BUH-01");
    EXPECT_EQ(api.sentTo, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_TRUE(api.title == u"Сообщение от ivanov");
    EXPECT_TRUE(api.text == u"a\r\nb");
    EXPECT_EQ(api.boxSeconds, 30u);
    EXPECT_EQ(api.closes, 1);
}

TEST(Wts, OneSessionThatGotItIsEnough) {
    FakeWts api;
    api.sessions = {{1, true}, {2, true}};
    // Session 1 refuses with code 5 and session 2 accepts, and the whole must still count as
    // delivered: a refusal matters when no session took the message.
    api.sendErrors[1] = 5;
    EXPECT_EQ(DeliverByWts(api, u"pc", u"t", u"m", 0).failure, Failure::None);
}

// One row of the failure table. At most one of the three codes is non-zero, so each row fails at a
// single step: open, enumerate or send.
struct WtsFailureCase {
    const char* name;
    std::uint32_t openError, enumerateError, sendError;
    bool anyActive;
    Failure failure;
    int exitCode;
};

class WtsFailures : public ::testing::TestWithParam<WtsFailureCase> {};

TEST_P(WtsFailures, MapToTheirKindAndExitCode) {
    const WtsFailureCase& c = GetParam();
    FakeWts api;
    api.openError = c.openError;
    api.enumerateError = c.enumerateError;
    // Session 0 is inactive in every row, so "no_session" has a list that is not empty and yet
    // nobody to send to. Session 4 is the one that can be active, and the send error is tied to
    // it.
    api.sessions = {{0, false}, {4, c.anyActive}};
    if (c.sendError != 0) api.sendErrors[4] = c.sendError;
    const TransportOutcome outcome = DeliverByWts(api, u"pc", u"t", u"m", 0);
    EXPECT_EQ(outcome.failure, c.failure);
    // The kind and the number are checked apart, so a change in either mapping shows up on its
    // own.
    EXPECT_EQ(ExitCodeFor(outcome.failure), c.exitCode);
    EXPECT_FALSE(outcome.reason.empty());
    // With "open_bad_name" this is 1 - 1 = 0 closes, as there is nothing to close after a failed
    // open; with "enumerate_denied" it is 1 - 0 = 1, so the error path must close too.
    EXPECT_EQ(api.opens - (c.openError != 0 ? 1 : 0), api.closes);  // every server opened is closed
}

// Code 5 appears at both enumerate and send and must give the same kind from either step. The row
// names become part of the test names, so they must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Errors, WtsFailures,
    ::testing::Values(WtsFailureCase{"no_session", 0, 0, 0, false, Failure::NoSession, 6},
                      WtsFailureCase{"open_bad_name", 1214, 0, 0, true, Failure::NameNotFound, 3},
                      WtsFailureCase{"rpc_unavailable", 0, 1722, 0, true, Failure::NoAnswer, 4},
                      WtsFailureCase{"bad_netpath", 0, 53, 0, true, Failure::NameNotFound, 3},
                      WtsFailureCase{"enumerate_denied", 0, 5, 0, true, Failure::AccessDenied, 5},
                      WtsFailureCase{"send_denied", 0, 0, 5, true, Failure::AccessDenied, 5},
                      WtsFailureCase{"session_gone", 0, 0, 7022, true, Failure::NoSession, 6},
                      WtsFailureCase{"not_supported", 0, 50, 0, true, Failure::Other, 7}),
    [](const ::testing::TestParamInfo<WtsFailureCase>& info) { return std::string(info.param.name); });

TEST(Wts, ReasonCarriesTheCodeAndThePlatformsWords) {
    FakeWts api;
    // Enumeration fails before sessions matter, so none are set up. The words in the brackets
    // checked below come from the fake's ErrorText(5).
    api.enumerateError = 5;
    const std::u16string reason = DeliverByWts(api, u"pc", u"t", u"m", 0).reason;
    EXPECT_NE(reason.find(u"доступ запрещён"), std::u16string::npos);
    EXPECT_NE(reason.find(u"(код 5 — Отказано в доступе)"), std::u16string::npos);
}

// IP Messenger's reasons as the boxes give them, each end of an exchange
// and of a name lookup, with the platform's words for a code when it has any.
struct IpmsgReasonCase {
    // Shown just in failure messages, so unlike the names in WtsFailureCase it may contain spaces.
    const char* name;
    TransportOutcome outcome;
    Failure failure;
    std::u16string reason;
};

TEST(Ipmsg, ReasonOfEveryEnd) {
    using netsend::ExchangeResult;
    // Builds the result of an exchange by hand. The error stays 0 except in the SendFailed rows,
    // which pass a code.
    const auto exchange = [](ExchangeResult result, std::uint32_t copies, std::uint32_t error = 0) {
        netsend::ExchangeOutcome outcome;
        outcome.result = result;
        outcome.copiesSent = copies;
        outcome.error = error;
        return outcome;
    };
    // The shared ending for silence while this program holds the port itself. The row where
    // another program holds it has its own text, because there an answer may have come and gone
    // elsewhere.
    const std::u16string silent =
        u"компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает "
        u"UDP-порт 2425.";
    // The same silence after 4 copies is NoAnswer when the flag is true and PortTaken when it is
    // false. One copy and four need different Russian word forms: "1 попытки" but "4 попыток". A
    // code without words leaves just the number in the brackets, and code 0, as in the Network
    // row, leaves the brackets out.
    const IpmsgReasonCase cases[] = {
        {"acknowledged", IpmsgOutcome(exchange(ExchangeResult::Acknowledged, 1), 3000, 2425, true, {}), Failure::None,
         u""},
        {"one copy unanswered", IpmsgOutcome(exchange(ExchangeResult::NoAnswer, 1), 3000, 2425, true, {}),
         Failure::NoAnswer, u"нет подтверждения за 3000 мс после 1 попытки: " + silent},
        {"four copies unanswered", IpmsgOutcome(exchange(ExchangeResult::NoAnswer, 4), 1500, 2425, true, {}),
         Failure::NoAnswer, u"нет подтверждения за 1500 мс после 4 попыток: " + silent},
        {"answers to the port's holder", IpmsgOutcome(exchange(ExchangeResult::NoAnswer, 4), 3000, 2425, false, {}),
         Failure::PortTaken,
         u"не подтверждено: порт 2425 на этом компьютере занят другой программой (ответ получателя мог достаться ей)."},
        {"too long", IpmsgOutcome(exchange(ExchangeResult::TooLong, 0), 3000, 2425, true, {}), Failure::Other,
         u"сообщение не помещается в один пакет."},
        {"send refused, with words",
         IpmsgOutcome(exchange(ExchangeResult::SendFailed, 1, 10065), 3000, 2425, true, u"Хост недоступен"),
         Failure::NoAnswer, u"пакет не отправлен (код 10065 — Хост недоступен)."},
        {"send refused, no words", IpmsgOutcome(exchange(ExchangeResult::SendFailed, 1, 10055), 3000, 2425, true, {}),
         Failure::Other, u"пакет не отправлен (код 10055)."},
        {"host not found", NameLookupFailed(11001, u"Этот хост неизвестен"), Failure::NameNotFound,
         u"компьютер с таким именем не найден в сети (код 11001 — Этот хост неизвестен)."},
        {"name service silent", NameLookupFailed(11002, {}), Failure::NameNotFound,
         u"компьютер с таким именем не найден в сети (код 11002)."},
        {"lookup failed otherwise", NameLookupFailed(10093, {}), Failure::Other, u"имя не удалось найти (код 10093)."},
        {"lookup past its bound", NameLookupTimedOut(), Failure::NoAnswer, u"служба имён не ответила за 5000 мс."},
        {"port held by a copy", PortHeldByOtherCopy(2425, 60000), Failure::Other,
         u"UDP-порт 2425 дольше 60000 мс занят другой копией Netsend.exe (можно увеличить PortWaitMs в Netsend.ini)."},
        {"no network to start on", PostStartFailure(PostStart::Network, 0, {}), Failure::Other,
         u"сеть Windows (Winsock) не запустилась."},
        {"no port to send from", PostStartFailure(PostStart::Port, 10013, u"Доступ запрещён"), Failure::Other,
         u"не удалось открыть порт UDP (код 10013 — Доступ запрещён)."},
    };
    for (const IpmsgReasonCase& c : cases) {
        EXPECT_EQ(c.outcome.failure, c.failure) << c.name;
        EXPECT_TRUE(c.outcome.reason == c.reason) << c.name;
    }
}

// Each way ends as scripted, at once.
class ScriptedRunner {
public:
    // A way with no entry here gets a default TransportOutcome, which the plan takes as delivered;
    // tests script just the ways that fail.
    std::map<Transport, TransportOutcome> outcomes;
    // In order of running, so it also shows which ways were never tried.
    std::vector<Transport> ran;
    TransportOutcome Run(Transport transport) {
        ran.push_back(transport);
        return outcomes[transport];
    }
};

// Every way in `order` through the plan, each run to its end before the next.
DeliveryResult Deliver(const std::vector<Transport>& order, ScriptedRunner& runner) {
    // Record has to move the plan on, since the loop ends when Current comes back empty. Its
    // return value is not needed here.
    DeliveryPlan plan(order);
    while (const std::optional<Transport> transport = plan.Current()) plan.Record(runner.Run(*transport));
    return plan.Result();
}

TransportOutcome Failing(Failure failure, std::u16string reason) {
    TransportOutcome outcome;
    outcome.failure = failure;
    outcome.reason = std::move(reason);
    return outcome;
}

TEST(Delivery, StopsAtTheFirstWayThatDelivers) {
    ScriptedRunner runner;
    // Ipmsg is left unscripted and so delivers: the failed first way must not spoil the exit code,
    // and both ways must have run.
    runner.outcomes[Transport::Wts] = Failing(Failure::NoSession, u"x");
    const DeliveryResult result = Deliver({Transport::Wts, Transport::Ipmsg}, runner);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(runner.ran, (std::vector<Transport>{Transport::Wts, Transport::Ipmsg}));

    // Here the first way delivers, so Wts must not run at all; a second run would show the
    // recipient the message twice.
    ScriptedRunner first;
    EXPECT_EQ(Deliver({Transport::Ipmsg, Transport::Wts}, first).exitCode, 0);
    EXPECT_EQ(first.ran, std::vector<Transport>{Transport::Ipmsg});
}

// The rank of a failure is not its number: NameNotFound (3) beats Other (7), while AccessDenied
// (5) beats NoAnswer (4). Nor is it the position, as the winner is sometimes the first way and
// sometimes the second.
TEST(Delivery, TheFurthestFailureDecidesTheExitCode) {
    struct Pair {
        Failure wts, ipmsg;
        int exitCode;
    };
    for (const Pair& pair : {Pair{Failure::AccessDenied, Failure::NoAnswer, 5},
                             Pair{Failure::NameNotFound, Failure::NoAnswer, 4},
                             Pair{Failure::Other, Failure::NameNotFound, 3},
                             Pair{Failure::NoSession, Failure::NoAnswer, 6},
                             // The answer may have gone to the program holding the port:
                             // that says more than "no answer".
                             Pair{Failure::NoAnswer, Failure::PortTaken, 7},
                             Pair{Failure::AccessDenied, Failure::PortTaken, 5},
                             Pair{Failure::Other, Failure::Other, 7}}) {
        ScriptedRunner runner;
        runner.outcomes[Transport::Wts] = Failing(pair.wts, u"w.");
        runner.outcomes[Transport::Ipmsg] = Failing(pair.ipmsg, u"i.");
        EXPECT_EQ(Deliver({Transport::Wts, Transport::Ipmsg}, runner).exitCode, pair.exitCode);
    }
}

TEST(Delivery, TheBoxNamesTheRecipientEveryReasonAndTheCode) {
    ScriptedRunner runner;
    runner.outcomes[Transport::Wts] = Failing(Failure::AccessDenied, u"доступ запрещён.");
    runner.outcomes[Transport::Ipmsg] = Failing(Failure::NoAnswer, u"нет подтверждения.");
    const DeliveryResult result = Deliver({Transport::Wts, Transport::Ipmsg}, runner);
    // The whole text is compared, line breaks included. The reasons bring their own full stops and
    // stand in the order tried. FailureReport gets no exit code, so the 5 has to be worked out
    // from the attempts.
    EXPECT_TRUE(FailureReport(u"БУХ-01", result.attempts) ==
                u"Сообщение для «БУХ-01» не доставлено.\r\n"
                u"\r\nСлужбы удалённых рабочих столов: доступ запрещён."
                u"\r\nIP Messenger: нет подтверждения."
                u"\r\n\r\nдля сценариев: код завершения 5");
}

TEST(Delivery, RecognisesThisComputer) {
    // The empty entry is there on purpose: an empty recipient must not match it, as the second
    // loop checks.
    const std::vector<std::u16string> names{u"BUH-01", u"buh-01.office.local", u""};
    for (std::u16string_view name : {u".", u"localhost", u"LocalHost", u"buh-01", u"BUH-01.OFFICE.LOCAL"}) {
        EXPECT_TRUE(NamesThisComputer(name, names));
    }
    // An address and a name with a trailing dot are not taken for this computer, even when the
    // rest of the name matches.
    for (std::u16string_view name : {u"BUH-02", u"127.0.0.1", u"..", u"buh-01.", u""}) {
        EXPECT_FALSE(NamesThisComputer(name, names));
    }
    // Letter case must be ignored for Cyrillic too, so folding just the Latin letters would fail
    // here.
    EXPECT_TRUE(NamesThisComputer(u"бух-01", {u"БУХ-01"}));
}

}  // namespace

namespace {

// The same order taken a way at a time, as the courier does without
// waiting for any: what is next, how each ended, and a delivery cut short.
TEST(Delivery, APlanTakenAWayAtATimeEndsAsTheWholeOrderWould) {
    DeliveryPlan delivered({Transport::Ipmsg, Transport::Wts});
    EXPECT_EQ(delivered.Current(), Transport::Ipmsg);
    // Record tells whether the plan is over, not whether the message arrived: false here because
    // Wts is still to come, and true below both after a delivery and after the last failure.
    EXPECT_FALSE(delivered.Record({Failure::NoAnswer, u"нет подтверждения."}));
    EXPECT_EQ(delivered.Current(), Transport::Wts);
    EXPECT_TRUE(delivered.Record({}));
    EXPECT_EQ(delivered.Current(), std::nullopt);
    EXPECT_EQ(delivered.Result().exitCode, ExitDelivered);
    // The earlier NoAnswer is dropped once a later way delivers, so there is nothing left to
    // report.
    EXPECT_TRUE(delivered.Result().attempts.empty());

    DeliveryPlan failed({Transport::Ipmsg, Transport::Wts});
    failed.Record({Failure::NoAnswer, u"нет подтверждения."});
    EXPECT_TRUE(failed.Record({Failure::AccessDenied, u"доступ запрещён."}));
    EXPECT_EQ(failed.Result().exitCode, ExitCodeFor(Failure::AccessDenied));
    ASSERT_EQ(failed.Result().attempts.size(), 2u);

    DeliveryPlan cut({Transport::Wts, Transport::Ipmsg});
    cut.Record({Failure::NoAnswer, u"компьютер не ответил."});
    // The abandoned outcome is booked to the way that was current, Ipmsg, and ends the plan.
    cut.Abandon({Failure::Other, u"отправка прервана."});
    EXPECT_EQ(cut.Current(), std::nullopt);
    // ASSERT rather than EXPECT, because the next line indexes the second attempt.
    ASSERT_EQ(cut.Result().attempts.size(), 2u);
    EXPECT_EQ(cut.Result().attempts[1].transport, Transport::Ipmsg);
    // Other ranks below NoAnswer, so cutting the delivery short leaves the code at 4 and does not
    // turn it into 7.
    EXPECT_EQ(cut.Result().exitCode, ExitCodeFor(Failure::NoAnswer));  // the furthest it came
    EXPECT_TRUE(cut.Record({}));  // too late: it stays as it was cut
    EXPECT_EQ(cut.Result().exitCode, ExitCodeFor(Failure::NoAnswer));
}

}  // namespace
