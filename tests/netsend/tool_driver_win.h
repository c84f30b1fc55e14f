// Starts Netsend.exe with an exact command line, the way Tavrix does, and
// watches it from outside: every message box it shows is read (title and
// text) and answered with OK, and its exit code and run time are taken.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace netsend_test {

struct SeenBox {
    std::wstring title;
    std::wstring text;
    DWORD shownAfterMs = 0;
};

struct ToolRun {
    bool started = false;
    DWORD startError = 0;
    bool timedOut = false;  // killed at the bound
    DWORD exitCode = 0;
    DWORD elapsedMs = 0;
    std::vector<SeenBox> boxes;
};

// `commandLine` goes to CreateProcessW as it is; `folder` is the current
// folder of the tool (empty: this process's). Boxes are closed once read.
ToolRun RunTool(const std::wstring& commandLine, const std::wstring& folder, DWORD boundMs);

std::wstring WideFromUtf8(const std::string& bytes);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace netsend_test
