// The tray icon: its tooltip counts the unread messages (or says why
// nothing is received), and its menu shows them, opens the journal, turns
// the start at logon on and off, and ends the receiver.
#pragma once

#include <windows.h>

#include "netrecv/netrecv_state_win.h"

namespace netrecv {

enum TrayCommand : UINT {
    ShowMessagesCommand = 101,
    OpenJournalCommand = 102,
    AutostartCommand = 103,
    ExitCommand = 104,
};

bool AddTrayIcon(const NetrecvState& state);
void UpdateTrayIcon(const NetrecvState& state);
void RemoveTrayIcon(const NetrecvState& state);
// The menu at the pointer; its choice, or 0.
UINT ShowTrayMenu(const NetrecvState& state);
// What the tooltip says.
std::u16string TrayText(const NetrecvState& state);

}  // namespace netrecv
