// The lines of a settings file a person edits in Notepad (Netsend.ini,
// Netrecv.ini), read one way for both programs: one section of the
// program's own, "key = value" lines in it, blank lines, and lines that
// start with ';' or '#' as comments. The reader names what is wrong with a
// line in the words of the box; whether a program then stops or goes on is
// its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace unicode {

struct IniForm {
    std::u16string_view section;  // the one section the program reads: "Netsend"
    // Whether a ';' after a blank ends a line's text, as "Port = 2425 ; tests only".
    // Netsend.ini takes none: a SenderName may hold " ;".
    bool inlineComments = false;
};

struct IniLine {
    std::size_t number = 0;       // counted from 1
    std::u16string_view key;      // without blanks around it
    std::u16string_view value;    // without blanks around it and without its comment
    std::optional<std::u16string> problem;  // set: the line is not a key to read, and why
};

class IniLines {
public:
    // The text, already decoded; a leading byte-order mark is skipped.
    IniLines(std::u16string_view text, IniForm form);

    // The next line with a key or a problem on it; nothing past the last line.
    std::optional<IniLine> Next();

private:
    std::optional<std::u16string> ReadHeader(std::u16string_view line);
    std::optional<std::u16string> ReadKey(std::u16string_view line, IniLine& read);

    std::u16string_view text_;
    IniForm form_;
    std::size_t position_ = 0;
    std::size_t number_ = 0;
    bool inSection_ = false;
    std::map<std::u16string, std::size_t> seenKeys_;  // in folded case, to the line each was on
};

// «text», cut short past a length a box can show.
std::u16string Quoted(std::u16string_view text);

// "ipmsg , wts" -> "ipmsg", "wts"; "" is one empty item.
std::vector<std::u16string_view> CommaItems(std::u16string_view value);

// What a number key with a value out of its range is told.
std::u16string NumberRangeProblem(std::u16string_view key, std::uint32_t least, std::uint32_t most,
                                  std::u16string_view value);

}  // namespace unicode
