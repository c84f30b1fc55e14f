// The fixture of the tests against the real Tavrix.exe: a fresh sandbox with
// the recording tool as work\Netsend.exe, and Tavrix started in work\ by
// Start() (a fixture that wants it running in every test calls Start() in
// its SetUp, after anything it adds to the sandbox).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "dispatch/core/control_ids.h"
#include "tests/toolkit/keys_win.h"
#include "tests/toolkit/tavrix_win.h"

namespace toolkit {

class TavrixTest : public ::testing::Test {
protected:
    TavrixTest() { sandbox_.AddDeliveryTool(); }

    // Starts Tavrix and waits for MainDialog.
    void Start(std::wstring_view arguments = L"") {
        tavrix_.emplace(sandbox_, arguments);
        dialog_ = tavrix_->WaitForMainDialog();
        ASSERT_NE(dialog_, nullptr) << "MainDialog did not come up";
    }

    // Both fields, from Windows-1251 literals as the program's own are.
    void Fill(std::string_view recipient, std::string_view message) const {
        tavrix_->SetText1251(RecipientFieldId, recipient);
        tavrix_->SetText1251(MessageFieldId, message);
    }

    bool FocusIs(int id, std::chrono::milliseconds bound = 10s) const {
        return WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(id); }, bound);
    }

    // Clicks the button and reads and closes the box it opens (empty if none came).
    MessageBoxContent ClickAndReadBox(int id) const {
        tavrix_->Click(id);
        HWND box = tavrix_->WaitForMessageBox();
        if (!box) return {};
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_TRUE(CloseMessageBox(box));
        return content;
    }

    Sandbox sandbox_;
    std::optional<TavrixProcess> tavrix_;
    HWND dialog_ = nullptr;
};

}  // namespace toolkit
