#include "unicode/text.h"

namespace unicode {

namespace {
char16_t FoldCase(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + 32);
    if (unit >= 0x0410 && unit <= 0x042F) return static_cast<char16_t>(unit + 32);  // А..Я
    if (unit >= 0x0400 && unit <= 0x040F) return static_cast<char16_t>(unit + 80);  // Ѐ..Џ, Ё among them
    return unit;
}
}  // namespace

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

std::u16string FoldedCase(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& unit : folded) unit = FoldCase(unit);
    return folded;
}

namespace {
std::u16string_view TrimOf(std::u16string_view text, std::u16string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

std::u16string_view TrimSpaces(std::u16string_view text) { return TrimOf(text, u" "); }

std::u16string_view TrimBlanks(std::u16string_view text) { return TrimOf(text, u" \t"); }

}  // namespace unicode
