/*
 * Turns what each way of delivery reported into one verdict: a failure, its exit code and the text
 * of the box. Platform errors become a Failure through FailureForSystemError, and FailedOutcome
 * joins a reason with the error's tail. Once the ways have failed, FailureReport lists their
 * reasons and lets DecidingFailure pick the one whose code is told. The functions hold no state.
 */
#include "netsend/core/outcome.h"

#include "netsend/core/transports.h"
#include "unicode/decimal.h"

using unicode::DecimalText;

namespace netsend {

namespace {
// Serves only to compare failures and is not an exit code: AccessDenied ranks 7 but exits with 5.
// A new failure needs a place both here and in ExitCodeFor.
int Rank(Failure failure) {
    switch (failure) {
        case Failure::AccessDenied: return 7;
        case Failure::OnlySigned: return 6;
        case Failure::NoSession: return 5;
        // Says more than "no answer": the answer may well have come, to the
        // program that holds the port.
        case Failure::PortTaken: return 4;
        case Failure::NoAnswer: return 3;
        case Failure::NameNotFound: return 2;
        case Failure::Other: return 1;
        case Failure::None: return 0;
    }
    return 0;
}
}  // namespace

int ExitCodeFor(Failure failure) {
    switch (failure) {
        case Failure::None: return ExitDelivered;
        case Failure::NameNotFound: return 3;
        case Failure::NoAnswer: return 4;
        case Failure::AccessDenied:
        // Shares the code of a denied access: the PC was reached and turned the message down.
        case Failure::OnlySigned: return 5;
        case Failure::NoSession: return 6;
        case Failure::PortTaken:
        case Failure::Other: return 7;
    }
    return 7;
}

std::u16string ExitCodeLine(int code) {
    // The cast would turn a negative code into a huge number, so `code` must be zero or more.
    return u"для сценариев: код завершения " + DecimalText(static_cast<std::uint64_t>(code));
}

Failure DecidingFailure(const std::vector<Attempt>& attempts) {
    // Starts from Other, so an empty list, or one with nothing ranked above it, gives exit code 7
    // and never "delivered".
    Failure deciding = Failure::Other;
    for (const Attempt& attempt : attempts) {
        // NameNotFound (2) followed by NoAnswer (3) leaves NoAnswer, hence exit code 4; the order
        // of the attempts does not change the result.
        if (Rank(attempt.outcome.failure) > Rank(deciding)) deciding = attempt.outcome.failure;
    }
    return deciding;
}

std::u16string TransportName(Transport transport) {
    return std::u16string(RowOf(transport).boxName);
}

// One line for each attempt, in the order given. The reasons are set in as they are and need their
// own full stop.
std::u16string FailureReport(std::u16string_view recipient, const std::vector<Attempt>& attempts) {
    std::u16string report = u"Сообщение для «" + std::u16string(recipient) + u"» не доставлено.\r\n";
    for (const Attempt& attempt : attempts) {
        report += u"\r\n" + TransportName(attempt.transport) + u": " + attempt.outcome.reason;
    }
    report += u"\r\n\r\n" + ExitCodeLine(ExitCodeFor(DecidingFailure(attempts)));
    return report;
}

std::u16string PortTakenReason(std::uint16_t port) {
    return u"не подтверждено: порт " + DecimalText(port) + u" на этом компьютере занят другой программой";
}

std::u16string NoAnswerReason(std::uint16_t port) {
    return u"компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт " +
           DecimalText(port);
}

std::u16string OnlySignedReason() {
    return u"получатель принимает только подписанные сообщения, а ключ этого отправителя там не закреплён";
}

// `reason` comes without a full stop, as PortTakenReason and its neighbours give it: the stop is
// added here, after the tail.
TransportOutcome FailedOutcome(Failure failure, std::u16string_view reason, std::uint32_t error,
                               std::u16string_view errorWords) {
    TransportOutcome outcome;
    outcome.failure = failure;
    outcome.reason = std::u16string(reason) + ErrorCodeTail(error, errorWords) + u".";
    return outcome;
}

Failure FailureForSystemError(std::uint32_t error) {
    // The codes are written as numbers, so this builds without the platform's headers.
    switch (error) {
        case 5:      // ERROR_ACCESS_DENIED
        case 1326:   // ERROR_LOGON_FAILURE
        case 1327:   // ERROR_ACCOUNT_RESTRICTION
        case 1331:   // ERROR_ACCOUNT_DISABLED
        case 1907:   // ERROR_PASSWORD_MUST_CHANGE
        case 7045:   // ERROR_CTX_WINSTATION_ACCESS_DENIED
            return Failure::AccessDenied;
        case 53:     // ERROR_BAD_NETPATH
        case 67:     // ERROR_BAD_NET_NAME
        case 123:    // ERROR_INVALID_NAME
        case 1214:   // ERROR_INVALID_NETNAME
        case 1707:   // RPC_S_INVALID_NET_ADDR
        case 11001:  // WSAHOST_NOT_FOUND
        case 11004:  // WSANO_DATA
            return Failure::NameNotFound;
        case 121:    // ERROR_SEM_TIMEOUT
        case 258:    // WAIT_TIMEOUT
        case 1231:   // ERROR_NETWORK_UNREACHABLE
        case 1232:   // ERROR_HOST_UNREACHABLE
        case 1460:   // ERROR_TIMEOUT
        case 1722:   // RPC_S_SERVER_UNAVAILABLE
        case 1723:   // RPC_S_SERVER_TOO_BUSY
        case 1726:   // RPC_S_CALL_FAILED
        case 1727:   // RPC_S_CALL_FAILED_DNE
        case 1818:   // RPC_S_CALL_CANCELLED
        case 10060:  // WSAETIMEDOUT
        case 10065:  // WSAEHOSTUNREACH
            return Failure::NoAnswer;
        case 7022:   // ERROR_CTX_WINSTATION_NOT_FOUND
            return Failure::NoSession;
        // Takes in 0 too: a call that passes a success code still gets a failure, not None.
        default:
            return Failure::Other;
    }
}

// Runs where an exception was just caught, perhaps for want of memory, so it must not throw
// itself. The failure is set before the try, because assigning the reason may allocate; if that
// fails, the outcome goes out with an empty reason.
TransportOutcome InterruptedOutcome(bool outOfMemory) noexcept {
    TransportOutcome outcome;
    outcome.failure = Failure::Other;
    try {
        outcome.reason = outOfMemory ? u"отправка прервана: программе не хватило памяти."
                                     : u"отправка прервана из-за внутренней ошибки программы.";
    } catch (...) {
        // Not even room for the reason: the failure is told all the same.
    }
    return outcome;
}

}  // namespace netsend
