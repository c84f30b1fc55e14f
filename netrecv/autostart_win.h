// "Запускать при входе в Windows": the value Netrecv under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which Explorer runs at
// each logon of this user. Its command is at most 260 characters, which is
// as long as Explorer is known to run.
#pragma once

#include <windows.h>

#include <cstddef>

namespace netrecv {

inline constexpr std::size_t MaxAutostartCommand = 260;

bool AutostartIsOn();
// 0 or the error (ERROR_FILENAME_EXCED_RANGE for a command too long).
DWORD SetAutostart(bool on);

}  // namespace netrecv
