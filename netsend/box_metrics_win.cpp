#include "netsend/box_metrics_win.h"

#include <algorithm>

#include "netsend/ui_library_win.h"
#include "win/text_codec_win.h"

namespace netsend {

BoxFont::BoxFont() {
    const UiCalls& calls = Ui();
    if (!calls.Complete()) return;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!calls.parameters(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    dc_ = calls.getDc(nullptr);
    if (dc_ == nullptr) return;
    font_ = calls.createFont(&metrics.lfMessageFont);
    if (font_ == nullptr) return;
    previous_ = calls.select(dc_, font_);
    TEXTMETRICW text{};
    if (calls.textMetrics(dc_, &text)) lineHeight_ = text.tmHeight + text.tmExternalLeading;
    if (lineHeight_ <= 0) {
        calls.select(dc_, previous_);
        calls.deleteObject(font_);
        font_ = nullptr;
    }
}

BoxFont::~BoxFont() {
    const UiCalls& calls = Ui();
    if (font_ != nullptr) {
        calls.select(dc_, previous_);
        calls.deleteObject(font_);
    }
    if (dc_ != nullptr) calls.releaseDc(nullptr, dc_);
}

int BoxFont::Width(std::u16string_view text) const {
    if (font_ == nullptr || text.empty()) return 0;
    const std::wstring wide = WideFromUtf16(text);
    SIZE size{};
    if (!Ui().extent(dc_, wide.c_str(), static_cast<int>(wide.size()), &size)) return 0;
    return size.cx;
}

namespace {

// The room for a box's text on this screen's work area: lines at most
// `widthInLines` line-heights wide and `widthShare` of the screen, and as
// many of them as leave a tenth of the screen over once `linesAround`
// lines (the margins, the buttons' row) and the caption and frame are in.
std::optional<BoxRoom> RoomOnThisScreen(const BoxFont& font, int widthInLines, int widthShareOf6,
                                        int linesAround) {
    if (!font.Ready()) return std::nullopt;
    const UiCalls& calls = Ui();
    RECT work{};
    if (!calls.parameters(SPI_GETWORKAREA, 0, &work, 0) || work.bottom <= work.top) return std::nullopt;
    const int line = font.LineHeight();
    BoxRoom room;
    room.lineWidth = std::min<int>(widthInLines * line, (work.right - work.left) * widthShareOf6 / 6);
    const int height = work.bottom - work.top;
    const int around = calls.metrics(SM_CYCAPTION) + 2 * calls.metrics(SM_CYFIXEDFRAME) + linesAround * line;
    room.lines = std::max(8, (height * 9 / 10 - around) / line);
    return room;
}

}  // namespace

// A box keeps its text to a narrow column of its own (under Wine about
// sixteen lines' height wide, for any screen) and breaks a longer line
// again; lines kept narrower than that come out as they are given. The
// margins and the OK button's row take about six lines.
std::optional<BoxRoom> BoxRoomOnThisScreen(const BoxFont& font) { return RoomOnThisScreen(font, 15, 3, 6); }

// Lines of some forty characters, which read at a glance, on a screen wide
// enough; the window is as wide as its widest line. The margins, the line
// for scripts and the buttons' row take about seven lines.
std::optional<BoxRoom> WindowRoomOnThisScreen(const BoxFont& font) { return RoomOnThisScreen(font, 32, 4, 7); }

}  // namespace netsend
