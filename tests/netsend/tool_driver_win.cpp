#include "tests/netsend/tool_driver_win.h"

#include <shellapi.h>

#include <algorithm>

#include "tests/support/escaped_line.h"

namespace netsend_test {

namespace {

struct Search {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770") search->boxes.push_back(window);
    return TRUE;
}

}  // namespace

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::string EscapedUtf8(const std::wstring& text) { return EscapedLine(Utf8FromWide(text)); }

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::vector<std::wstring> CommandLineArguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return {};
    std::vector<std::wstring> arguments(argv, argv + count);
    LocalFree(argv);
    return arguments;
}

std::wstring WideFromUtf8(const std::string& bytes) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), units);
    return text;
}

std::string Utf8FromWide(const std::wstring& text) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::vector<ToolRun> RunTools(const std::vector<std::wstring>& commandLines, const std::wstring& folder,
                              DWORD boundMs, const std::function<void(const std::vector<HANDLE>&)>& whileRunning,
                              const std::function<bool()>& firstIsReady) {
    std::vector<ToolRun> runs(commandLines.size());
    std::vector<HANDLE> processes(commandLines.size(), nullptr);
    std::vector<DWORD> ids(commandLines.size(), 0);
    std::vector<ULONGLONG> starts(commandLines.size(), 0);
    for (std::size_t i = 0; i < commandLines.size(); ++i) {
        std::wstring command = commandLines[i];
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process{};
        starts[i] = GetTickCount64();
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            runs[i].startError = GetLastError();
            continue;
        }
        runs[i].started = true;
        CloseHandle(process.hThread);
        processes[i] = process.hProcess;
        ids[i] = process.dwProcessId;
        if (i == 0 && firstIsReady) {
            while (!firstIsReady() && GetTickCount64() - starts[0] < boundMs &&
                   WaitForSingleObject(processes[0], 10) == WAIT_TIMEOUT) {
            }
        }
    }
    std::vector<HWND> answered;
    std::vector<bool> ended(commandLines.size(), false);
    while (true) {
        bool running = false;
        const ULONGLONG now = GetTickCount64();
        for (std::size_t i = 0; i < processes.size(); ++i) {
            if (processes[i] == nullptr || ended[i]) continue;
            if (WaitForSingleObject(processes[i], 0) == WAIT_OBJECT_0) {
                ended[i] = true;
                runs[i].elapsedMs = static_cast<DWORD>(now - starts[i]);
                GetExitCodeProcess(processes[i], &runs[i].exitCode);
                continue;
            }
            if (now - starts[i] > boundMs) {
                runs[i].timedOut = true;
                TerminateProcess(processes[i], 255);
                WaitForSingleObject(processes[i], 5000);
                ended[i] = true;
                continue;
            }
            running = true;
            Search search{ids[i], {}};
            EnumWindows(&CollectBox, reinterpret_cast<LPARAM>(&search));
            for (HWND box : search.boxes) {
                if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
                answered.push_back(box);
                SeenBox seen;
                seen.title = WindowText(box);
                seen.text = WindowText(GetDlgItem(box, 0xFFFF));  // the box's text control
                seen.shownAfterMs = static_cast<DWORD>(now - starts[i]);
                runs[i].boxes.push_back(seen);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
        }
        if (!running) break;
        if (whileRunning) whileRunning(processes);
        Sleep(10);  // the pace of the watch, not a wait for anything
    }
    for (HANDLE process : processes) {
        if (process != nullptr) CloseHandle(process);
    }
    return runs;
}

ToolRun RunTool(const std::wstring& commandLine, const std::wstring& folder, DWORD boundMs) {
    return RunTools({commandLine}, folder, boundMs).front();
}

}  // namespace netsend_test
