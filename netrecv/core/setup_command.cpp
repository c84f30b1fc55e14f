/*
 * Reads the arguments of a setup run into a SetupCommand, or into a Russian text saying what was
 * not understood. ReadSetupCommand picks the action from the first argument and checks the options
 * after it, leaving the value of /senders= to SenderAddresses and that of /trust= to PinsGiven.
 * The first problem ends the reading, and the command is handed over only when everything has
 * passed. Key files are not opened here: their paths go on in the pins.
 */
#include "netrecv/core/setup_command.h"

#include <cstdint>

#include "netrecv/core/trusted_keys.h"
#include "unicode/decimal.h"
#include "unicode/text.h"

namespace netrecv {

namespace {

using unicode::DecimalValue;
using unicode::EqualsIgnoringCase;
using unicode::TrimSpaces;

constexpr std::u16string_view SendersPrefix = u"/senders=";
constexpr std::u16string_view TrustPrefix = u"/trust=";

bool HasPrefix(std::u16string_view argument, std::u16string_view prefix) {
    return argument.size() >= prefix.size() && EqualsIgnoringCase(argument.substr(0, prefix.size()), prefix);
}

// "\\srv\keys\Служба ИТ.pub" -> "Служба ИТ"
std::u16string FileStem(std::u16string_view path) {
    // Only the last extension goes: "a.b.pub" gives "a.b". A name without a dot stays whole, as
    // rfind's npos makes substr take everything. ".pub" gives an empty stem, which PinsGiven
    // refuses as a missing name.
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    return std::u16string(name.substr(0, name.rfind(u'.')));
}

std::optional<std::uint32_t> Ipv4(std::u16string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        // The first three parts must end in a dot. The last takes all the text that is left, so
        // whatever follows a fourth number is judged with its digits and not dropped.
        const std::size_t end = part < 3 ? text.find(u'.') : text.size();
        if (end == std::u16string_view::npos) return std::nullopt;
        const std::u16string_view digits = text.substr(0, end);
        // "010" is octal to some readers of addresses: refused rather than guessed.
        if (digits.size() > 1 && digits[0] == u'0') return std::nullopt;
        const std::optional<std::uint64_t> value = DecimalValue(digits, 3);
        if (!value || *value > 255) return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(*value);
        // The last part has no dot after it to skip; removing one more character there would run
        // past the end of the text.
        text.remove_prefix(part < 3 ? end + 1 : end);
    }
    return address;
}

bool IsMask(std::uint32_t mask) { return (~mask & (~mask + 1)) == 0; }

bool IsSenderItem(std::u16string_view item) {
    if (const std::size_t slash = item.find(u'/'); slash != std::u16string_view::npos) {
        if (!Ipv4(item.substr(0, slash))) return false;
        const std::u16string_view after = item.substr(slash + 1);
        if (after.find(u'.') != std::u16string_view::npos) {
            const std::optional<std::uint32_t> mask = Ipv4(after);
            return mask && IsMask(*mask);
        }
        const std::optional<std::uint64_t> bits = DecimalValue(after, 2);
        return bits && *bits <= 32;
    }
    if (const std::size_t dash = item.find(u'-'); dash != std::u16string_view::npos) {
        const std::optional<std::uint32_t> first = Ipv4(item.substr(0, dash)), last = Ipv4(item.substr(dash + 1));
        // Ipv4 puts the first part in the top byte, so comparing the numbers compares the
        // addresses in order. A range of one address is good, a reversed one is not.
        return first && last && *first <= *last;
    }
    return Ipv4(item).has_value();
}

}  // namespace

std::optional<std::u16string> SenderAddresses(std::u16string_view given) {
    std::u16string addresses;
    std::size_t items = 0;
    while (true) {
        const std::size_t comma = given.find(u',');
        const std::u16string_view item = TrimSpaces(given.substr(0, comma));
        if (++items > MaxSenderItems) return std::nullopt;
        if (EqualsIgnoringCase(item, u"LocalSubnet")) {
            addresses += u"LocalSubnet";
        } else if (IsSenderItem(item)) {
            addresses += item;
        } else {
            return std::nullopt;
        }
        if (comma == std::u16string_view::npos) return addresses;
        addresses += u',';
        given.remove_prefix(comma + 1);
    }
}

std::optional<std::vector<PinGiven>> PinsGiven(std::u16string_view given, std::u16string& problem) {
    std::vector<PinGiven> pins;
    for (const std::u16string_view item : TrustedItems(given)) {
        const std::size_t open = item.find(u'(');
        // The name counts only if the item ends in ")", so a path such as "keys(1).pub" stays
        // whole. back() is reached only after a "(" was found, so the item is not empty there.
        const bool named = open != std::u16string_view::npos && item.back() == u')';
        PinGiven pin;
        pin.file = TrimSpaces(item.substr(0, named ? open : item.size()));
        // The 2 stands for the two brackets: in "3F2A (IT)" the size is 9 and `open` is 5, which
        // leaves 2 characters, "IT".
        pin.name = named ? std::u16string(TrimSpaces(item.substr(open + 1, item.size() - open - 2))) : u"";
        pin.digits = FingerprintDigits(pin.file);
        // Until here `file` holds whatever stood before the name. Clearing it for a fingerprint
        // leaves a finished pin with either digits or a path, not both.
        if (pin.digits) pin.file.clear();
        // Only a file can lend its own name. A fingerprint without one is refused by the name
        // check below.
        if (!pin.digits && pin.name.empty()) pin.name = FileStem(pin.file);
        if (pin.file.empty() && !pin.digits) {
            problem = u"Ключ «" + std::u16string(item) +
                      u"» не понят: нужен отпечаток с именем в скобках или файл ключа.";
            return std::nullopt;
        }
        if (pin.name.empty() || pin.name.size() > MaxTrustedNameLength) {
            problem = u"У ключа «" + std::u16string(item) + u"» нет имени в скобках или оно длиннее " +
                      unicode::DecimalText(MaxTrustedNameLength) + u" символов.";
            return std::nullopt;
        }
        pins.push_back(std::move(pin));
    }
    if (pins.empty() || pins.size() > MaxTrustedKeys) {
        problem = u"В /trust= нужно от 1 до " + unicode::DecimalText(MaxTrustedKeys) + u" ключей.";
        return std::nullopt;
    }
    return pins;
}

// nullopt means the arguments are no setup command at all; a SetupParse with `problem` set means
// they are one, but a faulty one.
std::optional<SetupParse> ReadSetupCommand(const std::vector<std::u16string>& arguments) {
    if (arguments.empty()) return std::nullopt;
    SetupParse parse;
    SetupCommand command;
    if (EqualsIgnoringCase(arguments[0], u"/install")) {
        command.action = SetupAction::Install;
    } else if (EqualsIgnoringCase(arguments[0], u"/uninstall")) {
        command.action = SetupAction::Uninstall;
    } else {
        return std::nullopt;
    }
    // An option given twice fails its own branch and ends in the last one, as not understood. The
    // same happens to /trust=, /onlytrusted and /senders= after /uninstall.
    bool quietGiven = false, sendersGiven = false, trustGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string_view argument = arguments[i];
        const bool isSenders = argument.size() >= SendersPrefix.size() &&
                               EqualsIgnoringCase(argument.substr(0, SendersPrefix.size()), SendersPrefix);
        const bool install = command.action == SetupAction::Install;
        if (EqualsIgnoringCase(argument, u"/quiet") && !quietGiven) {
            command.quiet = quietGiven = true;
        } else if (HasPrefix(argument, TrustPrefix) && !trustGiven && install) {
            trustGiven = true;
            std::optional<std::vector<PinGiven>> pins = PinsGiven(argument.substr(TrustPrefix.size()), parse.problem);
            // PinsGiven has already written its text into parse.problem, so returning `parse` is
            // enough.
            if (!pins) return parse;
            command.pins = std::move(*pins);
        } else if (EqualsIgnoringCase(argument, u"/onlytrusted") && !command.onlyTrusted && install) {
            command.onlyTrusted = true;
        } else if (isSenders && !sendersGiven && command.action == SetupAction::Install) {
            sendersGiven = true;
            const std::optional<std::u16string> senders = SenderAddresses(argument.substr(SendersPrefix.size()));
            if (!senders) {
                parse.problem = u"Адреса отправителей «" + std::u16string(argument.substr(SendersPrefix.size())) +
                                u"» не поняты: нужны адреса IPv4, подсети (10.1.0.0/16), диапазоны "
                                u"(10.1.0.5-10.1.0.9) или LocalSubnet через запятую.";
                return parse;
            }
            command.senders = *senders;
        } else {
            parse.problem = u"Параметр «" + std::u16string(argument) + u"» здесь не понят.";
            return parse;
        }
    }
    // Checked after the loop because the options may come in either order. PinsGiven never
    // succeeds with an empty list, so no pins means /trust= was not given.
    if (command.onlyTrusted && command.pins.empty()) {
        parse.problem = u"/onlytrusted без /trust= не принимал бы ни одного сообщения.";
        return parse;
    }
    parse.command = command;
    return parse;
}

}  // namespace netrecv
