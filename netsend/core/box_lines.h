// A box's text broken into lines no wider than the box keeps them, as the
// platform's word break would, so that a report knows how many lines it
// takes before it is shown.
#pragma once

#include <string>
#include <string_view>

namespace netsend {

// How wide a text is drawn in the box's font, in pixels (or any unit, so
// long as it is one for all).
class TextWidths {
public:
    virtual ~TextWidths() = default;
    virtual int Width(std::u16string_view text) const = 0;
};

// The room a box has on its screen: no line of its text wider than
// `lineWidth`, and at most `lines` lines.
struct BoxRoom {
    int lineWidth = 0;
    int lines = 0;
};

// Text added piece by piece; a line that would get too wide breaks at the
// last space before it (a word wider than a line breaks where it must).
// CR LF in the text is a line break of its own.
class LineBreaker {
public:
    LineBreaker(const TextWidths& widths, int lineWidth) : widths_(widths), lineWidth_(lineWidth) {}

    void Add(std::u16string_view text) { Place(pen_, text, &text_); }
    // How many lines there would be after Add(more); nothing is added.
    int LinesWith(std::u16string_view more) const {
        Pen pen = pen_;
        Place(pen, more, nullptr);
        return pen.lines;
    }
    int Lines() const { return pen_.lines; }
    const std::u16string& Text() const { return text_; }

private:
    struct Pen {
        int lines = 0;
        int x = 0;            // the width of the line so far
        bool fresh = true;    // nothing on the line yet
        bool space = false;   // a space waits before the next word
    };
    void Place(Pen& pen, std::u16string_view text, std::u16string* out) const;
    void PlaceWord(Pen& pen, std::u16string_view word, std::u16string* out) const;
    void NewLine(Pen& pen, std::u16string* out) const;

    const TextWidths& widths_;
    int lineWidth_;
    Pen pen_;
    std::u16string text_;
};

// The whole text broken to the room's width.
std::u16string BrokenToWidth(std::u16string_view text, const TextWidths& widths, int lineWidth);
// How many lines the text takes at that width.
int LinesAtWidth(std::u16string_view text, const TextWidths& widths, int lineWidth);
// The text itself if it is no wider than `maxWidth`, else as much of it as
// fits with "…" after it.
std::u16string CutToWidth(std::u16string_view text, const TextWidths& widths, int maxWidth);

}  // namespace netsend
