// libFuzzer target for everything the tool parses from outside: the command
// line, answers off the network, Netsend.ini and what other copies send to
// the courier. The first byte picks the parser; the rest is its input. Each parser is held to a model written
// here independently of it, or to properties any right answer has.
//
//   bash scripts/fuzz.sh netsend 600      (ten minutes; the test command runs 5 s)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipmsg/ipmsg.h"
#include "netsend/core/command_line.h"
#include "netsend/core/handover_plan.h"
#include "netsend/core/handover_wire.h"
#include "netsend/core/settings.h"
#include "unicode/utf8.h"

using unicode::IsAscii;
using unicode::Utf16FromUtf8;
using unicode::Utf8FromUtf16;

using namespace netsend;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::u16string Units(const std::uint8_t* data, std::size_t size) {
    // Pairs of bytes as UTF-16 units, with a few common characters made
    // likely so that separators turn up often.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        switch (data[i + 1]) {
            case 0xF0: units += u' '; break;
            case 0xF1: units += u'/'; break;
            case 0xF2: units += u'"'; break;
            case 0xF3: units += u'?'; break;
            case 0xF4: units += u"\r\n"; break;
            default: units += unit;
        }
    }
    return units;
}

// The command line as a person reads its description, done the slow way.
void CheckCommandLine(std::u16string_view line) {
    const Command command = ParseCommandLine(line);

    std::size_t token = 0;
    if (!line.empty() && line[0] == u'"') {
        token = 1;
        while (token < line.size() && line[token] != u'"') ++token;
        if (token < line.size()) ++token;
    } else {
        while (token < line.size() && line[token] != u' ' && line[token] != u'\t') ++token;
    }
    const std::u16string_view rest = line.substr(token);
    bool blank = true;
    for (char16_t unit : rest) blank = blank && unit == u' ';

    auto trim = [](std::u16string_view s) {
        while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
        return s;
    };
    if (blank) {
        Require(command.kind == CommandKind::Usage && command.problem == UsageProblem::NoArguments);
        return;
    }
    if (rest.size() < 2 || rest[0] != u' ' || rest[1] != u'/') {
        Require(command.kind == CommandKind::Usage && command.problem == UsageProblem::NoSeparator);
        return;
    }
    std::size_t second = std::u16string_view::npos;
    for (std::size_t i = 2; i + 1 < rest.size(); ++i) {
        if (rest[i] == u' ' && rest[i + 1] == u'/') {
            second = i;
            break;
        }
    }
    if (second == std::u16string_view::npos) {
        const bool help = trim(rest.substr(2)) == u"?";
        const bool key = !help && ParseKeyCommand(trim(rest.substr(2)));
        Require(command.kind == (help ? CommandKind::Help : key ? CommandKind::Key : CommandKind::Usage));
        if (!help && !key) Require(command.problem == UsageProblem::NoTextSeparator);
        return;
    }
    const std::u16string_view recipient = trim(rest.substr(2, second - 2));
    const std::u16string_view text = rest.substr(second + 2);
    if (recipient == u"?") {
        Require(command.kind == CommandKind::Help);
    } else if (recipient.empty()) {
        Require(command.problem == UsageProblem::EmptyRecipient);
    } else if (recipient.size() > MaxRecipientLength) {
        Require(command.problem == UsageProblem::RecipientTooLong);
    } else if (text.size() > MaxTextLength) {
        Require(command.problem == UsageProblem::TextTooLong);
    } else {
        Require(command.kind == CommandKind::Send);
        Require(command.recipient == recipient);
        Require(command.text == text);
    }
}

// An answer counts only if a plain reading of the protocol says it does.
bool ModelAcknowledges(std::string_view datagram, std::uint32_t packet) {
    if (datagram.empty() || datagram.size() > ipmsg::MaxDatagramBytes) return false;
    std::string_view fields[6];
    std::size_t start = 0;
    for (int i = 0; i < 5; ++i) {
        const auto colon = datagram.find(':', start);
        if (colon == std::string_view::npos) return false;
        fields[i] = datagram.substr(start, colon - start);
        start = colon + 1;
    }
    fields[5] = datagram.substr(start);
    fields[5] = fields[5].substr(0, fields[5].find('\0'));
    auto number = [](std::string_view s, std::uint64_t& value) {
        if (s.empty() || s.size() > 10) return false;
        value = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value <= 0xFFFFFFFFull;
    };
    // The echoed number as "%u" or "%d" prints one: an optional sign, then
    // digits, read modulo 2^32; the receiver's own number is not looked at.
    std::string_view echoed = fields[5];
    bool negative = false;
    if (!echoed.empty() && (echoed[0] == '-' || echoed[0] == '+')) {
        negative = echoed[0] == '-';
        echoed.remove_prefix(1);
    }
    std::uint64_t command = 0, acknowledged = 0;
    const bool versionOne = fields[0] == "1" || (fields[0].size() > 1 && fields[0].substr(0, 2) == "1_");
    if (!versionOne || !number(fields[4], command) || (command & 0xFF) != 0x21 || !number(echoed, acknowledged)) {
        return false;
    }
    if (negative && acknowledged > 0x80000000ull) return false;
    const std::uint64_t modular = negative ? (0x100000000ull - acknowledged) & 0xFFFFFFFFull : acknowledged;
    return modular == packet;
}

void CheckAcknowledgement(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    const std::uint32_t packet = static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) % 100000;
    const std::string_view datagram(reinterpret_cast<const char*>(data + 4), size - 4);
    Require(ipmsg::IsAcknowledgement(datagram, packet) == ModelAcknowledges(datagram, packet));
    // A well-formed answer around our number with these bytes after its NUL.
    const std::string framed = "1:1:u:h:33:" + std::to_string(packet) + '\0' + std::string(datagram);
    Require(ipmsg::IsAcknowledgement(framed, packet) == (framed.size() <= ipmsg::MaxDatagramBytes));
}

// What we send reads back, field by field, as what we meant.
void CheckEncoding(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return;
    const std::size_t userUnits = data[0] % 16, hostUnits = data[1] % 16;
    const std::u16string units = Units(data + 2, size - 2);
    ipmsg::Message message;
    message.packet = static_cast<std::uint32_t>(size * 7919 + 1);
    message.user = units.substr(0, userUnits);
    message.host = units.substr(std::min(units.size(), userUnits), hostUnits);
    message.text = units.substr(std::min(units.size(), userUnits + hostUnits));
    const std::string datagram = ipmsg::EncodeSendMessage(message, (data[0] & 0x80) != 0 ? ipmsg::NoAddListOpt : 0u);
    if (datagram.empty()) {
        // Refused only when the text with the largest header could overflow.
        Require(Utf8FromUtf16(message.text).size() + 2 * ipmsg::MaxNameBytes + 40 > ipmsg::MaxDatagramBytes);
        return;
    }
    Require(datagram.size() <= ipmsg::MaxDatagramBytes && datagram.back() == '\0');
    Require(!ipmsg::IsAcknowledgement(datagram, message.packet));
    std::string_view rest(datagram.data(), datagram.size() - 1);
    std::string_view fields[5];
    for (auto& field : fields) {
        const auto colon = rest.find(':');
        Require(colon != std::string_view::npos);
        field = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    Require(fields[1] == std::to_string(message.packet));
    Require(fields[2].find('\0') == std::string_view::npos && fields[3].find('\0') == std::string_view::npos);
    Require(rest.find('\0') == std::string_view::npos);
    const bool utf8 = !IsAscii(message.user) || !IsAscii(message.host) || !IsAscii(message.text);
    Require(!fields[4].empty() && fields[4].find_first_not_of("0123456789") == std::string_view::npos);
    const std::uint32_t command = static_cast<std::uint32_t>(std::stoul(std::string(fields[4])));
    Require((command & 0xFF) == ipmsg::SendMsg && (command & ipmsg::SendCheckOpt) != 0);
    Require(((command & ipmsg::Utf8Opt) != 0) == utf8);
    // The text as it must arrive: a NUL as a space, a lone surrogate as U+FFFD.
    std::u16string expected;
    for (std::size_t i = 0; i < message.text.size(); ++i) {
        const char16_t unit = message.text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < message.text.size() && message.text[i + 1] >= 0xDC00 && message.text[i + 1] <= 0xDFFF) {
            expected += unit;
            expected += message.text[++i];
        } else if (high || low) {
            expected += u'\uFFFD';
        } else if (unit == u'\r') {
            expected += u'\n';  // CR LF and a lone CR travel as LF
            if (i + 1 < message.text.size() && message.text[i + 1] == u'\n') ++i;
        } else {
            expected += unit == 0 ? u' ' : unit;
        }
    }
    if (utf8) {
        std::u16string decoded;
        Require(Utf16FromUtf8(rest, decoded));
        Require(decoded == expected);
    } else {
        Require(rest.size() == expected.size());
        for (std::size_t i = 0; i < rest.size(); ++i) Require(static_cast<char16_t>(rest[i]) == expected[i]);
    }
}

void CheckSettings(std::u16string_view text) {
    const SettingsResult result = ParseSettings(text);
    if (!result.ok) {
        Require(result.line >= 1 && !result.problem.empty());
        return;
    }
    const Settings& s = result.settings;
    Require(!s.transports.empty() && s.transports.size() <= 2);
    Require(s.ipmsgPort >= 1 && s.ipmsgTimeoutMs >= 100 && s.ipmsgTimeoutMs <= 60000);
    Require(s.ipmsgAttempts >= 1 && s.ipmsgAttempts <= 20 && s.wtsTimeoutMs >= 500 && s.wtsTimeoutMs <= 120000);
    Require(s.senderName.size() <= MaxSenderNameLength);
}

// A job off the pipe is taken only as a command line and a Netsend.ini
// would be, and it travels unchanged.
void CheckHandOver(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<Job> job = DecodeJob(bytes);
    if (job && job->kind == JobKind::Settled) {
        // A line the copy settled itself: a blank line has no recipient, any other one.
        Require(job->command.recipient.empty() == (job->settled == Settled::BlankLine));
        Require(job->command.recipient.size() <= MaxRecipientLength && job->command.text.size() <= MaxTextLength);
        const std::optional<Job> again =
            DecodeJob(EncodeSettledJob(job->settled, job->command.recipient, job->command.text));
        Require(again && again->settled == job->settled && again->command.recipient == job->command.recipient &&
                again->command.text == job->command.text);
    } else if (job) {
        Require(job->command.kind == CommandKind::Send && !job->command.recipient.empty());
        Require(job->command.recipient.size() <= MaxRecipientLength && job->command.text.size() <= MaxTextLength);
        const std::optional<Job> again = DecodeJob(EncodeJob(job->command.recipient, job->command.text, job->settings));
        Require(again && again->command.recipient == job->command.recipient && again->command.text == job->command.text);
        Require(SettingsText(again->settings) == SettingsText(job->settings));
    }
    if (const std::optional<CopyOutcome> outcome = DecodeCopyOutcome(bytes)) {
        const int code = outcome->exitCode;
        Require(code == 0 || code == 1 || (code >= 3 && code <= 7));
    }
    DecodeReply(bytes);

    // Any recipient and text: handed over exactly when the command line would be taken.
    const std::u16string units = Units(data, size);
    const std::size_t split = size == 0 ? 0 : data[0] % (units.size() + 1);
    const std::u16string recipient = units.substr(0, split), text = units.substr(split);
    const Command direct = ParseCommandLine(u"Netsend.exe /" + recipient + u" /" + text);
    const std::optional<Job> handed = DecodeJob(EncodeJob(recipient, text, Settings{}));
    Require(handed.has_value() == (direct.kind == CommandKind::Send));
    if (handed) Require(handed->command.recipient == direct.recipient && handed->command.text == direct.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;
    if (data[0] >= 0xFC) {
        CheckHandOver(input, length);
        return 0;
    }
    switch (data[0] % 4) {
        case 0: CheckCommandLine(Units(input, length)); break;
        case 1: CheckAcknowledgement(input, length); break;
        case 2: CheckEncoding(input, length); break;
        case 3: {
            std::u16string text;
            if (Utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(input), length), text)) {
                CheckSettings(text);
            } else {
                CheckSettings(Units(input, length));
            }
            break;
        }
    }
    return 0;
}
