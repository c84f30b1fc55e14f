// Owners of what Terminal Services hands out, in the form of owners_win.h.
#pragma once

#include <windows.h>
#include <wtsapi32.h>

#include "win/owners_win.h"

struct WtsCloseServerRelease {
    void operator()(HANDLE server) const { WTSCloseServer(server); }
};
struct WtsFreeMemoryRelease {
    void operator()(void* memory) const { WTSFreeMemory(memory); }
};

using UniqueWtsServer = UniqueOwner<HANDLE, WtsCloseServerRelease>;
using UniqueWtsMemory = UniqueOwner<void*, WtsFreeMemoryRelease>;
