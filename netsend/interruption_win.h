// What Netsend.exe shows for a failure caught at a barrier (see
// win/callback_barrier_win.h) where no recipient's outcome can carry it:
// around WinMain, and around the courier's report.
#pragma once

#include <windows.h>

#include "netsend/message_box_win.h"
#include "win/callback_barrier_win.h"

namespace netsend {

// The box may not come up at all when memory is short; the exit code is
// the "other" failure all the same.
inline void ShowInterruption(CaughtFailure failure) noexcept {
    try {
        ShowMessageBox(failure == CaughtFailure::OutOfMemory
                           ? u"Netsend прервал работу: программе не хватило памяти. Сообщения могли остаться "
                             u"неотправленными.\r\n\r\nдля сценариев: код завершения 7"
                           : u"Netsend прервал работу из-за внутренней ошибки программы. Сообщения могли остаться "
                             u"неотправленными.\r\n\r\nдля сценариев: код завершения 7",
                       u"Netsend", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    } catch (...) {
        // No room even for the box.
    }
}

}  // namespace netsend
