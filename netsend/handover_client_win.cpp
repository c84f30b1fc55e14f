// The copy's end of the hand-over, over the pipe of courier_pipe_win.h. A
// copy hands its job only to this user's own courier. A group's copy ends
// once the courier has taken its job (the group's one report tells its
// verdict); a single send waits for its outcome no longer than the job can
// take.
#include "netsend/handover_client_win.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "netsend/core/handover_bounds.h"
#include "netsend/core/handover_boxes.h"
#include "netsend/core/handover_plan.h"
#include "netsend/core/handover_wire.h"
#include "netsend/core/outcome.h"
#include "netsend/courier_pipe_win.h"
#include "netsend/courier_win.h"
#include "netsend/message_box_win.h"
#include "netsend/packet_store_win.h"
#include "netsend/this_user_win.h"
#include "win/owners_win.h"

namespace netsend {

namespace {

// How long a copy waits for a free pipe instance before it tries again.
constexpr DWORD PipeBusyWaitMs = 1000;

// The outcome of one try to hand the job over; `waitedMs`, for an overdue
// outcome, is how long the copy waited for it.
struct Try {
    HandOverEvent event = HandOverEvent::Vanished;
    int exitCode = ExitDelivered;
    std::uint64_t waitedMs = 0;
    std::u16string text = {};  // a single send's box, when it failed
};

// `waits`: the copy waits for its outcome (a single send's); a group's copy
// is done once the courier has taken its job.
Try TryHandOver(const std::wstring& name, const std::string& job, const Settings& settings, PSID user, bool waits) {
    DWORD error = 0;
    const UniqueHandle pipe = OpenCourierPipe(name, error);
    if (!pipe) {
        if (error == ERROR_FILE_NOT_FOUND) return {HandOverEvent::NoCourier};
        if (error != ERROR_PIPE_BUSY) return {HandOverEvent::Vanished};
        if (WaitNamedPipeW(name.c_str(), PipeBusyWaitMs)) return {HandOverEvent::Busy};
        return {GetLastError() == ERROR_FILE_NOT_FOUND ? HandOverEvent::NoCourier : HandOverEvent::Stalled};
    }
    // Before a word of the job goes out.
    const std::uint32_t ownSession = SessionOf(GetCurrentProcessId()).value_or(0);
    if (!IsOurCourier(ServerOf(pipe.get(), user), ownSession)) return {HandOverEvent::NotOurs};

    if (WriteMessage(pipe.get(), job, ReplyBoundMs) != PipeResult::Done) return {HandOverEvent::Vanished};
    std::string answer;
    if (ReadMessage(pipe.get(), answer, 16, ReplyBoundMs) != PipeResult::Done) return {HandOverEvent::Vanished};
    const std::optional<Answer> reply = DecodeReply(answer);
    if (!reply) return {HandOverEvent::Vanished};
    if (reply->reply == Reply::Refused) return {HandOverEvent::Refused};
    if (!waits) return {HandOverEvent::Outcome, ExitDelivered};

    const std::uint64_t boundMs = OutcomeBoundMs(settings, reply->queuedMs);
    const PipeResult got = ReadMessage(pipe.get(), answer, MaxOutcomeBytes, static_cast<DWORD>(boundMs));
    if (got == PipeResult::TimedOut) return {HandOverEvent::Overdue, ExitDelivered, boundMs};
    if (got != PipeResult::Done) return {HandOverEvent::LostAfterAccepted};
    std::optional<CopyOutcome> outcome = DecodeCopyOutcome(answer);
    if (!outcome) return {HandOverEvent::LostAfterAccepted};
    return {HandOverEvent::Outcome, outcome->exitCode, 0, std::move(outcome->text)};
}

int ShowCopyBox(const CopyBox& box) {
    ShowMessageBox(box.text, box.title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return box.exitCode;
}

// A number of this user's for the copy's IP Messenger message; 0 when it
// goes by no way that numbers its messages.
std::uint32_t TakeMessageNumber(const Settings& settings) {
    if (std::none_of(settings.transports.begin(), settings.transports.end(),
                     [](Transport transport) { return RowOf(transport).numbersMessages; })) {
        return 0;
    }
    PacketStoreOfThisUser store;
    return store.Reserve(1, static_cast<std::uint64_t>(std::time(nullptr)));
}

int HandOverOrRun(const Command& command, std::optional<Settled> settled, const Settings& settings,
                  const Identity& identity) {
    const std::wstring name = PipeName(settings.ipmsgPort);
    // The message's number is its own from the start: should the courier go
    // away after taking it, whoever delivers it next sends it under the
    // same number, which a receiver that has shown it drops.
    MessageNumber number{settled ? 0 : TakeMessageNumber(settings)};
    std::string job = settled ? EncodeSettledJob(*settled, command.recipient, command.text)
                              : EncodeJob(command.recipient, command.text, settings, !command.group, number);
    // Whom the pipe's owner must be; unknown, it vouches for nobody.
    const std::vector<BYTE> user = ProcessUser(GetCurrentProcess());
    const std::uint64_t start = GetTickCount64();
    HandOver plan(start, BusyBoundMs(settings));
    Try last = TryHandOver(name, job, settings, UserSid(user), !command.group);
    while (true) {
        if (last.event == HandOverEvent::LostAfterAccepted && !settled && !number.sentBefore) {
            number.sentBefore = true;
            job = EncodeJob(command.recipient, command.text, settings, !command.group, number);
        }
        HandOverMove move = plan.After(last.event, GetTickCount64());
        // A single send waits for no company: with no courier to take it, it
        // delivers at once, by itself.
        if (move == HandOverMove::BecomeCourier && !command.group) move = HandOverMove::DeliverAlone;
        switch (move) {
            case HandOverMove::Done:
                if (!command.group && !last.text.empty()) {
                    ShowMessageBox(last.text, NotDeliveredTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
                }
                return last.exitCode;
            case HandOverMove::BecomeCourier: {
                PipeSecurity security;
                if (UniqueHandle first = CreatePipeInstance(name, true, security)) {
                    return RunCourier(std::move(first), name, OwnJob{command, settings, settled, number},
                                      identity);
                }
                break;  // another copy was quicker: hand over to it
            }
            case HandOverMove::TryAgain: break;
            case HandOverMove::DeliverAlone:
                return RunCourier(UniqueHandle(), name, OwnJob{command, settings, settled, number},
                                  identity, plan.PipeNotOurs() ? PipeNotOursNotice : std::u16string_view());
            case HandOverMove::ReportBusyCourier:
                return ShowCopyBox(BusyCourierBox(command.recipient, GetTickCount64() - start));
            case HandOverMove::ReportSilentCourier:
                return ShowCopyBox(SilentCourierBox(command.recipient, last.waitedMs));
        }
        last = TryHandOver(name, job, settings, UserSid(user), !command.group);
    }
}

}  // namespace

int DeliverThroughCourier(const Command& command, const Settings& settings, const Identity& identity) {
    return HandOverOrRun(command, std::nullopt, settings, identity);
}

int SettleThroughCourier(Settled settled, std::u16string_view recipient, std::u16string_view text,
                         const Settings& settings, const Identity& identity) {
    Command command;
    command.kind = CommandKind::Send;
    command.recipient = recipient;
    command.text = text;
    command.group = true;
    return HandOverOrRun(command, settled, settings, identity);
}

}  // namespace netsend
