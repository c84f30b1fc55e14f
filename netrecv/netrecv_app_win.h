// The receiver at work: its start (settings, files, the socket, the
// announcement), the control window that takes the socket's datagrams, the
// timers and the tray's clicks, and the actions of the core carried out.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "netrecv/netrecv_state_win.h"
#include "win/callback_barrier_win.h"

namespace netrecv {

// Everything up to the first message of the loop; false (after its box) if
// the receiver cannot run at all.
bool StartReceiver(NetrecvState& state);
// "Прочитано" on the entry the window shows.
void ReadCurrentEntry(NetrecvState& state);
// The entry the window shows is journalled as shown (once).
void JournalCurrentShown(NetrecvState& state);
// Netrecv's answer to a failure caught at a barrier: a notice in the journal
// of where it was and what was caught, written as best it can be.
void JournalCaught(NetrecvState& state, CaughtFailure failure, const std::function<std::u16string()>& where) noexcept;

}  // namespace netrecv
