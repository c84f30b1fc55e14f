// The one window for every unread message: topmost, shown without taking
// the keyboard from what the person is typing, with a fixed title a sender
// cannot choose (no message may pass for a system dialog). It shows one
// entry at a time ("1 из 3", previous, next); "Прочитано" closes it. Above
// everything a sender chose stands whether a pinned key signed the message,
// with a mark of its own.
#pragma once

#include <windows.h>

#include "netrecv/netrecv_state_win.h"

namespace netrecv {

// Control ids of the window, and what its tests find them by.
enum MessageControl : int {
    FromLine = 201,
    CameLine = 202,
    TextField = 203,
    PositionLine = 204,
    PreviousButton = 205,
    NextButton = 206,
    ReadButton = 207,
    FilesLine = 208,
    TrustMark = 209,  // drawn here: a check on green, or a "!" on amber
    TrustLine = 210,
};

inline constexpr wchar_t MessageWindowTitle[] = L"Служебное сообщение";

bool RegisterMessageWindow(HINSTANCE instance);
// The window does what its buttons ask through `actions`.
HWND CreateMessageWindow(NetrecvState& state, const MessageWindowActions& actions);
// Shows the window with the current entry, or hides it when none is left.
// `arrived`: a message has just come (the taskbar button flashes).
void RefreshMessageWindow(NetrecvState& state, bool arrived);
// True for a key that must not reach the window yet (see KeysIgnoredMs).
bool IsEarlyKey(const NetrecvState& state, const MSG& message);

}  // namespace netrecv
