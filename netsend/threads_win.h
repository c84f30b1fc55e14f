// Threads of the tool: where a platform call blocks (a name lookup, a
// Terminal Services call), and the few long-lived ones of a courier. None
// runs a call without its bound: whoever waits for one keeps the bound on
// its own clock, and a call that gets no thread waits for one within that bound.
// Which threads a courier runs, and what each owns: burst_runner_win.h.
#pragma once

#include <windows.h>

#include "win/thread_win.h"

namespace netsend {

// A courier may have a thousand calls in flight, each on a thread of its
// own; the default reservation of a megabyte or two each would fill a
// 32-bit address space. The calls need a few pages of stack.
inline constexpr SIZE_T WorkerStackBytes = 64 * 1024;

}  // namespace netsend
