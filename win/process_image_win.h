// Which program a process runs.
#pragma once

#include <windows.h>

#include <string>

// The full path of a process's program, or empty.
std::wstring ProcessImagePath(DWORD processId);
// The program's file name ("Netrecv.exe"): from its path when this user may
// open the process, else from the process list, which names every
// session's programs; empty if neither tells.
std::wstring ProcessProgramName(DWORD processId);
