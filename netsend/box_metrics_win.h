// What a message box has of this PC's screen: its font, measured on the
// screen, and the room its text may take in the work area (user32 and gdi32
// bound on first use: see ui_library_win.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "netsend/core/box_lines.h"

namespace netsend {

// The font message boxes are drawn in (the system's message font), selected
// into a screen DC for measuring; both are released with it.
class BoxFont final : public TextWidths {
public:
    BoxFont();
    ~BoxFont() override;
    BoxFont(const BoxFont&) = delete;
    BoxFont& operator=(const BoxFont&) = delete;

    bool Ready() const { return font_ != nullptr; }
    int Width(std::u16string_view text) const override;
    int LineHeight() const { return lineHeight_; }

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    int lineHeight_ = 0;
};

// The room a box's text has on the primary screen's work area (where an
// ownerless box comes up), the caption, icon, margins and OK button kept
// apart; nothing when the screen or the font cannot be had.
std::optional<BoxRoom> BoxRoomOnThisScreen(const BoxFont& font);
// The same for a group's window (burst_window_win.h), which keeps its text
// in the message font too but lays it out itself.
std::optional<BoxRoom> WindowRoomOnThisScreen(const BoxFont& font);

}  // namespace netsend
