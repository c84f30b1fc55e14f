/*
 * Rewrites the text of an ini file line by line, so that wanted settings end up in the [Netrecv]
 * section and other lines pass through with their own line ends. Lines cuts the text into views,
 * the section and key tests classify each one, and IniWithPins either copies a line or puts a
 * setting's line in its place. A setting that was not met in the section is added where that
 * section ends, or in a new section at the end of the text.
 */
#include "netrecv/core/ini_pins.h"

#include <algorithm>

#include "unicode/text.h"

namespace netrecv {

namespace {

using unicode::EqualsIgnoringCase;
using unicode::TrimBlanks;

struct Line {
    std::u16string_view text;  // without its line end
    std::u16string_view end;
};

std::vector<Line> Lines(std::u16string_view ini) {
    std::vector<Line> lines;
    while (!ini.empty()) {
        // Without a line end find_first_of gives npos; the minimum turns it into the size, so a
        // last unfinished line comes out with an empty end.
        const std::size_t at = std::min(ini.find_first_of(u"\r\n"), ini.size());
        std::size_t after = at;
        // "\r\n" counts as one end, and so does a lone '\r' or '\n': "a\n\nb" gives "a", an empty
        // line and "b".
        if (after < ini.size() && ini[after] == u'\r') ++after;
        if (after < ini.size() && ini[after] == u'\n') ++after;
        lines.push_back({ini.substr(0, at), ini.substr(at, after - at)});
        ini.remove_prefix(after);
    }
    return lines;
}

bool IsSection(std::u16string_view line) { return TrimBlanks(line).substr(0, 1) == u"["; }

bool IsNetrecvSection(std::u16string_view line) {
    const std::u16string_view trimmed = TrimBlanks(line);
    // The size test keeps size() - 2 from wrapping on a lone "[". That the first character is '['
    // was settled by IsSection.
    return trimmed.size() >= 2 && trimmed.back() == u']' &&
           EqualsIgnoringCase(TrimBlanks(trimmed.substr(1, trimmed.size() - 2)), u"Netrecv");
}

bool IsKey(std::u16string_view line, std::u16string_view key) {
    const std::size_t equals = line.find(u'=');
    return equals != std::u16string_view::npos && EqualsIgnoringCase(TrimBlanks(line.substr(0, equals)), key);
}

}  // namespace

std::u16string IniWithPins(std::u16string_view ini, const std::vector<TrustedKey>& keys, bool onlyTrusted) {
    struct Setting {
        std::u16string_view key;
        std::u16string line;
        bool wanted;
        bool written = false;
    };
    Setting settings[] = {{u"TrustedSenders", u"TrustedSenders = " + TrustedKeysText(keys), true},
                          {u"OnlyTrusted", u"OnlyTrusted = да", onlyTrusted}};
    const auto missing = [&] {
        std::u16string text;
        // Each setting is marked written even when it was not wanted, so a second call adds
        // nothing and a later [Netrecv] section gets no second copy.
        for (Setting& setting : settings) {
            if (setting.wanted && !setting.written) text += setting.line + u"\r\n";
            setting.written = true;
        }
        return text;
    };
    std::u16string out;
    bool inSection = false, sectionSeen = false;
    for (const Line& line : Lines(ini)) {
        if (IsSection(line.text)) {
            // What the section lacked goes at its end, before the next one.
            if (inSection) out += missing();
            inSection = IsNetrecvSection(line.text);
            sectionSeen = sectionSeen || inSection;
        }
        const Setting* replaced = nullptr;
        for (Setting& setting : settings) {
            // A key that stands twice in the section is replaced both times. With onlyTrusted
            // false an existing OnlyTrusted line is left alone.
            if (inSection && setting.wanted && IsKey(line.text, setting.key)) {
                replaced = &setting;
                setting.written = true;
            }
        }
        out += replaced ? std::u16string_view(replaced->line) : line.text;
        out += line.end;
    }
    // A last line without an end would otherwise run into the header or setting added next.
    if (!out.empty() && out.back() != u'\n') out += u"\r\n";
    if (!sectionSeen) out += u"[Netrecv]\r\n";
    return out + missing();
}

}  // namespace netrecv
