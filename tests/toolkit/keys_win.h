// Real key presses: through the platform's input queue, or typed on the X
// display for what that call cannot produce.
#pragma once

#include <windows.h>

#include <string_view>

namespace toolkit {

void PressKey(WORD virtualKey, bool withShift = false, bool withAlt = false);
// Keys typed by xdotool (e.g. Alt with a Cyrillic letter); returns once it has run.
bool TypeOnDisplay(std::string_view xdotoolKeys);

}  // namespace toolkit
