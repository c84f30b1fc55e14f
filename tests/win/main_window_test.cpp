// MainDialog as the platform shows it: caption, frame, the eleven controls
// with their texts, ids, styles and geometry, the default button, and every
// way the window ends.
#include <gtest/gtest.h>

#include <optional>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

class MainWindow : public TavrixTest {
protected:
    void SetUp() override { Start(); }

    std::vector<HWND> ChildrenInOrder() const {
        std::vector<HWND> children;
        for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            children.push_back(child);
        }
        return children;
    }

};

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    std::wstring upper = name;
    CharUpperW(upper.data());
    return upper;
}

// What the window must hold, written out here rather than read from the
// table the window is built from, so that a slip in that table shows. Texts
// are Windows-1251; geometry in dialog units; styles as the built window has
// them.
struct ExpectedControl {
    const char* name;
    const wchar_t* className;
    int id;
    const char* text;
    int x, y, width, height;
    DWORD style;
    DWORD extendedStyle;
};

constexpr ExpectedControl ExpectedControls[] = {
    {"RecipientLabel", L"STATIC", 13, "Кому (сетевое имя ПК):", 6, 24, 84, 8, 0x50000000, 0x20},
    {"HelpHintLabel", L"STATIC", 13, "Помощь - см. файл Help.txt", 170, 36, 110, 8, 0x50000000, 0x20},
    {"RecipientField", L"EDIT", 103, "", 6, 35, 99, 12, 0x50010080, 0x200},
    {"MessageLabel", L"STATIC", 13, " Текст сообщения (max=128 знаков):", 6, 65, 130, 8, 0x50000000, 0x20},
    {"GroupListLabel", L"STATIC", 13, " Список группы в файле List.txt", 70, 105, 110, 8, 0x50000000, 0x20},
    {"MessageField", L"EDIT", 105, "", 6, 76, 275, 20, 0x500110C4, 0x200},
    // Created as default buttons (0x50010001), each handing the default on
    // to the next, so only the last of them keeps BS_DEFPUSHBUTTON.
    {"HelpButton", L"BUTTON", 108, "&Помощь ", 6, 125, 60, 14, 0x50010000, 0},
    {"EditListButton", L"BUTTON", 107, "&Править список ", 70, 125, 60, 14, 0x50010000, 0},
    {"SendGroupButton", L"BUTTON", 106, "&Группе ", 140, 125, 40, 14, 0x50010000, 0},
    {"SendOneButton", L"BUTTON", 1, "&Одному ", 190, 125, 40, 14, 0x50010001, 0},
    {"ExitButton", L"BUTTON", 2, "&Выход", 240, 125, 40, 14, 0x50010000, 0},
};

// The one pair of base units (pixels per 4 horizontal and 8 vertical dialog
// units) that turns every edge of the table into the edge on the screen, or
// nullopt if no pair does.
std::optional<std::pair<int, int>> BaseUnitsFitting(const std::vector<RECT>& onScreen) {
    std::optional<int> baseX, baseY;
    for (int candidate = 1; candidate < 64; ++candidate) {
        bool xFits = true, yFits = true;
        for (std::size_t i = 0; i < onScreen.size(); ++i) {
            const ExpectedControl& row = ExpectedControls[i];
            xFits = xFits && onScreen[i].left == MulDiv(row.x, candidate, 4) &&
                    onScreen[i].right == MulDiv(row.x + row.width, candidate, 4);
            yFits = yFits && onScreen[i].top == MulDiv(row.y, candidate, 8) &&
                    onScreen[i].bottom == MulDiv(row.y + row.height, candidate, 8);
        }
        if (xFits && !baseX) baseX = candidate;
        if (yFits && !baseY) baseY = candidate;
    }
    if (!baseX || !baseY) return std::nullopt;
    return std::pair{*baseX, *baseY};
}

}  // namespace

TEST_F(MainWindow, CaptionAndFrame) {
    wchar_t caption[256] = {};
    GetWindowTextW(dialog_, caption, 256);
    EXPECT_EQ(std::wstring(caption), Wide("Tavrix v.2.5*2006* Отправка служебных сообщений."));

    const LONG style = GetWindowLongW(dialog_, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION) << "the platform gives an overlapped dialog a caption";
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD));
    EXPECT_EQ(GetWindow(dialog_, GW_OWNER), nullptr);

    // DS_CENTER with no owner: centred on the work area.
    RECT window{}, work{};
    GetWindowRect(dialog_, &window);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(MainWindow, ElevenControlsInCreationOrderWithTheirTextsIdsStylesAndPlaces) {
    const std::vector<HWND> children = ChildrenInOrder();
    ASSERT_EQ(children.size(), std::size(ExpectedControls));
    std::vector<RECT> onScreen;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ExpectedControl& row = ExpectedControls[i];
        SCOPED_TRACE(row.name);
        HWND control = children[i];
        EXPECT_EQ(ClassOf(control), row.className);
        EXPECT_EQ(GetDlgCtrlID(control), row.id);
        wchar_t text[256] = {};
        GetWindowTextW(control, text, 256);
        EXPECT_EQ(std::wstring(text), Wide(row.text));
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)), row.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE)), row.extendedStyle);
        RECT rect{};
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
        onScreen.push_back(rect);
    }
    EXPECT_TRUE(BaseUnitsFitting(onScreen).has_value())
        << "no one set of dialog base units gives every control's edges";
}

TEST_F(MainWindow, SendOneButtonIsTheDefaultAndNoFieldHasATextLimit) {
    DWORD_PTR defaultId = 0;
    SendMessageTimeoutW(dialog_, DM_GETDEFID, 0, 0, SMTO_NORMAL, 10000, &defaultId);
    EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defaultId), SendOneButtonId);

    const std::wstring longText(1000, L'ж');
    for (int id : {RecipientFieldId, MessageFieldId}) {
        tavrix_->SetText(id, longText);
        EXPECT_EQ(tavrix_->Text(id), longText);
    }
}

TEST_F(MainWindow, FocusStartsInRecipientField) {
    EXPECT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(RecipientFieldId); }, 5s));
}

TEST_F(MainWindow, OtherNotificationsOfExitButtonDoNothing) {
    for (WORD code : {WORD(BN_SETFOCUS), WORD(BN_KILLFOCUS), WORD(BN_DBLCLK), WORD(0x1234)}) {
        EXPECT_TRUE(tavrix_->CommandNow(ExitButtonId, code));
        EXPECT_TRUE(tavrix_->Running());
    }
}

// A real mouse click on the caption's close box, found by hit-testing the
// caption the way the platform does. Under Wine the first click on a window
// freshly brought to the front is now and then taken for its activation
// alone, so a click that left the window standing is made again, a few
// times at most.
bool ClickCloseBox(TavrixProcess& t) {
    if (!t.BringToFront()) return false;
    RECT window{};
    GetWindowRect(t.Dialog(), &window);
    std::optional<POINT> closeBox;
    for (int y = window.top; y < window.top + 40 && !closeBox; ++y) {
        for (int x = window.right - 1; x > window.right - 60 && !closeBox; --x) {
            DWORD_PTR hit = 0;
            SendMessageTimeoutW(t.Dialog(), WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 5000, &hit);
            if (hit == HTCLOSE) closeBox = POINT{x - 2, y + 2};
        }
    }
    if (!closeBox) return false;
    for (int attempt = 0; attempt < 3 && IsWindow(t.Dialog()); ++attempt) {
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dx = MulDiv(closeBox->x, 65536, GetSystemMetrics(SM_CXSCREEN));
        move.mi.dy = MulDiv(closeBox->y, 65536, GetSystemMetrics(SM_CYSCREEN));
        move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &move, sizeof(INPUT));
        // The click goes only once the pointer is reported over the close box.
        WaitUntil([&] {
            POINT at{};
            GetCursorPos(&at);
            DWORD_PTR hit = 0;
            SendMessageTimeoutW(t.Dialog(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y), SMTO_NORMAL, 5000, &hit);
            return hit == HTCLOSE;
        }, 5s);
        INPUT clicks[2]{};
        clicks[0].type = clicks[1].type = INPUT_MOUSE;
        clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, clicks, sizeof(INPUT));
        WaitUntil([&] { return !IsWindow(t.Dialog()); }, 5s);
    }
    return !IsWindow(t.Dialog());
}

// Sent, not posted: the program handles the message before this returns.
void SendFromHere(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result);
}

// Every way out ends the process with exit code 0, whether the last message
// of the window was posted to it or sent from another process, as automation
// tools and screen readers send it.
TEST(MainWindowEnds, EveryWayOutEndsWithExitCodeZero) {
    struct Way {
        const wchar_t* what;
        void (*end)(TavrixProcess&);
    };
    const Way ways[] = {
        {L"ExitButton clicked (BM_CLICK sent)", [](TavrixProcess& t) { t.Click(ExitButtonId); }},
        {L"IDCANCEL sent",
         [](TavrixProcess& t) {
             SendFromHere(t.Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(t.Control(ExitButtonId)));
         }},
        {L"IDCANCEL posted",
         [](TavrixProcess& t) {
             PostMessageW(t.Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(t.Control(ExitButtonId)));
         }},
        {L"SC_CLOSE sent", [](TavrixProcess& t) { SendFromHere(t.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {L"SC_CLOSE posted", [](TavrixProcess& t) { PostMessageW(t.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {L"WM_CLOSE sent", [](TavrixProcess& t) { SendFromHere(t.Dialog(), WM_CLOSE, 0, 0); }},
        {L"WM_CLOSE posted", [](TavrixProcess& t) { PostMessageW(t.Dialog(), WM_CLOSE, 0, 0); }},
        {L"the close box, clicked", [](TavrixProcess& t) { ASSERT_TRUE(ClickCloseBox(t)); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        FreshTavrix fresh;
        ASSERT_TRUE(fresh.Start());
        TavrixProcess& tavrix = *fresh.tavrix;
        way.end(tavrix);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(tavrix.Dialog()); }, 10s)) << "the window is still there";
        EXPECT_EQ(tavrix.WaitForExit(10s), 0u) << "the process outlived its window";
        EXPECT_EQ(tavrix.ProcessesStarted(), 0u);
    }
}
