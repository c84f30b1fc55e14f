// The send to one PC: the empty-field refusal, the length rule, and the
// exact command line the delivery tool receives.
#include <gtest/gtest.h>

#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/main_dialog_layout.h"
#include "tests/win/harness_win.h"

using namespace harness;

namespace {

const std::wstring NotSentTitle = Wide("Cообщение не отправлено");

// Pieces joined in order (GCC 12 warns wrongly about a literal + std::string).
std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string joined;
    for (std::string_view piece : pieces) joined += piece;
    return joined;
}

class SendOne : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_.AddDeliveryTool();
        tavrix_.emplace(sandbox_);
        ASSERT_NE(tavrix_->WaitForMainDialog(), nullptr);
    }

    void Fill(std::string_view recipient, std::string_view message) {
        tavrix_->SetText1251(RecipientFieldId, recipient);
        tavrix_->SetText1251(MessageFieldId, message);
    }

    MessageBoxContent ClickAndReadBox() {
        tavrix_->Click(SendOneButtonId);
        HWND box = tavrix_->WaitForMessageBox();
        if (!box) return {};
        const MessageBoxContent content = TavrixProcess::ReadMessageBox(box);
        EXPECT_TRUE(TavrixProcess::CloseMessageBox(box));
        return content;
    }

    Sandbox sandbox_;
    std::optional<TavrixProcess> tavrix_;
};

}  // namespace

TEST_F(SendOne, AnEmptyFieldIsRefusedAndTheFocusGoesToTheMessage) {
    struct Case {
        const char* recipient;
        const char* message;
    };
    for (const Case& c : {Case{"", ""}, Case{"", "текст"}, Case{"PC1", ""}}) {
        SCOPED_TRACE(std::string("recipient '") + c.recipient + "', message '" + c.message + "'");
        Fill(c.recipient, c.message);
        const MessageBoxContent box = ClickAndReadBox();
        EXPECT_EQ(box.title, Wide("Ошибка ввода !"));
        EXPECT_EQ(box.text, Wide("Введите исходные данные для отправки сообщения."));
        EXPECT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(MessageFieldId); }, 10s));
        EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
    }
}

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
    EXPECT_EQ(tavrix_->ProcessesStarted(), sent);
    EXPECT_TRUE(tavrix_->Focus() == tavrix_->Control(RecipientFieldId));
}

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
    tavrix_->Click(SendOneButtonId);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 2);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].commandLine, Wide("NetSend.exe /PC1 /раз"));
    EXPECT_EQ(launches[1].commandLine, Wide("NetSend.exe /PC1 /раз"));
    EXPECT_TRUE(tavrix_->CommandNow(SendOneButtonId, BN_SETFOCUS)) << "the window no longer answers";
}

TEST_F(SendOne, ALongCommandLineArrivesWhole) {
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
             DeleteFileW(s.InWork(L"Netsend.exe").c_str());
             CreateDirectoryW(s.InWork(L"Netsend.exe").c_str(), nullptr);
         },
         "PC1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.AddDeliveryTool();
        TavrixProcess tavrix(sandbox);
        ASSERT_NE(tavrix.WaitForMainDialog(), nullptr);
        c.spoil(sandbox);
        tavrix.SetText1251(RecipientFieldId, c.recipient);
        tavrix.SetText1251(MessageFieldId, "текст");
        tavrix.Click(SendOneButtonId);
        HWND box = tavrix.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = TavrixProcess::ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_EQ(content.text.rfind(Wide("Не удалось запустить программу доставки Netsend.exe.\r\nПричина: "), 0), 0u)
            << Narrow(content.text);
        EXPECT_NE(content.text.find(L"(код ошибки "), std::wstring::npos);
        EXPECT_TRUE(TavrixProcess::CloseMessageBox(box));
        EXPECT_EQ(tavrix.ProcessesStarted(), 0u);
        EXPECT_TRUE(tavrix.Running());
    }
}

// The name is what makes a command too long for the platform (a text is at
// most 128 characters), so that is what the box says, not that the tool
// failed. Up to the limit the command goes whole.
TEST_F(SendOne, ANameTooLongForAnyCommandIsRefusedAsSuch) {
    const std::string text = " текст ";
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
    EXPECT_EQ(tavrix_->ProcessesStarted(), 1u);
}
