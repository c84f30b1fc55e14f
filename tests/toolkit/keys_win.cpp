/*
 * Produces key presses for tests by two routes. PressKey queues a whole chord through SendInput,
 * while TypeOnDisplay runs xdotool on the Unix side.
 */
#include "tests/toolkit/keys_win.h"

#include <string>
#include <vector>

#include "tests/toolkit/processes_win.h"

namespace toolkit {

void PressKey(WORD virtualKey, bool withShift, bool withAlt) {
    std::vector<INPUT> inputs;
    auto key = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    // Modifiers go down before the key and come up after it in reverse order, so none stays held
    // for the next press.
    if (withAlt) key(VK_MENU, false);
    if (withShift) key(VK_SHIFT, false);
    key(virtualKey, false);
    key(virtualKey, true);
    if (withShift) key(VK_SHIFT, true);
    if (withAlt) key(VK_MENU, true);
    // Sent in one call, the events cannot be interleaved with other input.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool TypeOnDisplay(std::string_view xdotoolKeys) {
    return RunOnUnixSide("xdotool key --delay 30 " + std::string(xdotoolKeys));
}

}  // namespace toolkit
