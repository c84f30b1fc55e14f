// The start at every user's logon on this PC: the value Netrecv under
// HKLM\Software\Microsoft\Windows\CurrentVersion\Run, which Explorer runs at
// each logon. Written in the 64-bit view (the key regedit shows; on 32-bit
// Windows there is only one), because a 32-bit program's plain write lands
// in Wow6432Node, which Explorer runs too but an administrator does not
// look in. Removed from both views, whichever a copy wrote.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace netrecv {

enum class RegistryView { Native, Wow32 };

// The command of the value in that view, if there is one.
std::optional<std::wstring> MachineAutostartCommand(RegistryView view);
// 0 or the error.
DWORD SetMachineAutostart(const std::wstring& command);
DWORD RemoveMachineAutostart();

}  // namespace netrecv
