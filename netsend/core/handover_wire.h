// What travels on the courier's pipe (see handover_plan.h), every message
// one pipe message, little-endian:
//   job      "NSJ1" u32 n  u32 m  n UTF-16 units of arguments, m of settings
//            (the arguments are the command line after the program token,
//            the settings a Netsend.ini text; the courier reads both with
//            the same parsers as a copy reads its own): a group copy's
//   single   "NSS1" the same for a single send: its copy shows its own box,
//            and the burst's report leaves it out
//   settled  "NSK1" u32 how  u32 n  n UTF-16 units of the recipient [u32 m
//            m units of the message]: a group copy whose result is known
//            without a delivery (see Settled); the message, for the group's
//            record, when the copy had one (an older build sends none)
//   accepted "NSA1" [u32 ms] the courier will deliver it; the number, if
//            there (never 0), is how long the exchanges with the same
//            recipient that go first can take (they take turns with a receiver)
//   refused  "NSR1"        the courier is closing: deliver it some other way
//   outcome  "NSO1" u32 exit code [UTF-16 units], to a single send only:
//            the text, if any, is the box of a single send that failed (a
//            bare code, as an older build sends, is read as before)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netsend/core/command_line.h"
#include "netsend/core/message_number.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"
#include "netsend/core/settled_job.h"

namespace netsend {

// Room for the longest arguments and a settings text with every key.
inline constexpr std::size_t MaxSettingsTextUnits = 2048;
// and the message's IP Messenger number with whether it went out before.
inline constexpr std::size_t MaxJobBytes = 12 + 2 * (2 + MaxRecipientLength + 2 + MaxTextLength + MaxSettingsTextUnits) + 8;

enum class JobKind { Group, Single, Settled };

struct Job {
    JobKind kind = JobKind::Group;
    Command command;  // of kind Send; for a settled job the recipient and the text, if sent
    Settings settings;
    MessageNumber number;
    Settled settled = Settled::ShownHere;  // with JobKind::Settled
};

std::string EncodeJob(std::u16string_view recipient, std::u16string_view text, const Settings& settings,
                      bool single = false, MessageNumber number = {});
std::string EncodeSettledJob(Settled settled, std::u16string_view recipient, std::u16string_view text = {});
// Empty when the bytes are not a well-formed job of a recipient, a text and
// valid settings, exactly as a command line and a Netsend.ini would have to
// be; or of a settled job whose recipient is empty exactly for a blank line.
std::optional<Job> DecodeJob(std::string_view bytes);

enum class Reply { Accepted, Refused };
struct Answer {
    Reply reply = Reply::Refused;
    std::uint32_t queuedMs = 0;  // with "accepted": the turns of others before it
};
std::string EncodeReply(Reply reply, std::uint32_t queuedMs = 0);
std::optional<Answer> DecodeReply(std::string_view bytes);

// The longest box text an outcome carries.
inline constexpr std::size_t MaxOutcomeTextUnits = 8192;
inline constexpr std::size_t MaxOutcomeBytes = 8 + 2 * MaxOutcomeTextUnits;
struct CopyOutcome {
    int exitCode = ExitDelivered;
    std::u16string text;  // the single send's box; empty: none to show
};
std::string EncodeOutcome(int exitCode, std::u16string_view text = {});
std::optional<CopyOutcome> DecodeCopyOutcome(std::string_view bytes);

}  // namespace netsend
