/*
 * Splits the whole command line into a Command and words the box for a line that is wrong or asks
 * for help. ParseCommandLine lets ParseUnmarked find the recipient and the text or name a
 * UsageProblem, then marks the group flag from the raw line, so help and problem results carry it
 * too. UsageText later turns the problem into words, quoting the same limits the parser checks.
 * DecodeJob in handover.cpp sends its jobs through the same parser.
 */
#include "netsend/core/command_line.h"

#include "netsend/core/outcome.h"
#include "unicode/decimal.h"
#include "unicode/text.h"

using unicode::DecimalText;
using unicode::TrimSpaces;

namespace netsend {

namespace {
// The blank belongs to the separator, so a slash inside a word, as in "a/b", splits nothing.
constexpr std::u16string_view Separator = u" /";

// The kind stays at its default, Usage, which is what marks the command as not right.
Command Problem(UsageProblem problem) {
    Command command;
    command.problem = problem;
    return command;
}

// Where the program token ends (the index of what follows it).
std::size_t SkipProgramToken(std::u16string_view line) {
    if (!line.empty() && line[0] == u'"') {
        // With no closing quote the token swallows the whole line, which then counts as having no
        // arguments.
        const auto closing = line.find(u'"', 1);
        return closing == std::u16string_view::npos ? line.size() : closing + 1;
    }
    const auto blank = line.find_first_of(u" \t");
    // The index is that of the blank itself, not of what follows it: the caller needs that blank
    // as the first half of " /".
    return blank == std::u16string_view::npos ? line.size() : blank;
}

Command ParseUnmarked(std::u16string_view line) {
    const std::u16string_view rest = line.substr(SkipProgramToken(line));
    if (TrimSpaces(rest).empty()) return Problem(UsageProblem::NoArguments);
    // Exactly one space may stand before the slash: two spaces or a tab end here as NoSeparator. A
    // rest shorter than the separator just compares unequal, as substr stops at the end.
    if (rest.substr(0, Separator.size()) != Separator) return Problem(UsageProblem::NoSeparator);

    const std::u16string_view arguments = rest.substr(Separator.size());
    // The first match decides, so "pc /a /b" gives the recipient "pc" and the text "a /b".
    const auto textSeparator = arguments.find(Separator);
    if (textSeparator == std::u16string_view::npos) {
        // "/?" alone asks for help; any other lone word lacks its text.
        if (TrimSpaces(arguments) == u"?") {
            Command help;
            help.kind = CommandKind::Help;
            return help;
        }
        // Key commands are looked for only when no second " /" follows; "/key /hi" is a message to
        // a recipient called "key".
        if (const auto key = ParseKeyCommand(TrimSpaces(arguments))) {
            Command command;
            command.kind = CommandKind::Key;
            command.key = *key;
            return command;
        }
        return Problem(UsageProblem::NoTextSeparator);
    }

    const std::u16string_view recipient = TrimSpaces(arguments.substr(0, textSeparator));
    const std::u16string_view text = arguments.substr(textSeparator + Separator.size());
    // Help is also the answer when something follows the question mark, as in "/? /hi".
    if (recipient == u"?") {
        Command help;
        help.kind = CommandKind::Help;
        return help;
    }
    // "Netsend.exe / /hi" ends here. An empty text is no problem, though: "Netsend.exe /pc /" is a
    // Send.
    if (recipient.empty()) return Problem(UsageProblem::EmptyRecipient);
    if (recipient.size() > MaxRecipientLength) return Problem(UsageProblem::RecipientTooLong);
    if (text.size() > MaxTextLength) {
        Command tooLong = Problem(UsageProblem::TextTooLong);
        // The other problems leave the recipient empty; here it is already known to be good.
        tooLong.recipient = recipient;
        return tooLong;
    }

    Command command;
    command.kind = CommandKind::Send;
    command.recipient = recipient;
    command.text = text;
    return command;
}
}  // namespace

bool IsGroupCopy(std::u16string_view line) {
    constexpr std::u16string_view GroupToken = u"Netsend.exe";
    // The strict comparison of sizes comes first because the next line reads the unit just after
    // the token.
    return line.size() > GroupToken.size() && line.substr(0, GroupToken.size()) == GroupToken &&
           (line[GroupToken.size()] == u' ' || line[GroupToken.size()] == u'\t');
}

Command ParseCommandLine(std::u16string_view line) {
    Command command = ParseUnmarked(line);
    command.group = IsGroupCopy(line);
    return command;
}

std::u16string UsageText(UsageProblem problem) {
    std::u16string text;
    switch (problem) {
        case UsageProblem::None: break;
        case UsageProblem::NoArguments: text = u"Не указаны получатель и текст."; break;
        case UsageProblem::NoSeparator: text = u"После имени программы ожидается « /»."; break;
        case UsageProblem::NoTextSeparator: text = u"После получателя ожидается « /» и текст сообщения."; break;
        case UsageProblem::EmptyRecipient: text = u"Не указан получатель."; break;
        case UsageProblem::RecipientTooLong:
            text = u"Имя получателя длиннее " + DecimalText(MaxRecipientLength) + u" символов.";
            break;
        case UsageProblem::TextTooLong:
            text = u"Текст сообщения длиннее " + DecimalText(MaxTextLength) + u" символов.";
            break;
    }
    // Help (problem None) has no first sentence, so it must not begin with blank lines.
    if (!text.empty()) text += u"\r\n\r\n";
    text +=
        u"Netsend.exe доставляет сообщение на компьютер сети.\r\n\r\n"
        u"Вызов:  Netsend.exe /получатель /текст\r\n\r\n"
        u"получатель — сетевое имя или IPv4-адрес компьютера; «.», «localhost» или имя этого компьютера — "
        u"показать сообщение здесь.\r\n"
        u"текст — всё, что стоит после второго « /», без изменений.\r\n\r\n"
        u"Netsend.exe /key — отпечаток ключа, которым подписывается каждое сообщение, и открытый ключ "
        u"в файле Netsend-key.txt для получателей (/export-key=<файл>, /import-key=<файл> — перенести ключ "
        u"к другому администратору, /new-key — заменить ключ новым).\r\n\r\n"
        u"Способы доставки, имя отправителя и время ожидания задаются в файле Netsend.ini рядом с программой.";
    // Help is no failure, so the exit code is told only for a real problem.
    if (problem != UsageProblem::None) text += u"\r\n\r\n" + ExitCodeLine(ExitUsage);
    return text;
}

}  // namespace netsend
