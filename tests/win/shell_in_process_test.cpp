// The shell's own code in the test's process: MainDialog run on a thread of
// its own, so that what Wine does not carry between processes can be asked
// (colour requests, whose device context belongs to the asker), and so that
// an allocation can be made to fail where the program would run out of
// memory. Nothing of this is in the program itself: the failing allocation
// is the test's own replacement of operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/appearance_win.h"
#include "app/core/main_dialog_layout.h"
#include "app/interrupted_action_win.h"
#include "app/main_dialog_win.h"
#include "tests/win/failing_allocation_win.h"
#include "tests/toolkit/tavrix_test_win.h"
#include "win/owners_win.h"

using namespace toolkit;

namespace {

const std::wstring InterruptedTitle = Wide("Tavrix 2.5");
const std::wstring OutOfMemoryText = Wide("Действие прервано: программе не хватило памяти.");
const std::wstring InternalErrorText = Wide("Действие прервано из-за внутренней ошибки программы.");

struct ClosedBox {
    MessageBoxContent content;
    bool owned = true;
};

// Waits on a thread of its own for a box of this process other than
// `besides`, reads it and presses OK, so that the thread that opened it can
// go on.
class BoxCloser {
public:
    explicit BoxCloser(HWND besides = nullptr)
        : thread_([this, besides] {
              HWND box = nullptr;
              WaitUntil([&] {
                  const auto boxes = VisibleDialogs(GetCurrentProcessId(), besides);
                  if (!boxes.empty()) box = boxes.front();
                  return box != nullptr;
              });
              if (!box) return;
              seen_ = ClosedBox{ReadMessageBox(box), GetWindow(box, GW_OWNER) != nullptr};
              CloseMessageBox(box);
          }) {}
    ~BoxCloser() {
        if (thread_.joinable()) thread_.join();
    }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

    // The box it closed, once it has.
    std::optional<ClosedBox> Seen() {
        thread_.join();
        return seen_;
    }

private:
    std::optional<ClosedBox> seen_;
    std::thread thread_;
};

// MainDialog as the program runs it, on a thread of this process, in a
// sandbox's work folder with the recording tool as the delivery tool and as
// the editor.
class InProcessShell : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_.AddDeliveryTool();
        sandbox_.AddRecordingTool(sandbox_.InWork(L"notepad.exe"));
        ASSERT_TRUE(SetCurrentDirectoryW(sandbox_.Work().c_str()));
        shell_ = std::thread([this] {
            exitCode_ = RunTavrix(GetModuleHandleW(nullptr));
            ended_ = true;
        });
        const std::wstring caption = Wide(MainDialogCaption);
        ASSERT_TRUE(WaitUntil([&] {
            const auto found = VisibleDialogs(GetCurrentProcessId(), nullptr, caption);
            if (!found.empty()) dialog_ = found.front();
            return dialog_ != nullptr;
        }));
        shellThread_ = GetWindowThreadProcessId(dialog_, nullptr);
    }

    void TearDown() override {
        if (IsWindow(dialog_)) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(Control(ExitButtonId), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result);
        }
        EXPECT_TRUE(WaitUntil([&] { return ended_.load(); })) << "the modal run did not end";
        if (ended_) {
            shell_.join();
        } else {
            shell_.detach();
        }
        EXPECT_EQ(exitCode_, 0);
        SetCurrentDirectoryW(ProgramFolder().c_str());
    }

    HWND Control(int id) const { return GetDlgItem(dialog_, id); }

    Sandbox sandbox_;
    std::thread shell_;
    std::atomic<bool> ended_{false};
    int exitCode_ = -1;
    HWND dialog_ = nullptr;
    DWORD shellThread_ = 0;
};

}  // namespace

// Both fields are answered with one white brush and blue text on white; the
// labels, the buttons and the dialog itself get what the platform gives when
// a dialog leaves the request to it. The brush goes with the window.
TEST_F(InProcessShell, ColourAnswersOneWhiteBrushForBothFieldsAndDefaultsForTheRest) {
    const UniqueDc ownedDc(CreateCompatibleDC(nullptr));
    const HDC dc = ownedDc.get();
    struct Answer {
        HBRUSH brush;
        COLORREF text, back;
    };
    // The device context starts with colours no answer gives, so an answer
    // that sets none shows.
    auto ask = [&](HWND to, UINT message, HWND about) {
        SetTextColor(dc, RGB(1, 2, 3));
        SetBkColor(dc, RGB(4, 5, 6));
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(to, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(about)));
        return Answer{brush, GetTextColor(dc), GetBkColor(dc)};
    };

    const Answer recipient = ask(dialog_, WM_CTLCOLOREDIT, Control(RecipientFieldId));
    const Answer message = ask(dialog_, WM_CTLCOLOREDIT, Control(MessageFieldId));
    ASSERT_NE(recipient.brush, nullptr);
    EXPECT_EQ(message.brush, recipient.brush) << "one brush for both fields";
    for (const Answer& field : {recipient, message}) {
        EXPECT_EQ(field.text, RGB(0, 0, 255));
        EXPECT_EQ(field.back, RGB(255, 255, 255));
    }
    LOGBRUSH shape{};
    ASSERT_EQ(GetObjectW(recipient.brush, sizeof shape, &shape), static_cast<int>(sizeof shape));
    EXPECT_EQ(shape.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(shape.lbColor, RGB(255, 255, 255));

    // A window of the platform's own, whose default handling answers as the
    // dialog's does when the dialog procedure answers 0.
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    struct Other {
        const char* what;
        UINT message;
        HWND about;
    };
    std::vector<Other> others;
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(child);
        if (id == LabelId) others.push_back({"a label", WM_CTLCOLORSTATIC, child});
        if (id != LabelId && id != RecipientFieldId && id != MessageFieldId) {
            others.push_back({"a button", WM_CTLCOLORBTN, child});
        }
    }
    ASSERT_EQ(others.size(), 9u);
    others.push_back({"the dialog", WM_CTLCOLORDLG, dialog_});
    for (const Other& other : others) {
        SCOPED_TRACE(other.what);
        const Answer answer = ask(dialog_, other.message, other.about);
        const Answer platform = ask(plain, other.message, plain);
        EXPECT_EQ(answer.brush, platform.brush);
        EXPECT_EQ(answer.text, platform.text);
        EXPECT_EQ(answer.back, platform.back);
        EXPECT_NE(answer.brush, recipient.brush);
    }
    DestroyWindow(plain);

    SendMessageW(Control(ExitButtonId), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ended_.load(); }));
    EXPECT_EQ(GetObjectType(recipient.brush), 0u) << "the brush outlived the window";
}

// A click whose action runs out of memory: a box says the action was
// interrupted, the window stays, and the same click works once there is
// memory again.
TEST_F(InProcessShell, AnActionThatRunsOutOfMemoryIsReportedAndTheWindowStays) {
    FailNextAllocationOn(shellThread_);
    {
        BoxCloser closer(dialog_);
        SendMessageW(Control(HelpButtonId), BM_CLICK, 0, 0);
        const std::optional<ClosedBox> box = closer.Seen();
        ASSERT_TRUE(box.has_value()) << "no box about the interrupted action";
        EXPECT_EQ(box->content.title, InterruptedTitle);
        EXPECT_EQ(box->content.text, OutOfMemoryText);
        EXPECT_FALSE(box->owned);
    }
    EXPECT_FALSE(AllocationFailureArmed()) << "the action made no allocation";
    EXPECT_TRUE(IsWindow(dialog_) && IsWindowVisible(dialog_));
    EXPECT_FALSE(ended_.load());
    EXPECT_TRUE(TavrixProcess::Launches(sandbox_.Work()).empty());

    SendMessageW(Control(HelpButtonId), BM_CLICK, 0, 0);
    const auto launches = [&] {
        std::vector<Launch> found;
        WaitUntil([&] { return !(found = TavrixProcess::Launches(sandbox_.Work())).empty(); });
        return found;
    }();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, L"notepad.exe Help.txt");
}

// Colouring the fields runs out of memory: the box says so, the enumeration
// comes back at once, the field it failed on and those after it keep the
// platform's colours, and a later colouring still works. Many fields, so
// that the colour store has to grow whatever it held before.
TEST(ColorEditFieldsBarrier, AColouringThatRunsOutOfMemoryIsReportedAndStops) {
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    std::vector<HWND> fields;
    for (int id = 1000; id < 1064; ++id) {
        fields.push_back(CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr));
        ASSERT_NE(fields.back(), nullptr);
    }
    const UniqueDc ownedDc(CreateCompatibleDC(nullptr));
    const HDC dc = ownedDc.get();
    auto coloured = [&](HWND field) {
        return AnswerColorRequest(parent, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(field)) != 0;
    };
    {
        BoxCloser closer;
        FailNextAllocationOn(GetCurrentThreadId());
        EnumChildWindows(parent, ColorEditFields, reinterpret_cast<LPARAM>(parent));
        ASSERT_FALSE(AllocationFailureArmed()) << "colouring made no allocation";
        const std::optional<ClosedBox> box = closer.Seen();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->content.title, InterruptedTitle);
        EXPECT_EQ(box->content.text, OutOfMemoryText);
        EXPECT_FALSE(box->owned);
    }
    EXPECT_FALSE(coloured(fields.back())) << "the enumeration went on after the failure";

    EnumChildWindows(parent, ColorEditFields, reinterpret_cast<LPARAM>(parent));
    for (HWND field : fields) EXPECT_TRUE(coloured(field));
    EXPECT_EQ(GetTextColor(dc), EditTextColor);
    ReleaseControlColors();
    DestroyWindow(parent);
}

// What the barrier says for each kind of failure, and that it stays out of
// the way when nothing fails.
TEST(CallbackBarrier, EachFailureGetsItsBoxAndTheFailureAnswer) {
    struct Case {
        const char* what;
        void (*fail)();
        const std::wstring* text;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, &OutOfMemoryText},
        {"a length error", [] { throw std::length_error("vector"); }, &InternalErrorText},
        {"not an exception class", [] { throw 7; }, &InternalErrorText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxCloser closer;
        EXPECT_EQ(CatchAtBarrier(-1, [&] {
                      c.fail();
                      return 1;
                  }),
                  -1);
        const std::optional<ClosedBox> box = closer.Seen();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->content.title, InterruptedTitle);
        EXPECT_EQ(box->content.text, *c.text);
        EXPECT_FALSE(box->owned);
    }
    EXPECT_EQ(CatchAtBarrier(-1, [] { return 1; }), 1);
    EXPECT_TRUE(VisibleDialogs(GetCurrentProcessId()).empty());
}
