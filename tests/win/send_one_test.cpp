// The send to one PC: the empty-field refusal, the length rule, and the
// exact command line the delivery tool receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/screen_win.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

// The first letter is a Latin C, not the Cyrillic one that looks the same. The checks compare the
// whole title, so retyping it in Cyrillic would make them fail.
const std::wstring NotSentTitle = Wide("Cообщение не отправлено");

// MainDialog of the Tavrix.exe at that path, with its process.
struct FoundDialog {
    HWND dialog = nullptr;
    DWORD processId = 0;
};

// False also when the process has already ended or cannot be opened, and when its path does not
// fit in MAX_PATH characters, so a search over many processes just passes these by. The comparison
// ignores case, as Windows file names do.
bool RunsProgram(DWORD processId, const std::wstring& program) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    return process && QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
           lstrcmpiW(image, program.c_str()) == 0;
}

// The program path picks out the right copy of Tavrix, and the caption then tells its main dialog
// from its other dialogs. With no match both members stay empty, so a caller can poll this until
// the window appears.
FoundDialog FindMainDialogOf(const std::wstring& program) {
    const std::wstring caption = Wide(MainDialogCaption);
    for (HWND dialog : VisibleDialogs([&](DWORD processId) { return RunsProgram(processId, program); })) {
        if (WindowText(dialog) != caption) continue;
        DWORD processId = 0;
        GetWindowThreadProcessId(dialog, &processId);
        return {dialog, processId};
    }
    return {};
}

class SendOne : public TavrixTest {
protected:
    void SetUp() override { Start(); }

    // Hides the base method of the same name. The qualified call is needed: inside this class the
    // plain name finds only this version, which takes no argument.
    MessageBoxContent ClickAndReadBox() { return TavrixTest::ClickAndReadBox(SendOneButtonId); }
};

}  // namespace

TEST_F(SendOne, AnEmptyFieldIsRefusedAndTheFocusGoesToTheMessage) {
    struct Case {
        const char* recipient;
        const char* message;
    };
    // Either field being empty is enough for a refusal, and the same box text covers all three
    // cases.
    for (const Case& c : {Case{"", ""}, Case{"", "текст"}, Case{"PC1", ""}}) {
        SCOPED_TRACE(std::string("recipient '") + c.recipient + "', message '" + c.message + "'");
        Fill(c.recipient, c.message);
        const MessageBoxContent box = ClickAndReadBox();
        EXPECT_EQ(box.title, Wide("Ошибка ввода !"));
        EXPECT_EQ(box.text, Wide("Введите исходные данные для отправки сообщения."));
        // The focus is moved on Tavrix's own thread, after the box is closed, so it has to be
        // polled for rather than read once.
        EXPECT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(MessageFieldId); }, 10s));
        EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
    }
}

// Only spaces at the ends are trimmed: tabs and line breaks stay, and quotes and slashes pass
// through unescaped. A field of nothing but spaces is not empty, so it gets past the refusal and
// leaves an empty part, as in "NetSend.exe / /hi". The comparison is exact, and the name here is
// spelled NetSend.exe, while the group send's command line has Netsend.exe.
TEST_F(SendOne, TheToolReceivesPrefixTrimmedRecipientSeparatorAndTrimmedText) {
    struct Case {
        std::string recipient, message, command;
    };
    const Case cases[] = {
        {"PC1", "Привет, коллеги!", "NetSend.exe /PC1 /Привет, коллеги!"},
        {"  PC1 ", " слово ", "NetSend.exe /PC1 /слово"},
        {"   ", "hi", "NetSend.exe / /hi"},
        {"PC1", "   ", "NetSend.exe /PC1 /"},
        {"Бухгалтерия-1", "строка 1\r\nстрока 2\r\n", "NetSend.exe /Бухгалтерия-1 /строка 1\r\nстрока 2\r\n"},
        {"PC 2", "\"в кавычках\" /косая\tтаб", "NetSend.exe /PC 2 /\"в кавычках\" /косая\tтаб"},
        {"\tPC3\t", "ё Ё № €", "NetSend.exe /\tPC3\t /ё Ё № €"},
        {"PC1", std::string(128, 'Я'), "NetSend.exe /PC1 /" + std::string(128, 'Я')},
        {"PC1", std::string(126, 'x') + "\r\n", "NetSend.exe /PC1 /" + std::string(126, 'x') + "\r\n"},
    };
    // The tools' log is not emptied between cases, so each wait asks for the running total and the
    // newest launch is the last one in the list.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Fill(c.recipient, c.message);
        tavrix_->Click(SendOneButtonId);
        const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), ++sent);
        ASSERT_EQ(launches.size(), sent);
        EXPECT_EQ(launches.back().commandLine, Wide(c.command));
        // The window stays as it was: both fields unchanged, no box.
        EXPECT_EQ(tavrix_->Text(RecipientFieldId), Wide(c.recipient));
        EXPECT_EQ(tavrix_->Text(MessageFieldId), Wide(c.message));
        EXPECT_TRUE(tavrix_->MessageBoxes().empty());
    }
    // One process per case and no more: a send that started the tool twice would show here even if
    // its extra launch was logged too late for the loop to see.
    EXPECT_EQ(tavrix_->ProcessesStarted(), sent);
    EXPECT_TRUE(tavrix_->Focus() == tavrix_->Control(SendOneButtonId)) << "the focus must stay where the click put it";
}

// The limit is 128, counted on the text as typed. 127 letters and two spaces make 129 and are
// refused, although the trimmed text would have fitted; a line break counts as two, CR and LF.
TEST_F(SendOne, AMessageOverTheLimitIsRefusedWithItsLength) {
    struct Case {
        std::string message;
        const char* expected;
    };
    const Case cases[] = {
        {std::string(129, 'a'), "Длина сообщения -  129 . Сократите текст ."},
        {std::string(127, 'a') + "\r\n", "Длина сообщения -  129 . Сократите текст ."},
        {std::string(127, 'a') + "  ", "Длина сообщения -  129 . Сократите текст ."},
        {std::string(5000, 'Ж'), "Длина сообщения -  5000 . Сократите текст ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Fill("PC1", c.message);
        const MessageBoxContent box = ClickAndReadBox();
        EXPECT_EQ(box.title, NotSentTitle);
        EXPECT_EQ(box.text, Wide(c.expected));
        EXPECT_EQ(tavrix_->Text(MessageFieldId), Wide(c.message));
    }
    EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
}

TEST_F(SendOne, OnlyAClickSends) {
    Fill("PC1", "текст");
    for (WORD code : {WORD(BN_SETFOCUS), WORD(BN_KILLFOCUS), WORD(BN_DBLCLK), WORD(0x1234)}) {
        // CommandNow returns once the handler is done, so the counts below can be read at once. A
        // box would have kept the handler from returning.
        EXPECT_TRUE(tavrix_->CommandNow(SendOneButtonId, code));
    }
    EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
    EXPECT_TRUE(tavrix_->MessageBoxes().empty());
}

TEST_F(SendOne, EverySendStartsOneMoreToolWithoutWaiting) {
    // A tool that never ends: the second send must not wait for the first.
    sandbox_.WriteFileBytes(sandbox_.InWork(L"hang-recorder"), "");
    Fill("PC1", "раз");
    tavrix_->Click(SendOneButtonId);
    // This click comes while the first tool may still be running. If Tavrix waited for a tool to
    // end, the second launch would never be logged.
    tavrix_->Click(SendOneButtonId);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 2);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].commandLine, Wide("NetSend.exe /PC1 /раз"));
    EXPECT_EQ(launches[1].commandLine, Wide("NetSend.exe /PC1 /раз"));
    // A notification that sends nothing, used only to see that the window's thread still handles
    // commands while the tools hang.
    EXPECT_TRUE(tavrix_->CommandNow(SendOneButtonId, BN_SETFOCUS)) << "the window no longer answers";
}

TEST_F(SendOne, ALongCommandLineArrivesWhole) {
    // The command comes to 13 + 250 + 2 + 123 = 388 characters, and the text of 123 stays under
    // the limit of 128. The END at the tail shows that nothing was cut off.
    const std::string recipient(250, 'R');
    const std::string message = std::string(120, 'т') + "END";
    Fill(recipient, message);
    tavrix_->Click(SendOneButtonId);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, Wide("NetSend.exe /" + recipient + " /" + message));
    EXPECT_GT(launches[0].commandLine.size(), 256u);
}

TEST_F(SendOne, AToolThatCannotBeStartedIsReported) {
    struct Case {
        const wchar_t* what;
        void (*spoil)(Sandbox&);
        std::string recipient;
    };
    const Case cases[] = {
        {L"tool deleted", [](Sandbox& s) { DeleteFileW(s.InWork(L"Netsend.exe").c_str()); }, "PC1"},
        {L"tool replaced by a directory",
         [](Sandbox& s) {
             // The file has to go first, because a directory cannot be created under a name that
             // is taken.
             DeleteFileW(s.InWork(L"Netsend.exe").c_str());
             CreateDirectoryW(s.InWork(L"Netsend.exe").c_str(), nullptr);
         },
         "PC1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own sandbox, so it gets its own Tavrix, and the tool is spoiled
        // only after that one has started. The fixture's tavrix_ and sandbox_ play no part here.
        FreshTavrix fresh;
        ASSERT_TRUE(fresh.Start());
        TavrixProcess& tavrix = *fresh.tavrix;
        Sandbox& sandbox = fresh.sandbox;
        c.spoil(sandbox);
        tavrix.SetText1251(RecipientFieldId, c.recipient);
        tavrix.SetText1251(MessageFieldId, "текст");
        tavrix.Click(SendOneButtonId);
        HWND box = tavrix.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The reason that follows is the system's and is not compared.
        EXPECT_EQ(content.text.rfind(Wide("Не удалось запустить программу доставки Netsend.exe.\r\nПричина: "), 0), 0u)
            << Narrow(content.text);
        EXPECT_NE(content.text.find(L"(код ошибки "), std::wstring::npos);
        EXPECT_TRUE(CloseMessageBox(box));
        EXPECT_EQ(tavrix.ProcessesStarted(), 0u);
        EXPECT_TRUE(tavrix.Running());
    }
}

// The name is what makes a command too long for the platform (a text is at
// most 128 characters), so that is what the box says, not that the tool
// failed. Up to the limit the command goes whole.
TEST_F(SendOne, ANameTooLongForAnyCommandIsRefusedAsSuch) {
    const std::string text = " текст ";
    // This gives 32746. The four outer spaces added below are trimmed before the command is built,
    // so they do not count against it.
    const std::size_t longest = 32766 - 13 - 2 - 5;  // prefix, separator, trimmed text
    Fill(Join({"  ", std::string(longest, 'R'), "  "}), text);
    tavrix_->Click(SendOneButtonId);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, Wide(Join({"NetSend.exe /", std::string(longest, 'R'), " /текст"})));
    EXPECT_EQ(launches[0].commandLine.size(), 32766u);

    struct Case {
        std::size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {longest + 1, "Имя получателя слишком длинное для строки запуска Netsend.exe: длина - 32747, наибольшая - "
                      "32746. Сократите имя."},
        {40000, "Имя получателя слишком длинное для строки запуска Netsend.exe: длина - 40000, наибольшая - 32746. "
                "Сократите имя."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Fill(Join({" ", std::string(c.length, 'R'), " "}), text);
        const MessageBoxContent box = ClickAndReadBox();
        EXPECT_EQ(box.title, NotSentTitle);
        EXPECT_EQ(box.text, Wide(c.expected));
        EXPECT_TRUE(tavrix_->Running());
    }
    // The one process is the longest name's send above; the refused names started nothing.
    EXPECT_EQ(tavrix_->ProcessesStarted(), 1u);
}

// The platform's words come in the system's language, which need not be one
// Windows-1251 can write; they reach the box as the system gave them. Wine
// takes the interface language from the Unix locale, so Tavrix is started
// from the Unix side under a Japanese one.
TEST(SendOneReason, ThePlatformsWordsReachTheBoxInAnyLanguage) {
    Sandbox sandbox;
    sandbox.AddDeliveryTool();
    const std::string work = UnixPathOf(sandbox.Work());
    const std::string program = UnixPathOf(sandbox.InBin(L"Tavrix.exe"));
    ASSERT_FALSE(work.empty());
    ASSERT_FALSE(program.empty());
    // The trailing & puts Wine in the background and true ends the shell with success, so this
    // result does not show that Tavrix started. The wait for its window does.
    ASSERT_TRUE(RunOnUnixSide("cd '" + work + "' && LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 wine '" + program +
                              "' >/dev/null 2>&1 & true"));
    FoundDialog found;
    ASSERT_TRUE(WaitUntil([&] { return (found = FindMainDialogOf(sandbox.InBin(L"Tavrix.exe"))).dialog != nullptr; }));
    // One right for each later use: waiting for the end, reading the exit code, and ending the
    // process by force.
    const UniqueHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, found.processId));
    ASSERT_TRUE(process);
    // Whatever the outcome, this Tavrix does not outlive the test.
    struct Ender {
        // Borrowed from the UniqueHandle above. Ender is declared after it and so destroyed first,
        // while the handle is still open.
        HANDLE process;
        ~Ender() {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
        }
    } ender{process.get()};

    // Deleted while Tavrix is running, so that both kinds of send fail to start it and have to
    // quote the system's reason.
    ASSERT_TRUE(DeleteFileW(sandbox.InWork(L"Netsend.exe").c_str()));
    sandbox.WriteFileBytes(sandbox.InWork(L"List.txt"), "PC1\r\n");
    ASSERT_TRUE(SetWindowTextBounded(GetDlgItem(found.dialog, RecipientFieldId), L"PC1"));
    ASSERT_TRUE(SetWindowTextBounded(GetDlgItem(found.dialog, MessageFieldId), Wide("текст")));
    struct Case {
        int button;
        std::string lead;
    };
    const Case cases[] = {
        {SendOneButtonId, "Не удалось запустить программу доставки Netsend.exe.\r\nПричина: "},
        {SendGroupButtonId, "Не удалось запустить Netsend.exe для 1 из 1 получателя.\r\nПричина: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        PostMessageW(GetDlgItem(found.dialog, c.button), BM_CLICK, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            // The main dialog is passed so that it is left out, and whatever remains is the box.
            const auto boxes = VisibleDialogs(found.processId, found.dialog);
            box = boxes.empty() ? nullptr : boxes.front();
            return box != nullptr;
        }));
        const std::wstring text = ReadMessageBox(box).text;
        ASSERT_EQ(text.rfind(Wide(c.lead), 0), 0u) << Narrow(text);
        // Only what follows the Russian lead is examined for the system's own words.
        const std::wstring reason = text.substr(Wide(c.lead).size());
        // A question mark is what a character without a Windows-1251 form turns into when
        // narrowed.
        EXPECT_EQ(reason.find(L'?'), std::wstring::npos) << "the system's words were narrowed on the way";
        // Kana and the common kanji lie above U+3000 and Cyrillic far below it, so the Russian
        // words about the error code cannot satisfy this.
        EXPECT_TRUE(std::any_of(reason.begin(), reason.end(), [](wchar_t unit) { return unit >= 0x3000; }))
            << "no Japanese in the reason; did the locale take?";
        EXPECT_NE(reason.find(L"(код ошибки "), std::wstring::npos);
        ASSERT_TRUE(CloseMessageBox(box));
    }
    PostMessageW(GetDlgItem(found.dialog, ExitButtonId), BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
    // Starts as a failure, so that an exit code that could not be read does not pass for 0.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
}
