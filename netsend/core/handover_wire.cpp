/*
 * Turns jobs, replies and outcomes into tagged byte strings for the pipe and back. A job is packed
 * with one of three tags and read by DecodeJob, which passes settled jobs to a reader of their
 * own. Optional trailing fields carry no marker: their presence follows from the message length
 * alone. So the decoders match lengths exactly, and they do so before reading, because the
 * low-level readers check no bounds.
 */
#include "netsend/core/handover_wire.h"

#include "ipmsg/packet_number.h"
#include "netsend/core/outcome.h"
#include "unicode/text.h"

using unicode::TrimSpaces;

namespace netsend {

namespace {

void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Goes from the highest byte down: 2C 01 00 00 gives 300. The cast to unsigned char keeps a byte
// of 0x80 or more from spreading its sign over the higher bits. The caller must have made sure
// that four bytes exist at `at`.
std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void PutUnits(std::string& out, std::u16string_view text) {
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

// The caller must have checked that 2 * units bytes follow `at`; with zero units nothing is read,
// whatever `at` is.
std::u16string GetUnits(std::string_view bytes, std::size_t at, std::size_t units) {
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                        (static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
    }
    return text;
}

// Every tag is four bytes long, so the first number of a message lies at offset 4.
constexpr std::string_view JobTag = "NSJ1";
constexpr std::string_view SingleJobTag = "NSS1";
constexpr std::string_view SettledJobTag = "NSK1";
constexpr std::string_view AcceptedTag = "NSA1";
constexpr std::string_view RefusedTag = "NSR1";
constexpr std::string_view OutcomeTag = "NSO1";

}  // namespace

std::string EncodeJob(std::u16string_view recipient, std::u16string_view text, const Settings& settings,
                      bool single, MessageNumber number) {
    // The leading space parts the arguments from the program token that DecodeJob puts in front:
    // recipient PC1 and text Hi are parsed there as "Netsend.exe /PC1 /Hi".
    const std::u16string arguments = u" /" + std::u16string(recipient) + u" /" + std::u16string(text);
    const std::u16string settingsText = SettingsText(settings);
    std::string out(single ? SingleJobTag : JobTag);
    // Counts are in UTF-16 units, not bytes: " /PC1 /Hi" counts as 9 and takes 18 bytes.
    PutU32(out, static_cast<std::uint32_t>(arguments.size()));
    PutU32(out, static_cast<std::uint32_t>(settingsText.size()));
    PutUnits(out, arguments);
    PutUnits(out, settingsText);
    // Only with a number: a courier of an older build takes the bare form.
    if (number.packet != 0) {
        PutU32(out, number.packet);
        PutU32(out, number.sentBefore ? 1u : 0u);
    }
    return out;
}

std::string EncodeSettledJob(Settled settled, std::u16string_view recipient, std::u16string_view text) {
    std::string out(SettledJobTag);
    PutU32(out, static_cast<std::uint32_t>(settled));
    PutU32(out, static_cast<std::uint32_t>(recipient.size()));
    PutUnits(out, recipient);
    // An empty text is left out with its count, since DecodeSettledJob refuses a count of zero; a
    // message without text ends right after the recipient.
    if (!text.empty()) {
        PutU32(out, static_cast<std::uint32_t>(text.size()));
        PutUnits(out, text);
    }
    return out;
}

namespace {

std::optional<Job> DecodeSettledJob(std::string_view bytes) {
    // The 12 bytes are the tag and two numbers; the upper limit of 16 adds the count before the
    // text.
    if (bytes.size() < 12 || bytes.size() > 16 + 2 * (MaxRecipientLength + MaxTextLength)) return std::nullopt;
    const std::uint32_t how = GetU32(bytes, 4);
    const std::uint64_t units = GetU32(bytes, 8);
    if (how > static_cast<std::uint32_t>(Settled::BlankLine) || units > MaxRecipientLength) return std::nullopt;
    const std::uint64_t recipientEnd = 12 + 2 * units;
    std::uint64_t textUnits = 0;
    if (recipientEnd != bytes.size()) {
        // Bytes after the recipient must hold at least a whole count before it can be read.
        if (recipientEnd + 4 > bytes.size()) return std::nullopt;
        textUnits = GetU32(bytes, static_cast<std::size_t>(recipientEnd));
        if (textUnits == 0 || textUnits > MaxTextLength || recipientEnd + 4 + 2 * textUnits != bytes.size()) {
            return std::nullopt;
        }
    }
    Job job;
    job.kind = JobKind::Settled;
    job.settled = static_cast<Settled>(how);
    job.command.recipient = GetUnits(bytes, 12, units);
    // Without a text the offset points past the end, which is harmless because textUnits is then
    // 0.
    job.command.text = GetUnits(bytes, static_cast<std::size_t>(recipientEnd) + 4, textUnits);
    // Trimmed as a command line's: a blank line has none, anything else one.
    if (TrimSpaces(job.command.recipient) != job.command.recipient) return std::nullopt;
    if (job.command.recipient.empty() != (job.settled == Settled::BlankLine)) return std::nullopt;
    return job;
}

}  // namespace

std::optional<Job> DecodeJob(std::string_view bytes) {
    // A message shorter than four bytes just yields a shorter view here, matches no tag and fails
    // the size check below.
    if (bytes.substr(0, 4) == SettledJobTag) return DecodeSettledJob(bytes);
    const bool single = bytes.substr(0, 4) == SingleJobTag;
    if (bytes.size() < 12 || bytes.size() > MaxJobBytes || (bytes.substr(0, 4) != JobTag && !single)) {
        return std::nullopt;
    }
    // Kept in 64 bits because this count has no limit of its own: 0x80000000 units doubled would
    // wrap to 0 in 32 bits and could pass the length check. The exact match with the message size
    // bounds it before GetUnits allocates.
    const std::uint64_t arguments = GetU32(bytes, 4);
    const std::uint64_t settings = GetU32(bytes, 8);
    if (settings > MaxSettingsTextUnits) return std::nullopt;
    const std::uint64_t textsEnd = 12 + 2 * (arguments + settings);
    // With 9 units of arguments and 10 of settings the texts end at 50, so a message of 50 bytes
    // has no number, one of 58 has one, and any other size is refused.
    const bool numbered = textsEnd + 8 == bytes.size();
    if (textsEnd != bytes.size() && !numbered) return std::nullopt;

    // The program token is the platform's business; here there is none.
    Job job;
    job.kind = single ? JobKind::Single : JobKind::Group;
    job.command = ParseCommandLine(u"Netsend.exe" + GetUnits(bytes, 12, arguments));
    if (job.command.kind != CommandKind::Send) return std::nullopt;
    // The tag alone decides between group and single, whatever the parser made of the arguments.
    job.command.group = !single;
    const SettingsResult parsed = ParseSettings(GetUnits(bytes, 12 + 2 * arguments, settings));
    if (!parsed.ok) return std::nullopt;
    job.settings = parsed.settings;
    if (numbered) {
        job.number.packet = GetU32(bytes, static_cast<std::size_t>(textsEnd));
        const std::uint32_t flags = GetU32(bytes, static_cast<std::size_t>(textsEnd) + 4);
        if (job.number.packet < ipmsg::MinPacketNumber || job.number.packet > ipmsg::MaxPacketNumber || flags > 1) {
            return std::nullopt;
        }
        job.number.sentBefore = flags == 1;
    }
    return job;
}

std::string EncodeReply(Reply reply, std::uint32_t queuedMs) {
    if (reply == Reply::Refused) return std::string(RefusedTag);
    std::string out(AcceptedTag);
    // Only when there is something to say: a copy of an older build takes
    // nothing but the bare tag for "accepted".
    if (queuedMs != 0) PutU32(out, queuedMs);
    return out;
}

std::optional<Answer> DecodeReply(std::string_view bytes) {
    if (bytes == RefusedTag) return Answer{Reply::Refused, 0};
    if (bytes.substr(0, 4) != AcceptedTag) return std::nullopt;
    if (bytes.size() == 4) return Answer{Reply::Accepted, 0};
    // An accepted reply is either the bare tag or the tag with one number; any length between or
    // beyond is refused.
    if (bytes.size() == 8) return Answer{Reply::Accepted, GetU32(bytes, 4)};
    return std::nullopt;
}

std::string EncodeOutcome(int exitCode, std::u16string_view text) {
    std::string out(OutcomeTag);
    PutU32(out, static_cast<std::uint32_t>(exitCode));
    // Cut to the limit because DecodeCopyOutcome refuses anything longer, and the exit code would
    // be lost with the text.
    PutUnits(out, text.substr(0, MaxOutcomeTextUnits));
    return out;
}

std::optional<CopyOutcome> DecodeCopyOutcome(std::string_view bytes) {
    // An odd size would leave half a unit at the end; exactly 8 bytes is a bare code and gives an
    // empty text.
    if (bytes.size() < 8 || bytes.size() > MaxOutcomeBytes || bytes.size() % 2 != 0 ||
        bytes.substr(0, 4) != OutcomeTag) {
        return std::nullopt;
    }
    // Read unsigned, so a negative code fails the range check too: -1 arrives as 4294967295.
    const std::uint32_t code = GetU32(bytes, 4);
    // Only the codes a delivery can end with, and a blank line's.
    if (code != ExitDelivered && code != ExitUsage && (code < 3 || code > 7)) return std::nullopt;
    return CopyOutcome{static_cast<int>(code), GetUnits(bytes, 8, (bytes.size() - 8) / 2)};
}

}  // namespace netsend
