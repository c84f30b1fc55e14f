// The error mode under which a file or process call is made.
#pragma once

#include <windows.h>

// A file or process call runs with the platform's critical-error and
// open-file boxes suppressed and with the last-error code cleared before it,
// so that a missing disk never brings up a box of the platform's own.
template <typename Call>
auto CallWithoutErrorBoxes(Call&& call) {
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetLastError(0);
    auto result = call();
    const DWORD error = GetLastError();
    SetErrorMode(previousMode);
    SetLastError(error);
    return result;
}
