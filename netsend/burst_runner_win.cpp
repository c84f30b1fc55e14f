#include "netsend/burst_runner_win.h"

#include <string>
#include <vector>

#include "netsend/core/handover.h"
#include "netsend/interruption_win.h"
#include "netsend/burst_report_win.h"
#include "netsend/wts_win.h"
#include "win/callback_barrier_win.h"

namespace netsend {

namespace {

// A burst ends this long after its last job, unless another comes: a group
// send starts its copies some tens of milliseconds apart.
constexpr std::uint32_t QuietMs = 500;
// Longer while the courier's own line is the only one: only a group's copy
// becomes a courier (a single send delivers alone), and its own line may be
// settled at once (this PC, a blank line) while the next copy is still
// starting on a loaded machine; a courier that closed then would split the
// group into two bursts and two counts. A group of one line pays it once.
constexpr std::uint32_t AloneQuietMs = 2000;

}  // namespace

class BurstRunner::Transports final : public TransportRunner {
public:
    Transports(IpmsgPost& post, const Settings& settings, Signature signature, std::uint32_t packet, bool sentBefore)
        : post_(post), settings_(settings), signature_(std::move(signature)), packet_(packet), sentBefore_(sentBefore) {}

    // A failure caught here ends this way of delivery only: the next in the
    // order is still tried.
    TransportOutcome Run(Transport transport, std::u16string_view recipient, std::u16string_view text) override {
        return RunBehindBarrier([&] { return RunUnguarded(transport, recipient, text); },
                                [](CaughtFailure failure) noexcept {
                                    return InterruptedOutcome(failure == CaughtFailure::OutOfMemory);
                                });
    }

private:
    TransportOutcome RunUnguarded(Transport transport, std::u16string_view recipient, std::u16string_view text) {
        if (transport == Transport::Ipmsg) {
            return post_.Deliver(settings_, signature_, recipient, text, packet_, sentBefore_);
        }
        // Every call on a thread of its own, none queued behind another: a PC
        // behind a firewall holds its call until the bound, and a queue of
        // such calls would keep PCs that answer at once waiting for a turn.
        return DeliverByWtsHere(settings_, signature_, recipient, text);
    }

    IpmsgPost& post_;
    const Settings& settings_;
    Signature signature_;
    std::uint32_t packet_;
    bool sentBefore_;
};

BurstRunner::BurstRunner(const Settings& settings, const Identity& identity, bool joinable)
    : identity_(identity),
      post_(settings.ipmsgPort, settings.portWaitMs),
      burst_(joinable ? QuietMs : 0, joinable ? AloneQuietMs : 0, GetTickCount64()),
      changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

BurstRunner::Admission BurstRunner::Admit(JobRecord record) {
    std::lock_guard<std::mutex> lock(mutex_);
    Admission admission;
    if (!record.settled) admission.queuedMs = burst_.QueuedMs(record.recipient);
    admission.id = burst_.Admit(std::move(record), GetTickCount64());
    SetEvent(changed_.get());
    return admission;
}

void BurstRunner::Withdraw(std::size_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    burst_.Withdraw(id, GetTickCount64());
    SetEvent(changed_.get());
}

void BurstRunner::Finish(std::size_t id, DeliveryResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    burst_.Finish(id, std::move(result), GetTickCount64());
    SetEvent(changed_.get());
}

DeliveryResult BurstRunner::RunJob(const Command& command, const Settings& settings, std::uint32_t packet,
                                   bool sentBefore) noexcept {
    return RunBehindBarrier(
        [&] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                burst_.NoteText(command.text);
            }
            Transports transports(post_, settings, SignatureOf(identity_, settings), packet, sentBefore);
            return Deliver(settings.transports, transports, command.recipient, command.text);
        },
        [](CaughtFailure) noexcept {
            // Outside every way of delivery, so no reason to give: there may
            // be no room left to write one.
            DeliveryResult interrupted;
            interrupted.exitCode = ExitCodeFor(Failure::Other);
            return interrupted;
        });
}

void BurstRunner::WaitUntilClosed() {
    while (true) {
        DWORD waitMs = INFINITE;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t now = GetTickCount64();
            if (burst_.CloseIfQuiet(now)) return;
            if (const auto quietAt = burst_.QuietAt()) waitMs = static_cast<DWORD>(*quietAt > now ? *quietAt - now : 0);
        }
        WaitForSingleObject(changed_.get(), waitMs);
    }
}

int BurstRunner::Report(std::size_t ownId, std::uint16_t ipmsgPort, std::u16string_view notice) noexcept {
    return RunBehindBarrier(
        [&] {
            std::vector<JobRecord> jobs;
            std::u16string text;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs = burst_.Jobs();
                text = burst_.Text();
            }
            TellBurst(jobs, text, ipmsgPort, notice);
            return jobs[ownId].result.exitCode;
        },
        [](CaughtFailure failure) noexcept {
            ShowInterruption(failure);
            return ExitCodeFor(Failure::Other);
        });
}

}  // namespace netsend
