/*
 * Turns the ways a UDP send can end into TransportOutcome values with the Russian text shown to
 * the person. The functions keep no state and do not call each other; nearly all of them go
 * through FailedOutcome, which takes the kind of failure, the reason and, where there is one, the
 * system's error code with its words. IpmsgOutcome covers an exchange that ran, the others a send
 * that stopped before that.
 */
#include "netsend/core/ipmsg_reasons.h"

#include <string>

#include "netsend/core/handover_bounds.h"
#include "unicode/decimal.h"

using unicode::DecimalText;

namespace netsend {

TransportOutcome IpmsgOutcome(const ExchangeOutcome& exchange, std::uint32_t timeoutMs, std::uint16_t port,
                              bool answersReachUs, std::u16string_view errorWords) {
    switch (exchange.result) {
        case ExchangeResult::Acknowledged: {
            // Only the session count is filled in; the other fields keep their defaults, which
            // stand for a delivery.
            TransportOutcome delivered;
            delivered.sessions = exchange.sessions;
            return delivered;
        }
        case ExchangeResult::NoAnswer:
            // Without the answers, silence proves nothing about the receiver, so the port is
            // blamed and neither the wait nor the number of copies is mentioned.
            if (!answersReachUs) {
                return FailedOutcome(Failure::PortTaken, PortTakenReason(port) + u" (ответ получателя мог достаться ей)");
            }
            // With 3000 ms and 4 copies the text says "за 3000 мс после 4 попыток"; a single copy
            // takes the singular "попытки".
            return FailedOutcome(Failure::NoAnswer,
                                 u"нет подтверждения за " + DecimalText(timeoutMs) + u" мс после " +
                                     DecimalText(exchange.copiesSent) +
                                     (exchange.copiesSent == 1 ? u" попытки" : u" попыток") + u": " +
                                     NoAnswerReason(port));
        case ExchangeResult::OnlySigned: return FailedOutcome(Failure::OnlySigned, OnlySignedReason());
        case ExchangeResult::TooLong: return FailedOutcome(Failure::Other, u"сообщение не помещается в один пакет");
        case ExchangeResult::SendFailed:
            // The one result for which the exchange sets an error code, so errorWords matter in
            // this case alone.
            return FailedOutcome(FailureForSystemError(exchange.error), u"пакет не отправлен", exchange.error, errorWords);
    }
    // Each case above returns, so this is reached only with a value outside the enum. With no
    // default label, a compiler can warn when a new result is left out of the switch.
    return FailedOutcome(Failure::Other, u"неизвестная ошибка");
}

TransportOutcome PortHeldByOtherCopy(std::uint16_t port, std::uint32_t portWaitMs) {
    return FailedOutcome(Failure::Other, u"UDP-порт " + DecimalText(port) + u" дольше " + DecimalText(portWaitMs) +
                                             u" мс занят другой копией Netsend.exe (можно увеличить PortWaitMs в Netsend.ini)");
}

TransportOutcome NameLookupFailed(std::uint32_t error, std::u16string_view errorWords) {
    // "Try again" is a name service that did not answer: the name is not
    // found all the same, and that is what the person can act on.
    const bool notFound = error == 11001     // WSAHOST_NOT_FOUND
                          || error == 11004  // WSANO_DATA
                          || error == 11002; // WSATRY_AGAIN
    // One flag picks both the failure kind and the reason, so the two cannot disagree; the
    // original code and its words go along either way.
    return FailedOutcome(notFound ? Failure::NameNotFound : Failure::Other,
                         notFound ? u"компьютер с таким именем не найден в сети" : u"имя не удалось найти", error,
                         errorWords);
}

TransportOutcome NameLookupTimedOut() {
    // The figure comes from the shared constant, not from a parameter, so the text is true only
    // while the lookup is really bounded by NameLookupBoundMs.
    return FailedOutcome(Failure::NoAnswer, u"служба имён не ответила за " + DecimalText(NameLookupBoundMs) + u" мс");
}

TransportOutcome PostStartFailure(PostStart step, std::uint32_t error, std::u16string_view errorWords) {
    // Binds the code and its words once, so that the steps below differ in their reason alone.
    const auto failed = [&](std::u16string_view reason) {
        return FailedOutcome(Failure::Other, reason, error, errorWords);
    };
    switch (step) {
        case PostStart::Network: return failed(u"сеть Windows (Winsock) не запустилась");
        case PostStart::Thread: return failed(u"не удалось запустить отправку по UDP");
        case PostStart::Socket: return failed(u"не удалось открыть сокет UDP");
        case PostStart::Port: return failed(u"не удалось открыть порт UDP");
        case PostStart::AnswerWait: return failed(u"не удалось ждать ответа по UDP");
    }
    return failed(u"неизвестная ошибка");
}

}  // namespace netsend
