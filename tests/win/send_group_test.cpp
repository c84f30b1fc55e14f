// The send to the group, watched from outside: List.txt read line by line,
// as the editor saved it, one delivery tool per line in file order, the
// length rule, and every way the send can stop short, always with the window
// left as it was.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;
using namespace std::string_view_literals;

namespace {

const std::wstring NotSentTitle = Wide("Cообщение не отправлено");  // a Latin C first
const std::wstring InputErrorTitle = Wide("Ошибка ввода !");
const std::wstring AskForText = Wide("Введите текст для отправки сообщения.");
const std::wstring ListNotOpened = Wide("Не удалось открыть файл списка группы List.txt.");

// The command line the tool must get: nothing quoted, the name and the text
// already trimmed by the caller of this function.
std::wstring Command(std::string_view recipient, std::string_view text) {
    std::string line = "Netsend.exe /";
    line += recipient;
    line += " /";
    line += text;
    return Wide(line);
}

std::vector<std::wstring> Commands(const std::vector<std::string_view>& recipients, std::string_view text) {
    std::vector<std::wstring> commands;
    for (std::string_view recipient : recipients) commands.push_back(Command(recipient, text));
    return commands;
}

bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

class SendGroup : public TavrixTest {
protected:
    void SetUp() override { Start(); }

    std::wstring ListPath() const { return sandbox_.InWork(L"List.txt"); }
    std::wstring ToolPath() const { return sandbox_.InWork(L"Netsend.exe"); }
    void WriteList(std::string_view bytes) const { sandbox_.WriteFileBytes(ListPath(), bytes); }

    // The click, handled before this returns. For sends that must end
    // without a box: a box would keep the handler from returning, so a true
    // answer is itself the proof that none came up.
    bool SendNow() const { return tavrix_->CommandNow(SendGroupButtonId, BN_CLICKED); }

    void Post(int id, WORD notification) const {
        PostMessageW(tavrix_->Dialog(), WM_COMMAND, MAKEWPARAM(id, notification),
                     reinterpret_cast<LPARAM>(tavrix_->Control(id)));
    }

    // Returns once Tavrix's thread is back in a message loop. Starting a
    // process pumps no messages, so whatever a handler that is already
    // running was going to start has been started by then.
    bool Settled() const {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(tavrix_->Dialog(), WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result) != 0;
    }

    // Command lines of the processes Tavrix started since the last call, in
    // the order it started them; exactly as many as the job counted. Call it
    // once the send is over. The tools' log is emptied for the next send.
    std::vector<std::wstring> Started() {
        const DWORD total = tavrix_->ProcessesStarted();
        const std::size_t count = total - counted_;
        counted_ = total;
        std::vector<std::wstring> commands;
        for (const Launch& launch : tavrix_->WaitForLaunches(sandbox_.Work(), count)) {
            commands.push_back(launch.commandLine);
        }
        DeleteFileW(sandbox_.InWork(L"launches.log").c_str());
        return commands;
    }

    // 0 if the test can open List.txt sharing everything (it is closed again
    // at once), else the error: whether Tavrix still holds the list unshared.
    DWORD ListOpenError() const {
        const UniqueHandle file(CreateFileW(ListPath().c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file ? 0 : GetLastError();
    }

    // After every group send the window is still up, with no box, and both
    // fields hold what they held before.
    void ExpectWindowAsLeft(std::string_view recipient, std::string_view text) const {
        EXPECT_TRUE(tavrix_->Running());
        EXPECT_TRUE(tavrix_->MessageBoxes().empty());
        EXPECT_EQ(tavrix_->Text(RecipientFieldId), Wide(recipient));
        EXPECT_EQ(tavrix_->Text(MessageFieldId), Wide(text));
    }

    DWORD counted_ = 0;
};

}  // namespace

TEST_F(SendGroup, EveryNameGetsItsOwnToolInFileOrderWhateverRecipientFieldHolds) {
    WriteList("PC1\r\nБухгалтерия\r\nserver-2\r\n");
    const std::string_view text = "Привет, коллеги! Собрание в 15:00.";
    for (std::string_view recipient : {""sv, "PC9"sv, "Бухгалтерия"sv}) {
        SCOPED_TRACE(Wide(recipient));
        Fill(recipient, text);
        ASSERT_TRUE(SendNow());
        EXPECT_EQ(Started(), Commands({"PC1", "Бухгалтерия", "server-2"}, text));
        EXPECT_EQ(ListOpenError(), 0u) << "the list must be let go once the send is over";
        ExpectWindowAsLeft(recipient, text);
    }
}

TEST_F(SendGroup, ListBytesGiveTheseRecipients) {
    struct Case {
        const char* what;
        std::string_view list;
        std::vector<std::string_view> recipients;
    };
    const Case cases[] = {
        {"CR LF lines; a final break adds no line", "PC1\r\nPC2\r\n", {"PC1", "PC2"}},
        {"the last line needs no break", "PC1\r\nPC2", {"PC1", "PC2"}},
        {"spaces trimmed, tabs kept", "  PC1  \r\n\tPC2\t\r\n \t PC3 \t \r\n", {"PC1", "\tPC2\t", "\t PC3 \t"}},
        {"empty lines and lines of spaces are lines", "PC1\r\n\r\n   \r\nPC2\r\n", {"PC1", "", "", "PC2"}},
        {"inner spaces and 1251 punctuation stay", "Отдел кадров\r\n№5 «Склад»\r\n", {"Отдел кадров", "№5 «Склад»"}},
        {"a lone LF is an ordinary byte", "PC1\nPC2\nPC3\n", {"PC1\nPC2\nPC3\n"}},
        {"CR alone ends a line", "PC1\rPC2\rPC3", {"PC1", "PC2", "PC3"}},
        {"CR then CR LF: a line, then an empty one", "PC1\r\r\nPC2", {"PC1", "", "PC2"}},
        {"LF CR: the LF is part of the line", "PC1\n\rPC2", {"PC1\n", "PC2"}},
        {"Ctrl-Z ends the list, even inside a line", "PC1\r\nPC\x1a" "2\r\nPC3\r\n", {"PC1", "PC"}},
        {"Ctrl-Z right after a break", "PC1\r\n\x1a\r\nPC2\r\n", {"PC1"}},
        {"a byte order mark at the start is skipped", "\xEF\xBB\xBF" "PC1\r\nPC2\r\n", {"PC1", "PC2"}},
    };
    // The text is trimmed of spaces too; the tab inside stays.
    const std::string_view text = "  Обед\tв 13:00  ";
    Fill("", text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteList(c.list);
        ASSERT_TRUE(SendNow());
        EXPECT_EQ(Started(), Commands(c.recipients, "Обед\tв 13:00"));
        ExpectWindowAsLeft("", text);
    }
}

// The editor saves the list in the ANSI code page (Windows-1251 on a Russian
// system), or in UTF-8 with or without a byte-order mark (the default of
// today's Notepad); every one gives the tool the names whole.
TEST_F(SendGroup, ListSavedAsAnsiOrUtf8GivesTheToolTheNamesWhole) {
    const std::vector<std::string_view> names = {"Бухгалтерия", "Отдел кадров", "PC1", "Приёмная №2 «Юг»",
                                                 "ЁЛКИН-ПК", "  Склад  ", "зам. директора"};
    std::string ansi;
    for (std::string_view name : names) ansi += Join({name, "\r\n"});
    const std::string utf8 = Utf8FromWide(Wide(ansi));
    ASSERT_NE(utf8, ansi);
    const std::vector<std::string_view> recipients = {"Бухгалтерия", "Отдел кадров", "PC1", "Приёмная №2 «Юг»",
                                                      "ЁЛКИН-ПК", "Склад", "зам. директора"};
    struct Case {
        const char* what;
        std::string list;
    };
    const Case cases[] = {
        {"ANSI", ansi},
        {"UTF-8", utf8},
        {"UTF-8 with a byte-order mark", Join({"\xEF\xBB\xBF", utf8})},
        {"UTF-8 without a last line break", utf8.substr(0, utf8.size() - 2)},
    };
    const std::string_view text = "Собрание в 15:00, зал «Юг»";
    Fill("", text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteList(c.list);
        ASSERT_TRUE(SendNow());
        EXPECT_EQ(Started(), Commands(recipients, text));
        ExpectWindowAsLeft("", text);
    }
}

// Each line is read on its own: a list put together from an ANSI and a UTF-8
// file, a line of every Windows-1251 character, and characters that have no
// Windows-1251 form.
TEST_F(SendGroup, EachLineIsReadInTheEncodingItWasSavedIn) {
    std::string every1251;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (byte != 0x98) every1251 += static_cast<char>(byte);  // the one byte that is no character
    }
    const std::string utf8Line = Utf8FromWide(Wide("Касса №1"));
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string_view> recipients;
    };
    const Case cases[] = {
        {"ANSI and UTF-8 lines", Join({"Касса №1\r\n", utf8Line, "\r\nКасса №1"}), {"Касса №1", "Касса №1", "Касса №1"}},
        {"every 1251 character, byte for byte", Join({every1251, "\r\n"}), {every1251}},
        {"every 1251 character, from UTF-8", Join({Utf8FromWide(Wide(every1251)), "\r\n"}), {every1251}},
        // é and 日 have no Windows-1251 form: each becomes one '?', as when typed into the text field.
        {"no 1251 form", Join({Utf8FromWide(L"Caf\u00E9-\u65E5"), "\r\n"}), {"Caf?-?"}},
    };
    const std::string_view text = "Проверка";
    Fill("", text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteList(c.list);
        ASSERT_TRUE(SendNow());
        EXPECT_EQ(Started(), Commands(c.recipients, text));
    }
}

TEST_F(SendGroup, ListWithoutLinesStartsNothingAndSaysNothingEvenForAnOverlongText) {
    const std::string text(200, 'ж');
    Fill("PC9", text);
    for (std::string_view list : {""sv, "\x1a"sv, "\x1a" "PC1\r\nPC2\r\n"sv}) {
        SCOPED_TRACE(Wide(list));
        WriteList(list);
        ASSERT_TRUE(SendNow()) << "a box came up";
        EXPECT_TRUE(Started().empty());
        ExpectWindowAsLeft("PC9", text);
    }
}

// The limit counts Windows-1251 bytes of the text as it stands in the field:
// outer spaces and CR LF included, though the tool gets the text trimmed.
TEST_F(SendGroup, TextOfUpTo128GoesToEveryLine) {
    struct Case {
        const char* what;
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {"128 Latin letters", std::string(128, 'x'), std::string(128, 'x')},
        {"128 Cyrillic letters", std::string(128, 'ж'), std::string(128, 'ж')},
        {"124 letters between outer spaces", Join({"  ", std::string(124, 'я'), "  "}), std::string(124, 'я')},
        {"126 letters and a line break", std::string(126, 'x') + "\r\n", std::string(126, 'x') + "\r\n"},
    };
    WriteList("PC1\r\nPC2\r\nPC3\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill("", c.text);
        ASSERT_TRUE(SendNow());
        EXPECT_EQ(Started(), Commands({"PC1", "PC2", "PC3"}, c.sent));
        ExpectWindowAsLeft("", c.text);
    }
}

TEST_F(SendGroup, LongerTextIsRefusedOnceWhileTheListIsHeld) {
    struct Case {
        const char* what;
        std::string text;
        const char* length;
    };
    const Case cases[] = {
        {"129 letters", std::string(129, 'x'), "129"},
        {"127 letters and a line break", std::string(127, 'x') + "\r\n", "129"},
        {"128 Cyrillic letters after a space", Join({" ", std::string(128, 'ж')}), "129"},
        {"200 letters", std::string(200, 'ю'), "200"},
    };
    WriteList("PC1\r\nPC2\r\nPC3\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill("PC9", c.text);
        tavrix_->Click(SendGroupButtonId);
        HWND box = tavrix_->WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_EQ(content.text, Wide(std::string("Длина сообщения -  ") + c.length + " . Сократите текст ."));
        EXPECT_EQ(tavrix_->MessageBoxes().size(), 1u);
        EXPECT_EQ(ListOpenError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION))
            << "the list must stay held until the box is closed";
        ASSERT_TRUE(CloseMessageBox(box));
        // The list is let go only when the send is over; a box for every
        // line would keep it held, so this also shows there was only one.
        EXPECT_TRUE(WaitUntil([&] { return ListOpenError() == 0; })) << "error " << ListOpenError();
        EXPECT_TRUE(Started().empty());
        ExpectWindowAsLeft("PC9", c.text);
    }
}

// The emptiness test comes before the notification code is looked at: with
// no text, any WM_COMMAND of the button asks for one, and nothing is sent.
TEST_F(SendGroup, EmptyTextAsksForTextWhateverTheNotificationAndFocusesMessageField) {
    WriteList("PC1\r\nPC2\r\n");
    for (WORD code : {WORD(BN_CLICKED), WORD(BN_DBLCLK), WORD(BN_KILLFOCUS), WORD(0x1234)}) {
        SCOPED_TRACE(code);
        // Focus elsewhere first, so that the move to MessageField shows.
        PostMessageW(tavrix_->Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tavrix_->Control(RecipientFieldId)),
                     TRUE);
        ASSERT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(RecipientFieldId); }, 10s));
        Fill("PC9", "");
        Post(SendGroupButtonId, code);
        HWND box = tavrix_->WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, InputErrorTitle);
        EXPECT_EQ(content.text, AskForText);
        EXPECT_EQ(tavrix_->MessageBoxes().size(), 1u);
        ASSERT_TRUE(CloseMessageBox(box));
        EXPECT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(MessageFieldId); }, 10s));
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(Started().empty());
        ExpectWindowAsLeft("PC9", "");
    }
}

TEST_F(SendGroup, WithTextOnlyAClickSends) {
    WriteList("PC1\r\nPC2\r\n");
    Fill("", "текст");
    for (WORD code : {WORD(BN_DBLCLK), WORD(BN_SETFOCUS), WORD(BN_KILLFOCUS), WORD(0x1234)}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(tavrix_->CommandNow(SendGroupButtonId, code));
        EXPECT_TRUE(Started().empty());
        ExpectWindowAsLeft("", "текст");
    }
    ASSERT_TRUE(SendNow());
    EXPECT_EQ(Started(), Commands({"PC1", "PC2"}, "текст"));
}

TEST_F(SendGroup, ListThatCannotBeOpenedIsReportedAndNothingStarts) {
    struct Case {
        const char* what;
        // Returns what the case holds until it is over, if anything.
        UniqueHandle (*arrange)(const std::wstring& list);
    };
    const Case cases[] = {
        {"missing", [](const std::wstring&) { return UniqueHandle(); }},
        {"a directory",
         [](const std::wstring& list) {
             CreateDirectoryW(list.c_str(), nullptr);
             return UniqueHandle();
         }},
        {"held unshared by another process",
         [](const std::wstring& list) {
             UniqueHandle file(CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
             DWORD written = 0;
             WriteFile(file.get(), "PC1\r\nPC2\r\n", 10, &written, nullptr);
             return file;
         }},
    };
    Fill("PC9", "текст");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UniqueHandle held = c.arrange(ListPath());
        tavrix_->Click(SendGroupButtonId);
        HWND box = tavrix_->WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_TRUE(StartsWith(content.text, ListNotOpened)) << content.text;
        EXPECT_EQ(tavrix_->MessageBoxes().size(), 1u);
        ASSERT_TRUE(CloseMessageBox(box));
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(Started().empty());
        ExpectWindowAsLeft("PC9", "текст");
        held.reset();
        RemoveDirectoryW(ListPath().c_str());
        DeleteFileW(ListPath().c_str());
    }
}

// A modal box runs its own message loop, so the window can be clicked again
// while the first send still holds the list.
TEST_F(SendGroup, SecondSendWhileTheFirstHoldsTheListCannotOpenIt) {
    WriteList("PC1\r\nPC2\r\n");
    Fill("", std::string(129, 'x'));
    tavrix_->Click(SendGroupButtonId);
    HWND first = tavrix_->WaitForMessageBox();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ReadMessageBox(first).text, Wide("Длина сообщения -  129 . Сократите текст ."));

    tavrix_->Click(SendGroupButtonId);
    HWND second = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (HWND box : tavrix_->MessageBoxes()) {
            if (box != first) second = box;
        }
        return second != nullptr;
    }));
    const MessageBoxContent content = ReadMessageBox(second);
    EXPECT_EQ(content.title, NotSentTitle);
    EXPECT_TRUE(StartsWith(content.text, ListNotOpened)) << content.text;

    // The second box's loop runs inside the first's: the later one closes first.
    ASSERT_TRUE(CloseMessageBox(second));
    ASSERT_TRUE(CloseMessageBox(first));
    ASSERT_TRUE(WaitUntil([&] { return ListOpenError() == 0; }));
    EXPECT_TRUE(Started().empty());

    Fill("", "Привет");
    ASSERT_TRUE(SendNow());
    EXPECT_EQ(Started(), Commands({"PC1", "PC2"}, "Привет"));
    ExpectWindowAsLeft("", "Привет");
}

// The report asks the user to mend List.txt, so the list is let go before
// it: another program can open the file while the box is up.
TEST_F(SendGroup, LineWithANulByteIsLeftOutAndReportedWithTheListLetGo) {
    WriteList("PC1\r\nP\0C2\r\nPC3\r\n"sv);
    Fill("", "текст");
    tavrix_->Click(SendGroupButtonId);
    HWND box = tavrix_->WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    // The box comes after the loop, so every tool has been started by now.
    EXPECT_EQ(Started(), Commands({"PC1", "PC3"}, "текст"));
    const MessageBoxContent content = ReadMessageBox(box);
    EXPECT_EQ(content.title, NotSentTitle);
    EXPECT_EQ(content.text,
              Wide("Не отправлено 1 из 3 получателей: в имени есть нулевой байт. Исправьте эту строку в List.txt."));
    EXPECT_EQ(tavrix_->MessageBoxes().size(), 1u);
    EXPECT_EQ(ListOpenError(), 0u) << "the list is still held while the box asks to mend it";
    ASSERT_TRUE(CloseMessageBox(box));
    ExpectWindowAsLeft("", "текст");
}

// A name no command line can carry is counted as too long, not as a tool
// that failed; a name that only its outer spaces make long goes out.
TEST_F(SendGroup, NameTooLongForAnyCommandIsCountedAsSuch) {
    const std::string text = "текст";
    // Prefix, name, separator and text just reach the platform's 32766.
    const std::string longest(32766 - 13 - 2 - text.size(), 'L');
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> started;
        std::string report;  // empty: no box
    };
    const Case cases[] = {
        {"a name of 40000 letters between two",
         Join({"PC1\r\n", std::string(40000, 'A'), "\r\nPC3\r\n"}),
         {"PC1", "PC3"},
         "Не отправлено 1 из 3 получателей: имя слишком длинное для строки запуска Netsend.exe. "
         "Сократите эту строку в List.txt."},
        {"the longest name the command takes, then one longer, then a lone LF line",
         Join({longest, "\r\n", longest, "L\r\n", std::string(33000, '\n'), "\r\n"}),
         {longest},
         "Не отправлено 2 из 3 получателей: их имена слишком длинные для строки запуска Netsend.exe. "
         "Сократите эти строки в List.txt."},
        {"a name long only by its outer spaces",
         Join({std::string(20000, ' '), "PC1", std::string(20000, ' '), "\r\nPC2"}),
         {"PC1", "PC2"},
         ""},
        {"ten megabytes of zero bytes after a name", Join({"PC1\r\n", std::string(10 << 20, '\0')}), {"PC1"},
         "Не отправлено 1 из 2 получателей: имя слишком длинное для строки запуска Netsend.exe. "
         "Сократите эту строку в List.txt."},
    };
    Fill("", text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteList(c.list);
        std::vector<std::string_view> started(c.started.begin(), c.started.end());
        if (c.report.empty()) {
            ASSERT_TRUE(SendNow()) << "a box came up";
            EXPECT_EQ(Started(), Commands(started, text));
            continue;
        }
        tavrix_->Click(SendGroupButtonId);
        HWND box = tavrix_->WaitForMessageBox(60s);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Started(), Commands(started, text));
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_EQ(content.text, Wide(c.report));
        EXPECT_EQ(ListOpenError(), 0u) << "the list is still held while the box is up";
        ASSERT_TRUE(CloseMessageBox(box));
        ExpectWindowAsLeft("", text);
    }
}

// Every line is tried even when the tool cannot be started for some of them,
// and one box after the loop counts the failures, the list already let go.
TEST_F(SendGroup, ToolThatCannotBeStartedIsReportedOnceForAllLines) {
    struct Case {
        const char* what;
        void (*arrange)(const std::wstring& tool);
        std::string list;
        const char* count;
    };
    const auto remove = [](const std::wstring& tool) {
        // A tool of an earlier case may still be ending and keep its file busy.
        return WaitUntil([&] {
            return (DeleteFileW(tool.c_str()) || RemoveDirectoryW(tool.c_str())) ||
                   GetFileAttributesW(tool.c_str()) == INVALID_FILE_ATTRIBUTES;
        });
    };
    const Case cases[] = {
        {"deleted after start-up, three lines", [](const std::wstring&) {}, "PC1\r\nPC2\r\nPC3\r\n", "3 из 3 получателей"},
        {"deleted after start-up, one line", [](const std::wstring&) {}, "PC1", "1 из 1 получателя"},
        {"replaced by a directory", [](const std::wstring& tool) { CreateDirectoryW(tool.c_str(), nullptr); },
         "PC1\r\nPC2\r\n", "2 из 2 получателей"},
    };
    Fill("", "текст");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(remove(ToolPath()));
        c.arrange(ToolPath());
        WriteList(c.list);
        tavrix_->Click(SendGroupButtonId);
        HWND box = tavrix_->WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(Started().empty());
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_TRUE(StartsWith(content.text, Wide(Join({"Не удалось запустить Netsend.exe для ", c.count,
                                                        ".\r\nПричина: "}))))
            << content.text;
        EXPECT_NE(content.text.find(L"(код ошибки "), std::wstring::npos) << content.text;
        EXPECT_EQ(tavrix_->MessageBoxes().size(), 1u);
        EXPECT_EQ(ListOpenError(), 0u) << "the list is still held while the box is up";
        ASSERT_TRUE(CloseMessageBox(box));
        ExpectWindowAsLeft("", "текст");
    }
}
