// How MainDialog looks, read back from the screen: the picture from the
// current folder stretched over the whole client area, the plain face colour
// without one, and the edit fields' blue text on white whatever the system
// colours, while labels and buttons keep the platform's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/screen_win.h"
#include "tests/toolkit/tavrix_test_win.h"
#include "win/owners_win.h"

using namespace toolkit;

namespace {

constexpr Rgb Red = 0xFF0000;
constexpr Rgb Green = 0x00FF00;
constexpr Rgb Blue = 0x0000FF;
constexpr Rgb Yellow = 0xFFFF00;
constexpr Rgb Violet = 0x8040C0;

// ---------------------------------------------------------------------------
// The background, sampled at points no control covers

struct Sample {
    std::string where;
    POINT at;
    Rgb expected;
};

// Where the background can be seen, worked out from where the controls are:
// the bands above the first label and below the buttons, the strips left and
// right of everything, and three gaps between controls.
struct OpenPlaces {
    int w, h;
    int topBand, bottomBand, leftStrip, rightStrip;
    POINT belowRecipientField, belowHelpHint, belowMessageField;

    explicit OpenPlaces(HWND dialog) {
        const SIZE client = ClientSize(dialog);
        w = client.cx;
        h = client.cy;
        const std::vector<RECT> rects = ControlRects(dialog);
        auto rect = [&](std::string_view name) {
            for (std::size_t i = 0; i < std::size(MainDialogControls) && i < rects.size(); ++i) {
                if (MainDialogControls[i].name == name) return rects[i];
            }
            return RECT{};
        };
        const RECT recipientLabel = rect("RecipientLabel"), helpHint = rect("HelpHintLabel"),
                   recipientField = rect("RecipientField"), messageLabel = rect("MessageLabel"),
                   groupListLabel = rect("GroupListLabel"), messageField = rect("MessageField"),
                   helpButton = rect("HelpButton");
        topBand = recipientLabel.top / 2;
        bottomBand = (helpButton.bottom + h) / 2;
        leftStrip = recipientField.left / 2;
        rightStrip = (messageField.right + w) / 2;
        belowRecipientField = {(recipientField.left + recipientField.right) / 2,
                               (recipientField.bottom + messageLabel.top) / 2};
        belowHelpHint = {(helpHint.left + helpHint.right) / 2, (helpHint.bottom + messageField.top) / 2};
        belowMessageField = {(messageField.left + groupListLabel.left) / 2,
                             (messageField.bottom + helpButton.top) / 2};
    }
};

// Controls paint over the background; a sample must be clear of all of them.
std::string SamplesOnControls(HWND dialog, const std::vector<Sample>& samples) {
    std::string clashes;
    for (RECT rect : ControlRects(dialog)) {
        InflateRect(&rect, 3, 3);
        for (const Sample& sample : samples) {
            if (PtInRect(&rect, sample.at)) clashes += sample.where + " lies on a control; ";
        }
    }
    for (const Sample& sample : samples) {
        RECT client{0, 0, ClientSize(dialog).cx, ClientSize(dialog).cy};
        if (!PtInRect(&client, sample.at)) clashes += sample.where + " lies outside; ";
    }
    return clashes;
}

// Four solid quarters: stretched over the client area, whatever the
// picture's proportions, each colour must fill the matching quarter.
Rgb Quarters(int x, int y, int width, int height) {
    const bool left = x < width / 2, top = y < height / 2;
    return top ? (left ? Red : Green) : (left ? Blue : Yellow);
}

// Every open place, each corner and each edge two pixels in, and both sides
// of the two middle lines; the expected colour is the quarter of the client
// area the point lies in. The platform may smooth the picture as it scales
// it, so the points beside a middle line keep one picture pixel (as scaled)
// and a little more away from it.
std::vector<Sample> QuarterSamples(HWND dialog, int pictureWidth, int pictureHeight) {
    const OpenPlaces o(dialog);
    const int w = o.w, h = o.h;
    const int dx = 4 + (w + pictureWidth - 1) / pictureWidth, dy = 4 + (h + pictureHeight - 1) / pictureHeight;
    const std::vector<std::pair<std::string, POINT>> points = {
        {"top band, left", {w / 4, o.topBand}},
        {"top band, right", {3 * w / 4, o.topBand}},
        {"bottom band, left", {w / 4, o.bottomBand}},
        {"bottom band, right", {3 * w / 4, o.bottomBand}},
        {"below RecipientField", o.belowRecipientField},
        {"below the help hint", o.belowHelpHint},
        {"below MessageField", o.belowMessageField},
        {"left strip, upper half", {o.leftStrip, h / 4}},
        {"left strip, lower half", {o.leftStrip, 3 * h / 4}},
        {"right strip, upper half", {o.rightStrip, h / 4}},
        {"right strip, lower half", {o.rightStrip, 3 * h / 4}},
        {"top-left corner", {2, 2}},
        {"top-right corner", {w - 3, 2}},
        {"bottom-left corner", {2, h - 3}},
        {"bottom-right corner", {w - 3, h - 3}},
        {"left edge", {2, h / 2 - 20}},
        {"right edge", {w - 3, h / 2 + 20}},
        {"top edge", {w / 4 + 20, 2}},
        {"bottom edge", {3 * w / 4 - 20, h - 3}},
        {"left of the middle, top", {w / 2 - dx, o.topBand}},
        {"right of the middle, top", {w / 2 + dx, o.topBand}},
        {"left of the middle, bottom", {w / 2 - dx, o.bottomBand}},
        {"right of the middle, bottom", {w / 2 + dx, o.bottomBand}},
        {"above the middle, right", {o.rightStrip, h / 2 - dy}},
        {"below the middle, right", {o.rightStrip, h / 2 + dy}},
    };
    std::vector<Sample> samples;
    for (const auto& [where, at] : points) samples.push_back({where, at, Quarters(at.x, at.y, w, h)});
    return samples;
}

// Open places, all expected in one colour.
std::vector<Sample> PlainSamples(HWND dialog, Rgb color) {
    const OpenPlaces o(dialog);
    return {
        {"top band", {o.w / 2, o.topBand}, color},
        {"bottom band", {o.w / 2, o.bottomBand}, color},
        {"left strip", {o.leftStrip, o.h / 2}, color},
        {"right strip", {o.rightStrip, o.h / 2}, color},
        {"below RecipientField", o.belowRecipientField, color},
        {"below the help hint", o.belowHelpHint, color},
        {"below MessageField", o.belowMessageField, color},
        {"top-left corner", {2, 2}, color},
        {"bottom-right corner", {o.w - 3, o.h - 3}, color},
    };
}

std::string Mismatches(const Picture& picture, const std::vector<Sample>& samples, int tolerance = 8) {
    if (picture.Empty()) return "nothing captured";
    std::ostringstream out;
    for (const Sample& sample : samples) {
        const Rgb got = picture.At(sample.at.x, sample.at.y);
        if (!Near(got, sample.expected, tolerance)) {
            out << sample.where << " (" << sample.at.x << "," << sample.at.y << "): expected " << Hex(sample.expected)
                << ", got " << Hex(got) << "\n";
        }
    }
    return out.str();
}

// Waits until every sample shows its colour; returns what was still wrong.
std::string WaitForSamples(HWND dialog, const std::vector<Sample>& samples, int tolerance = 8) {
    std::string wrong;
    WaitUntil([&] {
        wrong = Mismatches(CaptureClient(dialog), samples, tolerance);
        return wrong.empty();
    }, 10s);
    return wrong;
}

// ---------------------------------------------------------------------------
// Text colours, by kind of pixel

// Blue text on white: mostly white, clearly blue glyphs, and nothing off the
// line from blue to white but what a caret may take (drawn inverted, it
// turns white to black and blue to yellow).
bool BlueOnWhite(const PixelKinds& field, int caretAllowance) {
    return field.total > 0 && field.white * 2 > field.total && field.blue >= 8 &&
           field.total - field.blueOnWhite <= caretAllowance;
}

// Restores the two system colours it changes, however the test ends.
class SystemColorsChange {
public:
    SystemColorsChange(COLORREF window, COLORREF windowText) {
        saved_[0] = GetSysColor(Indexes[0]);
        saved_[1] = GetSysColor(Indexes[1]);
        const COLORREF changed[2] = {window, windowText};
        changed_ = SetSysColors(2, Indexes, changed) != FALSE;
    }
    ~SystemColorsChange() { SetSysColors(2, Indexes, saved_); }
    SystemColorsChange(const SystemColorsChange&) = delete;
    SystemColorsChange& operator=(const SystemColorsChange&) = delete;
    bool Changed() const { return changed_; }

private:
    static constexpr INT Indexes[2] = {COLOR_WINDOW, COLOR_WINDOWTEXT};
    COLORREF saved_[2]{};
    bool changed_ = false;
};

// ---------------------------------------------------------------------------

// The window still does its job: a send to one reaches the delivery tool.
void ExpectSendWorks(const TavrixProcess& tavrix, const Sandbox& sandbox) {
    tavrix.SetText1251(RecipientFieldId, "PC1");
    tavrix.SetText1251(MessageFieldId, "x");
    tavrix.Click(SendOneButtonId);
    const auto launches = tavrix.WaitForLaunches(sandbox.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, L"NetSend.exe /PC1 /x");
    EXPECT_EQ(tavrix.ProcessesStarted(), 1u);
    EXPECT_TRUE(tavrix.MessageBoxes().empty());
    EXPECT_TRUE(tavrix.Running());
}

class Appearance : public TavrixTest {
protected:
    void Start() {
        TavrixTest::Start();
        ASSERT_GT(ClientSize(dialog_).cx, 0);
    }

    // Text put into a field and waited for on the screen. MainDialog paints
    // before its children, so once the text shows, so does the background.
    void ShowText(int id, std::string_view text) {
        tavrix_->SetText1251(id, text);
        const RECT inside = InsideOf(tavrix_->Control(id));
        PixelKinds field;
        WaitUntil([&] {
            field = CountKinds(CaptureClient(dialog_), inside);
            return field.blue >= 8;
        }, 10s);
        ASSERT_GE(field.blue, 8) << "no text showed in field " << id << ": " << field.Describe();
    }
};

}  // namespace

// Whatever its proportions, the picture covers the client area edge to edge:
// squeezed across and stretched down (64x16), the other way round (10x300),
// or one pixel blown up to all of it.
TEST(AppearancePicture, PictureFromTheCurrentFolderIsStretchedOverTheClientArea) {
    struct Case {
        const char* what;
        int width, height;
        Rgb (*colorAt)(int, int, int, int);
    };
    const Case cases[] = {
        {"64x16, wide", 64, 16, Quarters},
        {"10x300, tall", 10, 300, Quarters},
        {"1x1", 1, 1, [](int, int, int, int) -> Rgb { return Violet; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.AddDeliveryTool();
        sandbox.WriteFileBytes(sandbox.InWork(L"Smtp.bmp"), MakeBitmapFile(c.width, c.height, c.colorAt));
        TavrixProcess tavrix(sandbox);
        HWND dialog = tavrix.WaitForMainDialog();
        ASSERT_NE(dialog, nullptr);
        const std::vector<Sample> samples =
            c.width == 1 ? PlainSamples(dialog, Violet) : QuarterSamples(dialog, c.width, c.height);
        ASSERT_EQ(SamplesOnControls(dialog, samples), "");
        EXPECT_EQ(WaitForSamples(dialog, samples), "");
        EXPECT_TRUE(tavrix.MessageBoxes().empty());
    }
}

// The picture is looked for where Tavrix runs, not where it lies.
TEST_F(Appearance, PictureBesideTheProgramOnlyIsNotUsed) {
    sandbox_.WriteFileBytes(sandbox_.InBin(L"Smtp.bmp"), MakeBitmapFile(64, 16, Quarters));
    Start();
    ShowText(RecipientFieldId, "PC1");
    EXPECT_EQ(WaitForSamples(dialog_, PlainSamples(dialog_, FaceColor())), "");
}

// No picture to be had: the window opens and works as ever, on the face
// colour, and says nothing about it.
TEST(AppearanceWithoutPicture, PlainFaceColourAndEverythingWorks) {
    struct Case {
        const char* what;
        void (*make)(Sandbox&);
    };
    const Case cases[] = {
        {"no file", [](Sandbox&) {}},
        {"zero bytes", [](Sandbox& s) { s.WriteFileBytes(s.InWork(L"Smtp.bmp"), ""); }},
        {"only the file header",
         [](Sandbox& s) { s.WriteFileBytes(s.InWork(L"Smtp.bmp"), MakeBitmapFile(64, 16, Quarters).substr(0, 14)); }},
        // Wine's loader accepts this one (it reads the missing bytes as
        // zeros) and hands back a black picture; the file is no picture all the same.
        {"cut inside the picture's header",
         [](Sandbox& s) { s.WriteFileBytes(s.InWork(L"Smtp.bmp"), MakeBitmapFile(64, 16, Quarters).substr(0, 30)); }},
        {"not a bitmap", [](Sandbox& s) { s.WriteFileBytes(s.InWork(L"Smtp.bmp"), "GIF89a no picture here\r\n"); }},
        {"a directory", [](Sandbox& s) { CreateDirectoryW(s.InWork(L"Smtp.bmp").c_str(), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.AddDeliveryTool();
        c.make(sandbox);
        TavrixProcess tavrix(sandbox);
        HWND dialog = tavrix.WaitForMainDialog();
        ASSERT_NE(dialog, nullptr);
        tavrix.SetText1251(RecipientFieldId, "PC1");
        const RECT field = InsideOf(tavrix.Control(RecipientFieldId));
        EXPECT_TRUE(WaitUntil([&] { return CountKinds(CaptureClient(dialog), field).blue >= 8; }, 10s));
        EXPECT_EQ(WaitForSamples(dialog, PlainSamples(dialog, FaceColor())), "");
        EXPECT_TRUE(tavrix.MessageBoxes().empty());
        ExpectSendWorks(tavrix, sandbox);
    }
}

// A picture whose pixels stop short (here half of a large one) still never
// stops the window; what the platform's loader makes of the rest is its own.
TEST_F(Appearance, PictureCutShortNeverStopsTheWindow) {
    const std::string whole = MakeBitmapFile(600, 320, Quarters);
    sandbox_.WriteFileBytes(sandbox_.InWork(L"Smtp.bmp"), whole.substr(0, whole.size() / 2));
    Start();
    ShowText(RecipientFieldId, "PC1");
    EXPECT_TRUE(tavrix_->MessageBoxes().empty());
    ExpectSendWorks(*tavrix_, sandbox_);
}

// The fields' colours are their own; the labels' follow the system. A running
// program under Wine keeps the system colours it started with, so each set of
// colours gets a Tavrix of its own, started after the change.
TEST(AppearanceFields, BlueTextOnWhiteWhateverTheSystemColours) {
    struct Case {
        const char* what;
        bool change;
    };
    for (const Case c : {Case{"the system colours as installed", false},
                         Case{"black window background, yellow window text", true}}) {
        SCOPED_TRACE(c.what);
        std::optional<SystemColorsChange> change;
        if (c.change) {
            change.emplace(RGB(0, 0, 0), RGB(255, 255, 0));
            ASSERT_TRUE(change->Changed());
        }
        Sandbox sandbox;
        sandbox.AddDeliveryTool();
        TavrixProcess tavrix(sandbox);
        HWND dialog = tavrix.WaitForMainDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return tavrix.Focus() == tavrix.Control(RecipientFieldId); }, 10s));
        const RECT recipient = InsideOf(tavrix.Control(RecipientFieldId));
        const RECT message = InsideOf(tavrix.Control(MessageFieldId));
        std::vector<RECT> labels;
        for (const ControlRow& row : MainDialogControls) {
            if (row.className == "STATIC") labels.push_back(InsideOf(ControlNamed(dialog, row.name)));
        }
        // The focused field may show its caret; the other one must be spotless.
        const int caret = 3 * (recipient.bottom - recipient.top);
        tavrix.SetText1251(RecipientFieldId, "WWWW ЖЖЖЖ");
        tavrix.SetText1251(MessageFieldId, "ЖЖЖЖ WWWW");

        PixelKinds inRecipient, inMessage, inLabel;
        auto looksRight = [&] {
            const Picture picture = CaptureClient(dialog);
            inRecipient = CountKinds(picture, recipient);
            inMessage = CountKinds(picture, message);
            // Every label's text in the system's window text colour on the face colour.
            for (const RECT& label : labels) {
                inLabel = CountKinds(picture, label);
                if (inLabel.face * 2 <= inLabel.total || (c.change ? inLabel.yellowish : inLabel.dark) < 20) {
                    return false;
                }
            }
            return BlueOnWhite(inRecipient, caret) && BlueOnWhite(inMessage, 0);
        };
        EXPECT_TRUE(WaitUntil(looksRight, 10s))
            << "RecipientField: " << inRecipient.Describe() << "\nMessageField: " << inMessage.Describe()
            << "\nthe last label looked at: " << inLabel.Describe();

        // And again after a full repaint.
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        tavrix.SetText1251(MessageFieldId, "WWWW ЖЖЖЖ WWWW");
        EXPECT_TRUE(WaitUntil([&] { return looksRight() && inMessage.blue > 0; }, 10s))
            << "after a repaint; RecipientField: " << inRecipient.Describe()
            << "\nMessageField: " << inMessage.Describe();
    }
}

// One brush answers for both fields; the labels', the buttons' and the
// dialog's own requests get the platform's default answer. Wine passes no
// colour request between processes (it cannot carry the device context), so
// there the answers cannot be asked for from outside and the pixels above
// have to speak for them.
TEST_F(Appearance, ColourAnswersOneBrushForBothFieldsAndDefaultsForTheRest) {
    Start();
    const UniqueDc ownedDc(CreateCompatibleDC(nullptr));
    const HDC dc = ownedDc.get();
    struct Answer {
        bool delivered;
        DWORD_PTR brush;
    };
    auto ask = [&](UINT message, HWND about) {
        DWORD_PTR result = 0;
        SetLastError(0);
        const bool delivered = SendMessageTimeoutW(dialog_, message, reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(about), SMTO_NORMAL, 10000, &result);
        EXPECT_TRUE(delivered || GetLastError() != ERROR_TIMEOUT) << "the dialog did not answer";
        return Answer{delivered, result};
    };
    const Answer recipient = ask(WM_CTLCOLOREDIT, tavrix_->Control(RecipientFieldId));
    if (!recipient.delivered) {
        GTEST_SKIP() << "colour requests cannot be sent to another process here";
    }
    const Answer message = ask(WM_CTLCOLOREDIT, tavrix_->Control(MessageFieldId));
    EXPECT_NE(recipient.brush, 0u);
    EXPECT_EQ(recipient.brush, message.brush);

    // What the platform answers when the dialog leaves a request to it.
    HWND plain = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const struct {
        const char* what;
        UINT message;
        HWND about;
    } others[] = {
        {"a label", WM_CTLCOLORSTATIC, ControlNamed(dialog_, "RecipientLabel")},
        {"a button", WM_CTLCOLORBTN, tavrix_->Control(HelpButtonId)},
        {"the dialog", WM_CTLCOLORDLG, dialog_},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        const Answer answer = ask(other.message, other.about);
        EXPECT_TRUE(answer.delivered);
        EXPECT_NE(answer.brush, recipient.brush);
        EXPECT_EQ(answer.brush, static_cast<DWORD_PTR>(DefWindowProcW(plain, other.message,
                                                                      reinterpret_cast<WPARAM>(dc),
                                                                      reinterpret_cast<LPARAM>(plain))));
    }
    DestroyWindow(plain);
}

// The shipped picture behind the real window, as it opens: the background at
// every open place is the picture scaled to the client area, and every field,
// label and button shows its text over it.
TEST_F(Appearance, ShippedPictureBehindTheWholeWindow) {
    const std::wstring shipped = SourceRoot() + L"\\assets\\Smtp.bmp";
    ASSERT_TRUE(CopyFileW(shipped.c_str(), sandbox_.InWork(L"Smtp.bmp").c_str(), FALSE)) << Narrow(shipped);
    Start();
    EXPECT_TRUE(WaitUntil([&] { return tavrix_->Focus() == tavrix_->Control(RecipientFieldId); }, 10s));

    // The same file scaled by the platform in this process gives the colours
    // to expect; the picture is a soft gradient, so a row's difference in
    // rounding changes little.
    const SIZE client = ClientSize(dialog_);
    const UniqueBitmap own(static_cast<HBITMAP>(
        LoadImageW(nullptr, shipped.c_str(), IMAGE_BITMAP, client.cx, client.cy, LR_LOADFROMFILE)));
    ASSERT_TRUE(own);
    std::vector<Sample> samples = PlainSamples(dialog_, 0);
    {
        const UniqueDc memory(CreateCompatibleDC(nullptr));
        const ScopedSelectObject selected(memory.get(), own.get());
        for (Sample& sample : samples) sample.expected = FromColorRef(GetPixel(memory.get(), sample.at.x, sample.at.y));
    }
    ASSERT_EQ(SamplesOnControls(dialog_, samples), "");
    for (const Sample& sample : samples) {
        ASSERT_FALSE(Near(sample.expected, FaceColor(), 2)) << sample.where << " cannot tell picture from face";
    }

    tavrix_->SetText1251(RecipientFieldId, "Бухгалтерия-2");
    tavrix_->SetText1251(MessageFieldId, "Всем: собрание в 16:30 в комнате 214.");
    const RECT message = InsideOf(tavrix_->Control(MessageFieldId));
    const RECT recipient = InsideOf(tavrix_->Control(RecipientFieldId));
    EXPECT_TRUE(WaitUntil([&] {
        const Picture picture = CaptureClient(dialog_);
        return Mismatches(picture, samples, 12).empty() && CountKinds(picture, message).blue >= 50 &&
               CountKinds(picture, recipient).blue >= 20;
    }, 10s)) << Mismatches(CaptureClient(dialog_), samples, 12);

    // Every label and button painted too: the last label's text shows.
    const RECT lastLabel = InsideOf(ControlNamed(dialog_, "GroupListLabel"));
    const RECT lastButton = InsideOf(tavrix_->Control(ExitButtonId));
    EXPECT_TRUE(WaitUntil([&] {
        const Picture picture = CaptureClient(dialog_);
        return CountKinds(picture, lastLabel).dark >= 20 && CountKinds(picture, lastButton).dark >= 20;
    }, 10s));
}


// ---------------------------------------------------------------------------
// Letters as the message field draws them

// One letter's ink as the field shows it: the rows it spans and its mask.
struct Glyph {
    int top = 0, bottom = 0;  // rows of the field's inside, bottom inclusive
    std::vector<std::string> rows;  // '#' where the ink is strong
};

// The field's letters, left to right, split at the columns with no ink. The
// red channel tells ink from paper for blue on white.
std::vector<Glyph> GlyphsIn(const Picture& picture, RECT inside) {
    auto inked = [&](int x, int y) { return RedOf(picture.At(x, y)) < 128; };
    std::vector<Glyph> glyphs;
    for (int x = inside.left; x < inside.right;) {
        auto columnInked = [&](int column) {
            for (int y = inside.top; y < inside.bottom; ++y) {
                if (inked(column, y)) return true;
            }
            return false;
        };
        if (!columnInked(x)) {
            ++x;
            continue;
        }
        const int left = x;
        while (x < inside.right && columnInked(x)) ++x;
        Glyph glyph;
        glyph.top = inside.bottom;
        for (int y = inside.top; y < inside.bottom; ++y) {
            std::string row;
            for (int column = left; column < x; ++column) row += inked(column, y) ? '#' : '.';
            if (row.find('#') == std::string::npos) continue;
            glyph.top = std::min(glyph.top, static_cast<int>(y - inside.top));
            glyph.bottom = static_cast<int>(y - inside.top);
            glyph.rows.push_back(row);
        }
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

std::string Drawn(const Glyph& glyph) {
    std::string text = "rows " + std::to_string(glyph.top) + ".." + std::to_string(glyph.bottom) + "\n";
    for (const std::string& row : glyph.rows) text += row + "\n";
    return text;
}

// The field (an edit control, drawn through Uniscribe with font linking)
// draws a run of one Cyrillic letter as that letter each time, on the line
// the Latin x stands on, as the labels draw theirs. Under a substitute for
// Arial whose linking goes wrong, the letters after the first of a run came
// out raised, as another glyph («з» as «³»).
TEST_F(Appearance, TheMessageFieldDrawsEveryLetterOfARunAsItself) {
    Start();
    const RECT inside = InsideOf(tavrix_->Control(MessageFieldId));
    for (const wchar_t* letter : {L"з", L"ж", L"я"}) {
        const std::wstring run = std::wstring(4, letter[0]) + L" x";
        SCOPED_TRACE(Narrow(run));
        tavrix_->SetText(MessageFieldId, run);
        std::vector<Glyph> glyphs;
        WaitUntil([&] {
            glyphs = GlyphsIn(CaptureClient(dialog_), inside);
            return glyphs.size() == 5;
        }, 10s);
        std::string drawn;
        for (const Glyph& glyph : glyphs) drawn += Drawn(glyph);
        ASSERT_EQ(glyphs.size(), 5u) << "four letters and an x, apart\n" << drawn;
        const Glyph& x = glyphs[4];
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(glyphs[i].bottom, x.bottom) << "letter " << i << " on the x's line\n" << Drawn(glyphs[i]) << Drawn(x);
            EXPECT_EQ(Drawn(glyphs[i]), Drawn(glyphs[0])) << "letter " << i << " drawn as the first";
        }
    }
}
