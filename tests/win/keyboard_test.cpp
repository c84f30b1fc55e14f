// The keyboard as a person uses it: Tab order, Enter, Esc, Space and the
// Alt mnemonics, with real key presses.
#include <gtest/gtest.h>

#include <optional>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

class Keyboard : public TavrixTest {
protected:
    void SetUp() override {
        sandbox_.AddRecordingTool(sandbox_.InBin(L"notepad.exe"));
        Start();
        ASSERT_TRUE(tavrix_->BringToFront());
        ASSERT_TRUE(FocusIs(RecipientFieldId));
    }

    // Tab until the control has the focus; fails after a full round.
    bool TabTo(int id) {
        for (std::size_t i = 0; i <= std::size(MainDialogControls); ++i) {
            if (tavrix_->Focus() == tavrix_->Control(id)) return true;
            HWND before = tavrix_->Focus();
            PressKey(VK_TAB);
            WaitUntil([&] { return tavrix_->Focus() != before; }, 5s);
        }
        return tavrix_->Focus() == tavrix_->Control(id);
    }

};

constexpr int TabOrder[] = {RecipientFieldId, MessageFieldId, HelpButtonId, EditListButtonId,
                            SendGroupButtonId, SendOneButtonId, ExitButtonId};

}  // namespace

TEST_F(Keyboard, TabAndShiftTabGoRoundTheTabStopsInCreationOrder) {
    const std::size_t count = std::size(TabOrder);
    for (std::size_t step = 1; step <= count; ++step) {
        PressKey(VK_TAB);
        EXPECT_TRUE(FocusIs(TabOrder[step % count])) << "after Tab number " << step;
    }
    for (std::size_t step = 1; step <= count; ++step) {
        PressKey(VK_TAB, /*withShift=*/true);
        EXPECT_TRUE(FocusIs(TabOrder[(count * 2 - step) % count])) << "after Shift+Tab number " << step;
    }
}

TEST_F(Keyboard, EnterInRecipientFieldSendsToOne) {
    tavrix_->SetText1251(RecipientFieldId, "PC1");
    tavrix_->SetText1251(MessageFieldId, "Привет");
    PressKey(VK_RETURN);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, Wide("NetSend.exe /PC1 /Привет"));
}

TEST_F(Keyboard, EnterInMessageFieldStartsANewLineAndSendsNothing) {
    tavrix_->SetText1251(RecipientFieldId, "PC1");
    tavrix_->SetText1251(MessageFieldId, "ab");
    ASSERT_TRUE(TabTo(MessageFieldId));
    PressKey(VK_END, /*withShift=*/false);
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return tavrix_->Text(MessageFieldId) == L"ab\r\n"; }, 10s))
        << Narrow(tavrix_->Text(MessageFieldId));
    EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
    EXPECT_TRUE(tavrix_->MessageBoxes().empty());
}

TEST_F(Keyboard, EnterOnAFocusedButtonPressesThatButton) {
    ASSERT_TRUE(TabTo(HelpButtonId));
    PressKey(VK_RETURN);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, L"notepad.exe Help.txt");
    EXPECT_TRUE(tavrix_->MessageBoxes().empty()) << "SendOneButton's handler must not have run";
}

TEST_F(Keyboard, SpacePressesTheFocusedButton) {
    ASSERT_TRUE(TabTo(ExitButtonId));
    PressKey(VK_SPACE);
    EXPECT_EQ(tavrix_->WaitForExit(), 0u);
}

TEST_F(Keyboard, EscInRecipientFieldEnds) {
    PressKey(VK_ESCAPE);
    EXPECT_EQ(tavrix_->WaitForExit(), 0u);
}

TEST_F(Keyboard, EscInMessageFieldEnds) {
    ASSERT_TRUE(TabTo(MessageFieldId));
    PressKey(VK_ESCAPE);
    EXPECT_EQ(tavrix_->WaitForExit(), 0u);
}

TEST_F(Keyboard, AltF4Ends) {
    PressKey(VK_F4, /*withShift=*/false, /*withAlt=*/true);
    EXPECT_EQ(tavrix_->WaitForExit(), 0u);
}

// Alt with the underlined Cyrillic letter, typed on the display's Russian
// keymap (in the caption's case, which is what the dialog manager matches).
TEST_F(Keyboard, AltMnemonicsPressTheirButtons) {
    // Г: the send to the group, which with an empty text asks for one.
    ASSERT_TRUE(TypeOnDisplay("alt+shift+Cyrillic_GHE"));
    HWND box = tavrix_->WaitForMessageBox(10s);
    ASSERT_NE(box, nullptr) << "Alt+Г did not reach SendGroupButton";
    EXPECT_EQ(ReadMessageBox(box).text, Wide("Введите текст для отправки сообщения."));
    ASSERT_TRUE(CloseMessageBox(box));

    // О: the send to one.
    ASSERT_TRUE(tavrix_->BringToFront());
    tavrix_->SetText1251(RecipientFieldId, "PC1");
    tavrix_->SetText1251(MessageFieldId, "x");
    ASSERT_TRUE(TypeOnDisplay("alt+shift+Cyrillic_O"));
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1, 10s);
    ASSERT_EQ(launches.size(), 1u) << "Alt+О did not reach SendOneButton";
    EXPECT_EQ(launches[0].commandLine, L"NetSend.exe /PC1 /x");

    // В: the way out.
    ASSERT_TRUE(TypeOnDisplay("alt+shift+Cyrillic_VE"));
    EXPECT_EQ(tavrix_->WaitForExit(10s), 0u) << "Alt+В did not reach ExitButton";
}

// П is shared by HelpButton and EditListButton; which one it reaches is the
// dialog manager's affair, but it reaches one of them and nothing else.
TEST_F(Keyboard, SharedMnemonicReachesOneOfItsTwoButtons) {
    ASSERT_TRUE(TypeOnDisplay("alt+shift+Cyrillic_PE"));
    const bool reached = WaitUntil([&] {
        HWND focus = tavrix_->Focus();
        return focus == tavrix_->Control(HelpButtonId) || focus == tavrix_->Control(EditListButtonId) ||
               !TavrixProcess::Launches(sandbox_.Work()).empty();
    }, 10s);
    EXPECT_TRUE(reached);
    EXPECT_TRUE(tavrix_->Running());
    for (const Launch& launch : TavrixProcess::Launches(sandbox_.Work())) {
        EXPECT_TRUE(launch.commandLine == L"notepad.exe Help.txt" || launch.commandLine == L"notepad.exe list.txt");
    }
}
