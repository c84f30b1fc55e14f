// The command line as the platform hands it over, taken apart the one way
// the caller means it: recipient to the next " /", the rest verbatim.
#include <gtest/gtest.h>

#include <string>

#include "netsend/core/command_line.h"

using namespace netsend;

namespace {

struct Case {
    const char* name;
    std::u16string line;
    CommandKind kind;
    UsageProblem problem;
    std::u16string recipient;
    std::u16string text;
};

class CommandLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, Parses) {
    const Case& c = GetParam();
    const Command command = ParseCommandLine(c.line);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.problem, c.problem);
    if (c.kind == CommandKind::Send) {
        EXPECT_TRUE(command.recipient == c.recipient);
        EXPECT_TRUE(command.text == c.text) << "text of " << c.name;
    }
}

const CommandKind Send = CommandKind::Send;
const CommandKind Help = CommandKind::Help;
const CommandKind Usage = CommandKind::Usage;
const UsageProblem None = UsageProblem::None;

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTable,
    ::testing::Values(
        // The two spellings the caller uses, and a quoted path with a space.
        Case{"send_one", u"NetSend.exe /BUH-01 /Hello", Send, None, u"BUH-01", u"Hello"},
        Case{"send_group", u"Netsend.exe /BUH-02 /Hello", Send, None, u"BUH-02", u"Hello"},
        Case{"quoted_program", u"\"C:\\x y\\Netsend.exe\" /pc /t", Send, None, u"pc", u"t"},
        Case{"quoted_program_with_slashes", u"\"C:\\a /b /c\\Netsend.exe\" /pc /t", Send, None, u"pc", u"t"},
        Case{"path_program", u"C:\\Tools\\Netsend.exe /pc /t", Send, None, u"pc", u"t"},
        // The text is everything after the second separator, untouched.
        Case{"spaces_inside", u"Netsend.exe /pc /a  b   c", Send, None, u"pc", u"a  b   c"},
        Case{"outer_spaces_kept", u"Netsend.exe /pc /  a  ", Send, None, u"pc", u"  a  "},
        Case{"slashes", u"Netsend.exe /pc /a /b / c //d", Send, None, u"pc", u"a /b / c //d"},
        Case{"crlf", u"Netsend.exe /pc /one\r\ntwo\r\n", Send, None, u"pc", u"one\r\ntwo\r\n"},
        Case{"quotes", u"Netsend.exe /pc /\"quoted\" 'single' \\\"", Send, None, u"pc", u"\"quoted\" 'single' \\\""},
        Case{"shell_looking", u"Netsend.exe /pc /%PATH% & del *.* | x > y ^", Send, None, u"pc",
             u"%PATH% & del *.* | x > y ^"},
        Case{"cyrillic", u"Netsend.exe /БУХ-01 /Привет, мир", Send, None, u"БУХ-01", u"Привет, мир"},
        Case{"empty_text", u"Netsend.exe /pc /", Send, None, u"pc", u""},
        Case{"recipient_spaces_trimmed", u"Netsend.exe /  pc   /t", Send, None, u"pc", u"t"},
        Case{"recipient_with_inner_space", u"Netsend.exe /my pc /t", Send, None, u"my pc", u"t"},
        Case{"recipient_with_slash", u"Netsend.exe /a/b /t", Send, None, u"a/b", u"t"},
        Case{"tab_after_program", u"Netsend.exe\t/pc /t", Usage, UsageProblem::NoSeparator, u"", u""},
        // Help.
        Case{"help", u"Netsend.exe /?", Help, None, u"", u""},
        Case{"help_with_text", u"Netsend.exe /? /x", Help, None, u"", u""},
        // What is not a command.
        Case{"nothing", u"Netsend.exe", Usage, UsageProblem::NoArguments, u"", u""},
        Case{"only_spaces", u"Netsend.exe   ", Usage, UsageProblem::NoArguments, u"", u""},
        Case{"unclosed_quote", u"\"C:\\x y\\Netsend.exe /pc /t", Usage, UsageProblem::NoArguments, u"", u""},
        Case{"no_slash", u"Netsend.exe pc text", Usage, UsageProblem::NoSeparator, u"", u""},
        Case{"two_spaces", u"Netsend.exe  /pc /t", Usage, UsageProblem::NoSeparator, u"", u""},
        Case{"glued_to_quote", u"\"Netsend.exe\"/pc /t", Usage, UsageProblem::NoSeparator, u"", u""},
        Case{"no_text_separator", u"Netsend.exe /pc", Usage, UsageProblem::NoTextSeparator, u"", u""},
        Case{"slash_without_space", u"Netsend.exe /pc/t", Usage, UsageProblem::NoTextSeparator, u"", u""},
        Case{"empty_recipient", u"Netsend.exe / /text", Usage, UsageProblem::EmptyRecipient, u"", u""},
        Case{"blank_recipient", u"Netsend.exe /   /text", Usage, UsageProblem::EmptyRecipient, u"", u""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandLine, OnlyTheGroupSendsOwnBareSpellingMarksAGroupsCopy) {
    const struct {
        const char* name;
        std::u16string line;
        bool group;
    } cases[] = {
        {"the group send's spelling", u"Netsend.exe /BUH-01 /Hello", true},
        {"a blank line of the group's list", u"Netsend.exe / /text", true},
        {"a tab after it", u"Netsend.exe\t/pc /t", true},
        {"the send to one's spelling", u"NetSend.exe /BUH-01 /Hello", false},
        {"a script's own spelling", u"netsend.exe /BUH-01 /Hello", false},
        {"upper case", u"NETSEND.EXE /BUH-01 /Hello", false},
        {"without the extension", u"Netsend /BUH-01 /Hello", false},
        {"quoted", u"\"Netsend.exe\" /BUH-01 /Hello", false},
        {"a quoted path", u"\"C:\\Tavrix\\Netsend.exe\" /BUH-01 /Hello", false},
        {"a bare path", u"C:\\Tavrix\\Netsend.exe /BUH-01 /Hello", false},
        {"a relative path", u".\\Netsend.exe /BUH-01 /Hello", false},
        {"a longer name", u"Netsend.exe2 /BUH-01 /Hello", false},
        {"glued to the arguments", u"Netsend.exe/BUH-01 /Hello", false},
        {"a blank before it", u" Netsend.exe /BUH-01 /Hello", false},
        {"nothing after it", u"Netsend.exe", false},
        {"empty", u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsGroupCopy(c.line), c.group) << c.name;
        EXPECT_EQ(ParseCommandLine(c.line).group, c.group) << c.name;
    }
    // The mark changes nothing else the line says.
    const Command group = ParseCommandLine(u"Netsend.exe /pc /t");
    const Command single = ParseCommandLine(u"NetSend.exe /pc /t");
    EXPECT_EQ(group.kind, single.kind);
    EXPECT_TRUE(group.recipient == single.recipient && group.text == single.text);
    EXPECT_EQ(ParseCommandLine(u"Netsend.exe / /text").problem, UsageProblem::EmptyRecipient);
}

TEST(CommandLine, BoundsRecipientAndText) {
    const std::u16string longName(MaxRecipientLength + 1, u'a');
    EXPECT_EQ(ParseCommandLine(u"N.exe /" + longName + u" /t").problem, UsageProblem::RecipientTooLong);
    EXPECT_EQ(ParseCommandLine(u"N.exe /" + longName.substr(1) + u" /t").kind, CommandKind::Send);

    const std::u16string longText(MaxTextLength + 1, u'я');
    const Command tooLong = ParseCommandLine(u"N.exe /pc /" + longText);
    EXPECT_EQ(tooLong.problem, UsageProblem::TextTooLong);
    EXPECT_TRUE(tooLong.recipient == u"pc");  // so the box can name it
    EXPECT_EQ(ParseCommandLine(u"N.exe /pc /" + longText.substr(1)).kind, CommandKind::Send);
}

TEST(CommandLine, UsageTextNamesTheProblemAndTheExitCode) {
    const std::u16string help = UsageText(UsageProblem::None);
    EXPECT_NE(help.find(u"Netsend.exe /получатель /текст"), std::u16string::npos);
    EXPECT_EQ(help.find(u"код завершения"), std::u16string::npos);
    const std::u16string error = UsageText(UsageProblem::EmptyRecipient);
    EXPECT_EQ(error.rfind(u"Не указан получатель.", 0), 0u);
    // The code last, on a line of its own.
    EXPECT_EQ(error.substr(error.size() - 35), u"\r\n\r\nдля сценариев: код завершения 1");
}

// The signing key's commands are one argument each with no text after it;
// with a text, the same word is a PC's name.
TEST(CommandLine, TheKeysCommandsAreOneArgumentWithoutText) {
    const struct {
        const char16_t* line;
        CommandKind kind;
        KeyAction action;
        const char16_t* file;
    } rows[] = {
        {u"Netsend.exe /key", CommandKind::Key, KeyAction::Show, u"Netsend-key.txt"},
        {u"netsend /KEY ", CommandKind::Key, KeyAction::Show, u"Netsend-key.txt"},
        {u"Netsend.exe /key=\\\\srv\\share\\admin.txt", CommandKind::Key, KeyAction::Show, u"\\\\srv\\share\\admin.txt"},
        {u"Netsend.exe /key=\"C:\\Мои ключи\\a.txt\"", CommandKind::Key, KeyAction::Show, u"C:\\Мои ключи\\a.txt"},
        {u"Netsend.exe /export-key=pair.txt", CommandKind::Key, KeyAction::Export, u"pair.txt"},
        {u"Netsend.exe /Import-Key= pair.txt", CommandKind::Key, KeyAction::Import, u"pair.txt"},
        {u"Netsend.exe /new-key", CommandKind::Key, KeyAction::Renew, u"Netsend-key.txt"},
        {u"Netsend.exe /export-key", CommandKind::Usage, KeyAction::Show, u""},  // where to?
        {u"Netsend.exe /import-key=", CommandKind::Usage, KeyAction::Show, u""},
        {u"Netsend.exe /keys", CommandKind::Usage, KeyAction::Show, u""},
        {u"Netsend.exe /key /Проверка", CommandKind::Send, KeyAction::Show, u""},  // to the PC named KEY
    };
    for (const auto& row : rows) {
        const Command command = ParseCommandLine(row.line);
        EXPECT_EQ(command.kind, row.kind) << std::u16string(row.line).size();
        if (row.kind != CommandKind::Key) continue;
        EXPECT_EQ(command.key.action, row.action);
        EXPECT_EQ(command.key.file, row.file);
    }
}

}  // namespace
