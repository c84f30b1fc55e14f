/*
 * Fills lines greedily with words, measured by the caller's widths. Place cuts the text at spaces
 * and CR LF, PlaceWord puts each word on the current line or on a new one from NewLine, and the
 * Pen carries the position from one call to the next. With a null `out` the same steps run without
 * writing, so a count of lines follows the same rules as the text itself.
 */
#include "netsend/core/box_lines.h"

namespace netsend {

void LineBreaker::NewLine(Pen& pen, std::u16string* out) const {
    if (out != nullptr) *out += u"\r\n";
    ++pen.lines;
    pen.x = 0;
    pen.fresh = true;
    pen.space = false;
}

void LineBreaker::PlaceWord(Pen& pen, std::u16string_view word, std::u16string* out) const {
    // The count stays 0 until a word or a CR LF is placed: empty text, or text of spaces alone,
    // takes no line.
    if (pen.lines == 0) pen.lines = 1;
    const int width = widths_.Width(word);
    if (!pen.fresh) {
        const int space = pen.space ? widths_.Width(u" ") : 0;
        // On a line of 10 with 4 taken, a space of 1 and a word of 5 still fit; a word of 6 goes
        // to the next line and the space is dropped.
        if (pen.x + space + width <= lineWidth_) {
            if (out != nullptr) {
                if (pen.space) *out += u' ';
                *out += word;
            }
            pen.x += space + width;
            pen.space = false;
            return;
        }
        NewLine(pen, out);
    }
    // At the start of a line: a word too wide for any line is broken where it must be.
    std::u16string_view rest = word;
    while (!rest.empty()) {
        std::size_t fits = rest.size();
        if (widths_.Width(rest) > lineWidth_) {
            // One unit is taken even if it is too wide by itself, or the loop would not end.
            fits = 1;
            while (fits < rest.size() && widths_.Width(rest.substr(0, fits + 1)) <= lineWidth_) ++fits;
        }
        if (out != nullptr) *out += rest.substr(0, fits);
        pen.x = widths_.Width(rest.substr(0, fits));
        pen.fresh = false;
        rest.remove_prefix(fits);
        if (!rest.empty()) NewLine(pen, out);
    }
    pen.space = false;
}

void LineBreaker::Place(Pen& pen, std::u16string_view text, std::u16string* out) const {
    std::size_t at = 0;
    while (at < text.size()) {
        const char16_t c = text[at];
        // A CR or LF without its partner stays part of a word.
        if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') {
            // A line that holds nothing still takes its line.
            if (pen.lines == 0) pen.lines = 1;
            NewLine(pen, out);
            at += 2;
            continue;
        }
        if (c == u' ') {
            // Spaces at a break vanish, as they do in the platform's word break.
            if (!pen.fresh) pen.space = true;
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != u' ' && !(text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')) ++end;
        PlaceWord(pen, text.substr(at, end - at), out);
        at = end;
    }
}

std::u16string BrokenToWidth(std::u16string_view text, const TextWidths& widths, int lineWidth) {
    LineBreaker breaker(widths, lineWidth);
    breaker.Add(text);
    return breaker.Text();
}

int LinesAtWidth(std::u16string_view text, const TextWidths& widths, int lineWidth) {
    LineBreaker breaker(widths, lineWidth);
    return breaker.LinesWith(text);
}

std::u16string CutToWidth(std::u16string_view text, const TextWidths& widths, int maxWidth) {
    if (widths.Width(text) <= maxWidth) return std::u16string(text);
    // The result holds `keep - 1` units: at 10 a unit and a `maxWidth` of 50, eight units become
    // four and "…".
    std::size_t keep = text.size();
    const auto cutWidth = [&](std::size_t kept) {
        std::u16string cut(text.substr(0, kept));
        cut += u'…';
        return widths.Width(cut);
    };
    while (keep > 1 && cutWidth(keep - 1) > maxWidth) --keep;
    std::u16string cut(text.substr(0, keep - 1));
    cut += u'…';
    return cut;
}

}  // namespace netsend
