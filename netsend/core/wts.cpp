/*
 * Puts a message box on every active session of one server and turns what the platform answers
 * into a TransportOutcome. DeliverByWts runs the calls in order: open, list the sessions, send to
 * each, close. An error code goes through Failed, which sorts it into a Failure and has WtsReason
 * word it. WtsTimedOut builds its outcome from the settings alone, without touching the API.
 */
#include "netsend/core/wts.h"

#include "unicode/decimal.h"

using unicode::DecimalText;

namespace netsend {

std::u16string WtsReason(Failure failure, std::uint32_t error, std::u16string_view errorText) {
    std::u16string reason;
    switch (failure) {
        // Returns before the common ending, so no failure gives an empty text and not a lone full
        // stop.
        case Failure::None: return {};
        case Failure::NameNotFound: reason = u"компьютер с таким именем не найден в сети"; break;
        case Failure::NoAnswer:
            reason = u"компьютер не ответил — он выключен, недоступен по сети или не принимает удалённые вызовы "
                     u"(AllowRemoteRPC)";
            break;
        case Failure::AccessDenied:
            reason = u"доступ запрещён — у отправителя нет права посылать сообщения на этот компьютер";
            break;
        case Failure::NoSession: reason = u"на компьютере нет активного сеанса пользователя"; break;
        case Failure::PortTaken:  // not a Terminal Services answer
        case Failure::OnlySigned:
        case Failure::Other:
            // 120: the calls are missing from the sender's own system (Wine
            // has only their stub); 50: an edition without the service, on
            // either end, refused.
            if (error == 120) {
                reason = u"Windows на этом компьютере не умеет посылать такие сообщения";
            } else if (error == 50) {
                reason = u"Windows получателя или этого компьютера не поддерживает такие сообщения";
            } else {
                reason = u"ошибка";
            }
            break;
    }
    return reason + ErrorCodeTail(error, errorText) + u".";
}

TransportOutcome WtsTimedOut(const Settings& settings) {
    TransportOutcome timedOut;
    timedOut.failure = Failure::NoAnswer;
    // There is no error code here, so the sentence is built whole, with the bound that ran out in
    // place of a code.
    timedOut.reason = u"компьютер не ответил за " + DecimalText(settings.wtsTimeoutMs) +
                      u" мс — он выключен, недоступен по сети или не принимает удалённые вызовы (AllowRemoteRPC).";
    return timedOut;
}

namespace {
// Every path here calls this with no server open, after a failed Open or after Close, so ErrorText
// must work without one.
TransportOutcome Failed(WtsApi& api, std::uint32_t error) {
    TransportOutcome outcome;
    outcome.failure = FailureForSystemError(error);
    outcome.reason = WtsReason(outcome.failure, error, api.ErrorText(error));
    return outcome;
}
}  // namespace

TransportOutcome DeliverByWts(WtsApi& api, std::u16string_view server, std::u16string_view title,
                              std::u16string_view text, std::uint32_t boxSeconds) {
    // A failed Open is not followed by Close, so an implementation must leave nothing open when it
    // returns an error.
    if (const std::uint32_t error = api.Open(server); error != 0) return Failed(api, error);
    std::vector<WtsSession> sessions;
    if (const std::uint32_t error = api.EnumerateSessions(sessions); error != 0) {
        api.Close();
        return Failed(api, error);
    }
    std::size_t active = 0, delivered = 0;
    std::uint32_t firstError = 0;
    for (const WtsSession& session : sessions) {
        if (!session.active) continue;
        ++active;
        const std::uint32_t error = api.SendToSession(session.id, title, text, boxSeconds);
        if (error == 0) {
            ++delivered;
        } else if (firstError == 0) {
            // Keeps the first refusal only. With active sessions answering 5, 0 and 7 the message
            // counts as delivered and the 5 is dropped; with 5 and 7 alone the outcome is made
            // from 5.
            firstError = error;
        }
    }
    api.Close();
    if (delivered > 0) return {};
    if (active == 0) {
        TransportOutcome outcome;
        outcome.failure = Failure::NoSession;
        outcome.reason = WtsReason(Failure::NoSession, 0, {});
        return outcome;
    }
    // Reached only when there were active sessions and each refused, so firstError is not 0 here.
    return Failed(api, firstError);
}

}  // namespace netsend
