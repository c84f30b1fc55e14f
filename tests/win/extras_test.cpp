// HelpButton and EditListButton: each click starts one more editor on its
// file, whatever the fields hold and whether the file is there or not, and
// nothing else happens in the window.
#include <gtest/gtest.h>

#include <optional>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

struct EditorButton {
    const wchar_t* name;
    int id;
    const wchar_t* commandLine;
};

constexpr EditorButton EditorButtons[] = {
    {L"HelpButton", HelpButtonId, L"notepad.exe Help.txt"},
    {L"EditListButton", EditListButtonId, L"notepad.exe list.txt"},
};

class Extras : public TavrixTest {
protected:
    void SetUp() override {
        // Found before the platform's own editor: the program's folder is searched first.
        sandbox_.AddRecordingTool(sandbox_.InBin(L"notepad.exe"));
    }

    void Start() {
        TavrixTest::Start();
        ASSERT_TRUE(FocusIs(RecipientFieldId));
    }

    bool Exists(const wchar_t* name) const { return toolkit::Exists(sandbox_.InWork(name)); }

    // Clicks the button twice and expects two editors with exactly its command
    // line, and the window as it was.
    void ExpectTwoEditors(const EditorButton& button) {
        SCOPED_TRACE(button.name);
        const std::size_t before = TavrixProcess::Launches(sandbox_.Work()).size();
        const DWORD startedBefore = tavrix_->ProcessesStarted();
        const std::wstring recipient = tavrix_->Text(RecipientFieldId);
        const std::wstring message = tavrix_->Text(MessageFieldId);

        tavrix_->Click(button.id);
        ASSERT_EQ(tavrix_->WaitForLaunches(sandbox_.Work(), before + 1).size(), before + 1);
        tavrix_->Click(button.id);
        const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), before + 2);
        ASSERT_EQ(launches.size(), before + 2);
        EXPECT_EQ(launches[before].commandLine, button.commandLine);
        EXPECT_EQ(launches[before + 1].commandLine, button.commandLine);
        EXPECT_EQ(tavrix_->ProcessesStarted(), startedBefore + 2) << "one process per click, nothing besides";

        EXPECT_TRUE(tavrix_->MessageBoxes().empty());
        EXPECT_TRUE(tavrix_->Running());
        EXPECT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(button.id); }, 10s))
            << "the focus must stay where the click put it";
        EXPECT_EQ(tavrix_->Text(RecipientFieldId), recipient);
        EXPECT_EQ(tavrix_->Text(MessageFieldId), message);
        EXPECT_EQ(TavrixProcess::Launches(sandbox_.Work()).size(), before + 2) << "a late extra launch";
    }

};

}  // namespace

// The editor is asked to open a file that is not there; the program does not
// look first and says nothing.
TEST_F(Extras, EachClickStartsOneEditorWithEmptyFieldsAndNoFiles) {
    Start();
    ASSERT_FALSE(Exists(L"Help.txt"));
    ASSERT_FALSE(Exists(L"List.txt"));
    ASSERT_TRUE(tavrix_->Text(RecipientFieldId).empty());
    ASSERT_TRUE(tavrix_->Text(MessageFieldId).empty());
    for (const EditorButton& button : EditorButtons) ExpectTwoEditors(button);
    // The two buttons in turn, each still with its own file.
    for (const EditorButton& button : EditorButtons) ExpectTwoEditors(button);
    EXPECT_EQ(tavrix_->ProcessesStarted(), 8u);
}

// What the fields hold and which files are present change nothing in the
// command: the list is still asked for as "list.txt" next to a "List.txt".
TEST_F(Extras, SameCommandWithFilledFieldsAndTheFilesPresent) {
    sandbox_.WriteFileBytes(sandbox_.InWork(L"Help.txt"), "help\r\n");
    sandbox_.WriteFileBytes(sandbox_.InWork(L"List.txt"), "PC1\r\nPC2\r\n");
    Start();
    tavrix_->SetText1251(RecipientFieldId, "PC1");
    tavrix_->SetText1251(MessageFieldId, "Привет \"всем\" /x");
    for (const EditorButton& button : EditorButtons) ExpectTwoEditors(button);
    EXPECT_EQ(sandbox_.ReadFileBytes(sandbox_.InWork(L"List.txt")), "PC1\r\nPC2\r\n");
}

// Only BN_CLICKED starts the editor. CommandNow returns after the handler has
// run, and a start happens inside it, so the job's count is final at once.
TEST_F(Extras, OtherNotificationsStartNothing) {
    Start();
    for (const EditorButton& button : EditorButtons) {
        SCOPED_TRACE(button.name);
        for (WORD code : {WORD(BN_SETFOCUS), WORD(BN_KILLFOCUS), WORD(BN_DBLCLK), WORD(BN_PUSHED), WORD(0x1234)}) {
            SCOPED_TRACE(code);
            ASSERT_TRUE(tavrix_->CommandNow(button.id, code));
            EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
        }
    }
    EXPECT_TRUE(tavrix_->MessageBoxes().empty());
    EXPECT_TRUE(TavrixProcess::Launches(sandbox_.Work()).empty());
    EXPECT_TRUE(FocusIs(RecipientFieldId));

    // The same synchronous path with the real notification does start one,
    // so the zeros above are not the count lagging behind.
    ASSERT_TRUE(tavrix_->CommandNow(HelpButtonId, BN_CLICKED));
    EXPECT_EQ(tavrix_->ProcessesStarted(), 1u);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, L"notepad.exe Help.txt");
}
