// Which program a process runs.
#pragma once

#include <windows.h>

#include <string>

// The full path of a process's program, or empty.
std::wstring ProcessImagePath(DWORD processId);
