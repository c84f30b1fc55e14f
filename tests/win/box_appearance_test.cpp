// Every kind of box Tavrix and Netsend show, read back from the screen under
// Wine with the prefix's fonts: each line of its text drawn whole inside
// the box, the box within the screen's work area, and a message shown on
// this PC above Tavrix's window and above the group's report.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netsend/burst_report_win.h"
#include "netsend/burst_window_win.h"
#include "netsend/core/outcome.h"
#include "netsend/core/burst.h"
#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/screen_win.h"
#include "tests/toolkit/tavrix_test_win.h"
#include "unicode/decimal.h"
#include "win/owners_win.h"

using namespace toolkit;

namespace {

using UniqueFont = UniqueOwner<HFONT, DeleteObjectRelease>;

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

std::string Describe(const RECT& r) {
    std::ostringstream out;
    out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return out.str();
}

// A box measures its text in the system's message font and draws it in its
// dialog's font (MS Shell Dlg, 8 points): where the two are not the same
// face, the widest line loses its last letters. Each must fit.
std::vector<LOGFONTW> BoxFonts() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW dialog{};
    dialog.lfHeight = -MulDiv(8, 96, 72);
    dialog.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(dialog.lfFaceName, L"MS Shell Dlg");
    return {metrics.lfMessageFont, dialog};
}

// What is wrong with how the box shows its text; empty when nothing is.
std::string BoxFaults(HWND box) {
    std::ostringstream faults;
    RECT outer{};
    GetWindowRect(box, &outer);
    const RECT work = WorkArea();
    if (outer.left < work.left || outer.top < work.top || outer.right > work.right || outer.bottom > work.bottom) {
        faults << "the box " << Describe(outer) << " is not within the work area " << Describe(work) << "; ";
    }
    const HWND text = GetDlgItem(box, 0xFFFF);
    if (text == nullptr) return faults.str() + "the box has no text";
    RECT inBox{};
    GetWindowRect(text, &inBox);
    if (inBox.left < outer.left || inBox.top < outer.top || inBox.right > outer.right || inBox.bottom > outer.bottom) {
        faults << "the text " << Describe(inBox) << " lies outside its box " << Describe(outer) << "; ";
    }
    RECT client{};
    GetClientRect(text, &client);
    const std::wstring words = WindowText(text);
    const UniqueDc dc(CreateCompatibleDC(nullptr));
    for (const LOGFONTW& logical : BoxFonts()) {
        const UniqueFont font(CreateFontIndirectW(&logical));
        const ScopedSelectObject selected(dc.get(), font.get());
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc.get(), LF_FACESIZE, face);
        RECT needed{0, 0, client.right, 0};
        DrawTextW(dc.get(), words.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        if (needed.right > client.right || needed.bottom > client.bottom) {
            faults << "in " << Narrow(logical.lfFaceName) << " (drawn as " << Narrow(face) << ") the text needs "
                   << needed.right << "x" << needed.bottom << ", its control holds " << client.right << "x"
                   << client.bottom << "; ";
        }
    }
    // What the screen shows: a line drawn past its control's edge is cut
    // there, and its last column or row of pixels holds ink.
    const Picture drawn = CaptureClient(text);
    const auto ink = [&](int x, int y) {
        const Rgb c = drawn.At(x, y);
        return RedOf(c) + GreenOf(c) + BlueOf(c) < 3 * 128;
    };
    int rightInk = 0;
    for (int y = 0; y < drawn.height; ++y) rightInk += ink(drawn.width - 1, y) ? 1 : 0;
    if (drawn.Empty()) {
        faults << "the text could not be read from the screen; ";
    } else if (rightInk > 0) {
        faults << "the text is drawn up to its control's right edge, cut off there (" << rightInk << " pixels); ";
    }
    return faults.str();
}

// Points of the box that another window covers, by a grid over it.
std::string CoveredParts(HWND box) {
    RECT outer{};
    GetWindowRect(box, &outer);
    std::ostringstream covered;
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) {
            const POINT at{outer.left + (outer.right - outer.left) * i / 6, outer.top + (outer.bottom - outer.top) * j / 6};
            const HWND top = GetAncestor(WindowFromPoint(at), GA_ROOT);
            if (top != box) covered << "(" << at.x << "," << at.y << ") by «" << Narrow(WindowText(top)) << "»; ";
        }
    }
    return covered.str();
}

// The box once it is up and its text drawn.
HWND WaitForBox(const std::function<std::vector<HWND>()>& boxes, std::wstring_view titleStart) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND box : boxes()) {
            if (WindowText(box).rfind(titleStart, 0) == 0 && DarkPixelsIn(GetDlgItem(box, 0xFFFF)) > 20) {
                found = box;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Tavrix in a fresh folder with the real Netsend.exe beside it.
class BoxAppearance : public TavrixTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\Netsend.exe").c_str(), sandbox_.InWork(L"Netsend.exe").c_str(), FALSE));
        // Nobody answers on loopback: a PC that is off fails within a second.
        sandbox_.WriteFileBytes(sandbox_.InWork(L"Netsend.ini"),
                                "[Netsend]\r\nTransports = ipmsg\r\nIpmsgTimeoutMs = 300\r\nIpmsgAttempts = 1\r\n");
    }
};

}  // namespace

// Wine draws the caption's buttons from Marlett and boxes in Tahoma; without
// them the close box is an "r" and the widest line of a box loses letters.
TEST(BoxFontsHere, CaptionGlyphsAndBoxTextHaveTheirFonts) {
    const UniqueDc dc(CreateCompatibleDC(nullptr));
    for (const wchar_t* name : {L"Marlett", L"Tahoma"}) {
        LOGFONTW logical{};
        logical.lfHeight = -11;
        logical.lfCharSet = std::wstring_view(name) == L"Marlett" ? SYMBOL_CHARSET : DEFAULT_CHARSET;
        lstrcpyW(logical.lfFaceName, name);
        const UniqueFont font(CreateFontIndirectW(&logical));
        const ScopedSelectObject selected(dc.get(), font.get());
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc.get(), LF_FACESIZE, face);
        EXPECT_EQ(Narrow(face), Narrow(name)) << "the font is missing from the prefix";
    }
}

// The boxes a send to one brings: the message for this PC (one line, the
// longest text, two lines), a delivery's failure, Tavrix's length box.
TEST_F(BoxAppearance, EachBoxOfASendToOneShowsItsTextWholeOnTheScreen) {
    const std::wstring longest =
        L"Уважаемые коллеги! Сегодня в 15:00 в переговорной на третьем этаже состоится собрание отдела, "
        L"просьба не опаздывать, начало вовр";
    ASSERT_EQ(longest.size(), 128u);
    const struct {
        const char* what;
        std::wstring recipient, text;
        std::wstring title;  // how the box's title begins
        bool tavrixOwn;      // Tavrix's box, not Netsend's
        bool here;           // the message shown on this PC
    } cases[] = {
        {"the message shown here, one line", L"localhost", L"Привет, это проверка", L"Сообщение от ", false, true},
        {"the message shown here, 128 characters", L"localhost", longest, L"Сообщение от ", false, true},
        {"the message shown here, two lines", L"localhost", L"Первая строка сообщения\r\nи вторая строка", L"Сообщение от ",
         false, true},
        {"a send's failure", L"127.0.0.9", L"Проверка связи", L"Сообщение не доставлено", false, false},
        {"the length box", L"PC-1", longest + L"!", L"", true, false},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tavrix_->SetText(RecipientFieldId, c.recipient);
        tavrix_->SetText(MessageFieldId, c.text);
        tavrix_->Click(SendOneButtonId);
        const HWND box = c.tavrixOwn ? WaitForBox([&] { return tavrix_->MessageBoxes(); }, c.title)
                                     : WaitForBox([&] { return tavrix_->ToolBoxes(); }, c.title);
        ASSERT_NE(box, nullptr) << "no box came";
        if (c.tavrixOwn) {
            EXPECT_TRUE(Contains(ReadMessageBox(box).text, L"Длина сообщения -  129 ."));
        }
        EXPECT_EQ(BoxFaults(box), "") << Narrow(ReadMessageBox(box).text);
        if (c.here) {
            EXPECT_EQ(CoveredParts(box), "") << "the message is covered";
        }
        EXPECT_TRUE(CloseMessageBox(box));
    }
}

// A group of this PC and a blank line: the message shown here comes to the
// front, above Tavrix and above the group's report, and stays there.
TEST_F(BoxAppearance, TheMessageForThisPcIsAboveTavrixAndTheReport) {
    sandbox_.WriteFileBytes(sandbox_.InWork(L"List.txt"), "localhost\r\n\r\n");
    Start();
    tavrix_->SetText(MessageFieldId, L"Проверка: видно ли это сообщение поверх окон");
    tavrix_->Click(SendGroupButtonId);
    const HWND message = WaitForBox([&] { return tavrix_->ToolBoxes(); }, L"Сообщение от ");
    const HWND report = WaitForBox([&] { return tavrix_->ToolBoxes(); }, L"Сообщение доставлено не всем");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(BoxFaults(message), "");
    EXPECT_EQ(BoxFaults(report), "") << Narrow(ReadMessageBox(report).text);
    EXPECT_EQ(CoveredParts(message), "");
    // A click on Tavrix's window brings it forward, not over the message.
    tavrix_->BringToFront();
    EXPECT_EQ(CoveredParts(message), "") << "after Tavrix came forward";
    EXPECT_TRUE(CloseMessageBox(report));
    EXPECT_EQ(CoveredParts(message), "") << "after the report was closed";
    EXPECT_TRUE(CloseMessageBox(message));
}

namespace {

netsend::DeliveryResult FailedWith(netsend::Failure failure, std::u16string reason) {
    netsend::DeliveryResult result;
    result.exitCode = netsend::ExitCodeFor(failure);
    result.attempts.push_back({netsend::Transport::Ipmsg, {failure, std::move(reason)}});
    return result;
}

// A group's book: `failed` lines that failed, by turns for the reasons a
// big office gives, then `delivered` that arrived; names `prefix` and a number.
std::vector<netsend::JobRecord> Group(std::size_t failed, std::size_t delivered, const std::u16string& prefix) {
    using netsend::Failure;
    const Failure kinds[] = {Failure::NameNotFound, Failure::NoAnswer, Failure::AccessDenied, Failure::Other};
    std::vector<netsend::JobRecord> jobs;
    for (std::size_t i = 0; i < failed + delivered; ++i) {
        netsend::JobRecord job;
        job.recipient = prefix + unicode::DecimalText(i + 1);
        job.startedAt = i;
        job.done = true;
        if (i < failed) {
            job.result = FailedWith(kinds[i % std::size(kinds)],
                                    u"отказ службы на том компьютере, который ответил длинным и подробным сообщением.");
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace

// A group's outcome as the courier shows it on this screen, with 1, 50 and
// 600 failures and with long names: in the group's window, and in the one
// box that tells it when there is no window.
TEST(GroupOutcomeAppearance, EveryReportFitsTheScreenAndShowsItsLinesWhole) {
    const struct {
        const char* what;
        std::size_t failed, delivered;
        std::u16string prefix;
    } cases[] = {
        {"one failure of 120", 1, 119, u"PC-"},
        {"50 failures", 50, 70, u"BUH-"},
        {"600 failures", 600, 0, u"WS-"},
        {"long names", 40, 10, u"БУХГАЛТЕРИЯ-ГЛАВНОГО-КОРПУСА-ТРЕТИЙ-ЭТАЖ-КОМНАТА-"},
    };
    for (const auto& c : cases) {
        for (const bool windowed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (windowed ? ", in the window" : ", in a box"));
            const std::vector<netsend::JobRecord> jobs = Group(c.failed, c.delivered, c.prefix);
            std::unique_ptr<netsend::BurstWindow> window;
            if (windowed) window = std::make_unique<netsend::BurstWindow>([] { return netsend::BurstProgress{}; });
            std::thread teller([&] { netsend::TellBurst(jobs, u"Проверка", 2425, u"", 3, window.get()); });
            const HWND box = WaitForBox([] { return VisibleDialogs(GetCurrentProcessId()); },
                                        L"Сообщение доставлено не всем");
            EXPECT_NE(box, nullptr) << "no report came";
            if (box != nullptr) {
                EXPECT_EQ(BoxFaults(box), "") << Narrow(ReadMessageBox(box).text);
                EXPECT_TRUE(CloseMessageBox(box));
            }
            teller.join();
        }
    }
}
