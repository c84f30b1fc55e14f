// Starts Netsend.exe with an exact command line, the way Tavrix does, and
// watches it from outside: every message box it shows is read (title and
// text) and answered with OK, and its exit code and run time are taken.
#pragma once

#include <windows.h>

#include <functional>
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

// Several copies started back to back, as a group send starts them, watched
// together; `whileRunning` sees their process handles on every round of the
// watch (a test may end one of them there).
// `firstIsReady`, if given, holds back the rest until it is true (or the
// bound is over): a test that needs the first copy at work before the
// others come says so there.
std::vector<ToolRun> RunTools(const std::vector<std::wstring>& commandLines, const std::wstring& folder,
                              DWORD boundMs, const std::function<void(const std::vector<HANDLE>&)>& whileRunning = {},
                              const std::function<bool()>& firstIsReady = {});

std::wstring WideFromUtf8(const std::string& bytes);
std::string Utf8FromWide(const std::wstring& text);
// UTF-8 of the text, one line (see tests/support/escaped_line.h).
std::string EscapedUtf8(const std::wstring& text);

std::string ReadFileBytes(const std::wstring& path);  // empty if it cannot be read
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::wstring WindowText(HWND window);
// The program's arguments, its own name first.
std::vector<std::wstring> CommandLineArguments();

}  // namespace netsend_test
