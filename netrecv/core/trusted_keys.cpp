/*
 * Turns the text of a TrustedSenders value into pinned keys and back. ParseTrustedKeys cuts the
 * value into items with TrustedItems, reads them one by one through ItemKey and stops at the first
 * problem, which it returns as text to show. Fingerprints become bare upper-case hex digits on the
 * way in, the form that lookups and the duplicate check compare.
 */
#include "netrecv/core/trusted_keys.h"

#include <algorithm>

#include "unicode/decimal.h"
#include "unicode/text.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

std::u16string Quoted(std::u16string_view text) {
    std::u16string quoted = u"«";
    quoted += text;
    quoted += u'»';
    return quoted;
}

template <typename Unit>
std::optional<std::string> DigitsOf(std::basic_string_view<Unit> text) {
    std::string digits;
    for (const Unit unit : text) {
        if (unit >= '0' && unit <= '9') {
            digits += static_cast<char>(unit);
        } else if ((unit >= 'a' && unit <= 'f') || (unit >= 'A' && unit <= 'F')) {
            // Clearing bit 0x20 makes an ASCII letter upper case: 'a' (0x61) becomes 'A' (0x41),
            // and 'A' stays as it is.
            digits += static_cast<char>(unit & ~0x20);
        } else if (unit != ' ' && unit != '\t' && unit != ':' && unit != '-') {
            return std::nullopt;
        }
        if (digits.size() > FingerprintDigitCount) return std::nullopt;
    }
    if (digits.size() != FingerprintDigitCount) return std::nullopt;
    return digits;
}

}  // namespace

// The items are views into `value`, so its text must outlive them. An empty value still gives one
// empty item, and a trailing comma an empty last one.
std::vector<std::u16string_view> TrustedItems(std::u16string_view value) {
    std::vector<std::u16string_view> items;
    std::size_t start = 0, depth = 0;
    // The extra pass at i == size closes the last item, which has no comma after it. In `A (x, y),
    // B (z)` the first comma is met at depth 1 and skipped, so two items come out.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || (value[i] == u',' && depth == 0)) {
            items.push_back(unicode::TrimBlanks(value.substr(start, i - start)));
            start = i + 1;
        } else if (value[i] == u'(') {
            ++depth;
        } else if (value[i] == u')' && depth > 0) {
            --depth;
        }
    }
    return items;
}

namespace {

std::optional<TrustedKey> ItemKey(std::u16string_view item, std::u16string& problem) {
    const std::size_t open = item.find(u'(');
    if (open == std::u16string_view::npos || item.back() != u')') {
        problem = u"в TrustedSenders у ключа " + Quoted(item) +
                  u" нет имени в скобках: нужно «отпечаток (имя)», например «3F2A 9C01 … 0D47 (Служба ИТ)».";
        return std::nullopt;
    }
    // Leaves out both parentheses: `AB (x)` has size 6 and open 3, so the name is 1 character from
    // position 4. The check above makes size at least open + 2, so the length cannot wrap.
    const std::u16string_view name = unicode::TrimBlanks(item.substr(open + 1, item.size() - open - 2));
    const std::optional<std::string> digits = FingerprintDigits(item.substr(0, open));
    if (!digits) {
        problem = u"в TrustedSenders " + Quoted(unicode::TrimBlanks(item.substr(0, open))) +
                  u" — не отпечаток ключа: нужны " + DecimalText(FingerprintDigitCount) +
                  u" шестнадцатеричных цифр, как их печатает Netsend.exe /key.";
        return std::nullopt;
    }
    if (name.empty() || name.size() > MaxTrustedNameLength) {
        problem = u"в TrustedSenders имя ключа " + Quoted(name) + u" пустое или длиннее " +
                  DecimalText(MaxTrustedNameLength) + u" символов.";
        return std::nullopt;
    }
    return TrustedKey{*digits, std::u16string(name)};
}

}  // namespace

std::optional<std::string> FingerprintDigits(std::string_view text) { return DigitsOf(text); }
std::optional<std::string> FingerprintDigits(std::u16string_view text) { return DigitsOf(text); }

TrustedKeysParse ParseTrustedKeys(std::u16string_view value) {
    TrustedKeysParse parse;
    // A blank value must leave here: TrustedItems would give one empty item, which ItemKey refuses
    // for want of a name.
    if (unicode::TrimBlanks(value).empty()) return parse;
    for (const std::u16string_view item : TrustedItems(value)) {
        if (parse.keys.size() == MaxTrustedKeys) {
            parse.problem = u"в TrustedSenders больше " + DecimalText(MaxTrustedKeys) + u" ключей.";
            break;
        }
        std::optional<TrustedKey> key = ItemKey(item, parse.problem);
        if (!key) break;
        if (FindTrustedKey(parse.keys, key->digits)) {
            parse.problem = u"в TrustedSenders ключ " + Quoted(item) + u" указан дважды.";
            break;
        }
        parse.keys.push_back(std::move(*key));
    }
    // All or nothing: the keys read before a bad item are not handed out.
    if (!parse.problem.empty()) parse.keys.clear();
    return parse;
}

std::u16string TrustedKeysText(const std::vector<TrustedKey>& keys) {
    std::u16string text;
    for (const TrustedKey& key : keys) {
        if (!text.empty()) text += u", ";
        for (std::size_t i = 0; i < key.digits.size(); ++i) {
            if (i != 0 && i % 4 == 0) text += u' ';
            text += static_cast<char16_t>(key.digits[i]);
        }
        text += u" (" + key.name + u")";
    }
    return text;
}

// Compares exactly, so `digits` must be in the form FingerprintDigits gives. The pointer is into
// `keys` and holds only until that vector changes.
const TrustedKey* FindTrustedKey(const std::vector<TrustedKey>& keys, std::string_view digits) {
    const auto found =
        std::find_if(keys.begin(), keys.end(), [&](const TrustedKey& key) { return key.digits == digits; });
    return found == keys.end() ? nullptr : &*found;
}

}  // namespace netrecv
