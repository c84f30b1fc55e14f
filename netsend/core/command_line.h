// The tool's command line, as the platform hands it over whole:
//     <program> /<recipient> /<text>
// The program token is skipped by the platform's own rule (a quoted token
// runs to the closing quote, a bare one to the first blank). The recipient
// runs from the first " /" to the next one; everything after that is the
// text, kept exactly (slashes, quotes, CR LF and all). No argv splitting:
// the text is data, and nothing in it is ever taken apart or interpreted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "netsend/core/key_command.h"

namespace netsend {

// Bounds on what one command may carry; a network name is far shorter, and
// the text must fit one datagram with room to spare.
inline constexpr std::size_t MaxRecipientLength = 255;
inline constexpr std::size_t MaxTextLength = 2000;

enum class CommandKind { Send, Help, Key, Usage };

enum class UsageProblem {
    None,
    NoArguments,      // nothing after the program
    NoSeparator,      // something after the program, but not " /"
    NoTextSeparator,  // a recipient with no " /" after it
    EmptyRecipient,
    RecipientTooLong,
    TextTooLong,
};

struct Command {
    CommandKind kind = CommandKind::Usage;
    UsageProblem problem = UsageProblem::None;
    std::u16string recipient;  // spaces at its ends removed
    std::u16string text;       // verbatim
    bool group = false;        // see IsGroupCopy
    KeyCommand key;            // for CommandKind::Key
};

Command ParseCommandLine(std::u16string_view line);

// Whether the line is that of one copy of a group send. Tavrix writes the
// program token of its group send as "Netsend.exe" and that of its send to
// one as "NetSend.exe", both bare; so the bare token spelt exactly
// "Netsend.exe" and followed by a blank marks a group's copy, and anything
// else (NetSend.exe, a path, quoted or not, a script's own spelling) a
// single send.
bool IsGroupCopy(std::u16string_view line);

// The box for "/?" (problem None) or for a command line that is not right.
std::u16string UsageText(UsageProblem problem);

}  // namespace netsend
