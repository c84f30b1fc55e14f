// How long the send to the group takes for a big List.txt, next to the
// plainest way to start the same tool as often and to the usual batch way.
// In one run, with one list and one tool that exits at once:
//   1. Tavrix: from the click on SendGroupButton until it has started the
//      tool for the last line (counted by a job object around Tavrix), and
//      until its window answers again;
//   2. the floor: a bare loop of CreateProcessW here, one per line, with the
//      same command lines and the same flags Tavrix uses;
//   3. the batch: cmd /c for /f %i in (List.txt) do @Netsend.exe /%i /text.
//
// Run: benchmarks/group-send-bench.sh [lines]   (builds, starts Xvfb and Wine)
//  or: group_send_bench.exe [lines]             (default 10000, under Wine)
// It works in a folder of its own under the temp directory, removed at the end.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
#include "win/owners_win.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD DefaultLines = 10000;
constexpr std::wstring_view Text = L"text";

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

using toolkit::Job;

// Polls every millisecond until the condition holds or the bound runs out.
template <typename Condition>
bool WaitUntil(Condition condition, Clock::duration bound) {
    return toolkit::WaitUntil(condition, std::chrono::duration_cast<std::chrono::milliseconds>(bound),
                              std::chrono::milliseconds(1));
}

HWND DialogOf(DWORD processId, const std::wstring& caption, HWND exclude = nullptr) {
    const auto found = toolkit::VisibleDialogs(processId, exclude, caption);
    return found.empty() ? nullptr : found.front();
}

std::wstring RecipientName(DWORD index, int width) {
    std::wstring digits = std::to_wstring(index);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), L'0');
    return L"PC" + digits;
}

struct Timing {
    bool complete = false;
    double lastLaunch = 0;  // seconds from the request to the last process started
    double answered = 0;    // seconds until the starter was done
    DWORD started = 0;
    bool peakKnown = false;
    DWORD peakActive = 0;   // most tools seen running at once
    std::wstring note;
};

// Waits until the job has counted `processes` (the starter included), noting
// how many tools ran at once; gives up early when `stopped` says so. Every
// look costs the platform's server a call that the starter may be waiting
// behind, so the job is asked once a millisecond and `stopped` more rarely.
template <typename Stopped>
bool WaitForStarts(const Job& job, DWORD processes, Clock::duration bound, Timing& timing, Stopped stopped) {
    timing.peakKnown = true;
    unsigned looks = 0;
    WaitUntil([&] {
        const auto info = job.Accounting();
        timing.peakActive = std::max(timing.peakActive, info.ActiveProcesses > 0 ? info.ActiveProcesses - 1 : 0);
        timing.started = info.TotalProcesses > 0 ? info.TotalProcesses - 1 : 0;
        return info.TotalProcesses >= processes || (++looks % 100 == 0 && stopped());
    }, bound);
    return job.Total() >= processes;
}

bool Ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

Timing TimeTavrix(const std::wstring& work, DWORD lines, Clock::duration bound) {
    Timing timing;
    Job job;
    const toolkit::StartedProcess tavrix = job.Start(L"\"" + work + L"\\Tavrix.exe\"", work);
    if (!tavrix.started) {
        timing.note = L"Tavrix.exe could not be started";
        return timing;
    }
    const DWORD processId = tavrix.processId;
    const std::wstring caption = toolkit::Wide(MainDialogCaption);
    HWND dialog = nullptr;
    WaitUntil([&] { return (dialog = DialogOf(processId, caption)) != nullptr; }, std::chrono::seconds(60));
    if (!dialog) {
        timing.note = L"MainDialog did not come up";
    } else {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(GetDlgItem(dialog, MessageFieldId), WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(std::wstring(Text).c_str()), SMTO_NORMAL, 10000, &result);
        const auto start = Clock::now();
        // Through the button, as a user clicks; the thread's send returns once the click is handled.
        const UniqueHandle click = toolkit::SendClickFromThread(GetDlgItem(dialog, SendGroupButtonId));
        // A box means the send has stopped short.
        timing.complete = WaitForStarts(job, lines + 1, bound, timing, [&] {
            return Ended(tavrix.process.get()) || DialogOf(processId, L"", dialog) != nullptr;
        });
        timing.lastLaunch = Seconds(Clock::now() - start);
        // Handled once the send is over (or inside a box it shows).
        SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
        timing.answered = Seconds(Clock::now() - start);
        if (HWND box = DialogOf(processId, L"", dialog)) {
            timing.note = L"Tavrix said: " + toolkit::ReadMessageBox(box).text;
            toolkit::CloseMessageBox(box);
        }
        if (click) WaitForSingleObject(click.get(), 10000);
    }
    WaitUntil([&] { return job.Active() <= 1; }, bound);
    if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
    WaitForSingleObject(tavrix.process.get(), 10000);
    return timing;
}

Timing TimeFloor(const std::vector<std::wstring>& commands) {
    Timing timing;
    std::vector<UniqueHandle> processes;
    processes.reserve(commands.size());
    // As Tavrix starts the tool: handles inherited, shown normally, nothing waited for
    // (only at the end, so that the next measurement starts on a quiet system).
    // These tools are in no job and nothing polls meanwhile.
    const auto start = Clock::now();
    for (const std::wstring& command : commands) {
        if (UniqueHandle process = toolkit::StartAsTavrixDoes(command)) processes.push_back(std::move(process));
    }
    timing.lastLaunch = timing.answered = Seconds(Clock::now() - start);
    timing.started = static_cast<DWORD>(processes.size());
    timing.complete = processes.size() == commands.size();
    for (const UniqueHandle& process : processes) WaitForSingleObject(process.get(), 60000);
    return timing;
}

Timing TimeBatch(const std::wstring& work, DWORD lines, Clock::duration bound) {
    Timing timing;
    Job job;
    const auto start = Clock::now();
    const toolkit::StartedProcess shell =
        job.Start(std::wstring(L"cmd /c for /f %i in (List.txt) do @Netsend.exe /%i /") + std::wstring(Text), work);
    if (!shell.started) {
        timing.note = L"cmd could not be started";
        return timing;
    }
    timing.complete =
        WaitForStarts(job, lines + 1, bound, timing, [&] { return Ended(shell.process.get()) && job.Active() == 0; });
    timing.lastLaunch = Seconds(Clock::now() - start);
    WaitForSingleObject(shell.process.get(),
                        static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()));
    timing.answered = Seconds(Clock::now() - start);
    WaitUntil([&] { return job.Active() == 0; }, bound);
    return timing;
}

void Print(const char* what, const Timing& timing, const char* answeredWhat, DWORD lines) {
    std::printf("  %-34s %9.3f s  %7.3f ms a launch", what, timing.lastLaunch, timing.lastLaunch * 1000 / lines);
    if (answeredWhat) std::printf("  (%s after %.3f s)", answeredWhat, timing.answered);
    if (timing.peakKnown) std::printf("  %lu tools at most at once", static_cast<unsigned long>(timing.peakActive));
    std::printf("\n");
    if (!timing.complete) {
        std::printf("    INCOMPLETE: %lu of %lu started\n", static_cast<unsigned long>(timing.started),
                    static_cast<unsigned long>(lines));
    }
    if (!timing.note.empty()) std::printf("    %ls\n", timing.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const DWORD lines = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : DefaultLines;
    if (lines == 0) {
        std::fprintf(stderr, "usage: group_send_bench [lines]   (default %lu)\n",
                     static_cast<unsigned long>(DefaultLines));
        return 2;
    }
    // Generous: a start under Wine takes milliseconds, not a tenth of a second.
    const Clock::duration bound = std::chrono::seconds(120) + std::chrono::milliseconds(100) * lines;

    const toolkit::TempFolder folder(L"tavrix-bench");
    const std::wstring& work = folder.Path();
    const std::wstring here = toolkit::ProgramFolder();
    if (!CopyFileW((here + L"\\Tavrix.exe").c_str(), folder.In(L"Tavrix.exe").c_str(), FALSE) ||
        !CopyFileW((here + L"\\ExitAtOnceTool.exe").c_str(), folder.In(L"Netsend.exe").c_str(), FALSE)) {
        std::fprintf(stderr, "Tavrix.exe and ExitAtOnceTool.exe must lie beside the benchmark\n");
        return 1;
    }

    const int width = std::max(5, static_cast<int>(std::to_string(lines).size()));
    std::string list;
    std::vector<std::wstring> commands;
    for (DWORD i = 1; i <= lines; ++i) {
        const std::wstring name = RecipientName(i, width);
        list.append(name.begin(), name.end());
        list += "\r\n";
        // The tool by its whole path: a bare name would be looked for in the
        // benchmark's own folder first, where the real Netsend.exe lies.
        // Tavrix, copied into the work folder, finds it there at the first try.
        commands.push_back(L"\"" + work + L"\\Netsend.exe\" /" + name + L" /" + std::wstring(Text));
    }
    toolkit::WriteFileBytes(folder.In(L"List.txt"), list);

    // The batch loop looks for the tool from the current folder.
    SetCurrentDirectoryW(work.c_str());
    // A few starts first, so that no measurement pays for the first loading.
    TimeFloor(std::vector<std::wstring>(commands.begin(), commands.begin() + std::min<DWORD>(lines, 20)));

    const Timing floor = TimeFloor(commands);
    const Timing tavrix = TimeTavrix(work, lines, bound);
    const Timing batch = TimeBatch(work, lines, bound);

    // Out of the folder, so that it can be removed.
    SetCurrentDirectoryW(here.c_str());

    std::printf("Starting a tool that exits at once for each of %lu lines of List.txt,\n"
                "from the request to the last process started:\n",
                static_cast<unsigned long>(lines));
    Print("Tavrix, SendGroupButton clicked", tavrix, "window answered", lines);
    Print("bare CreateProcessW loop (floor)", floor, nullptr, lines);
    Print("cmd /c for /f (batch)", batch, "cmd ended", lines);
    if (floor.lastLaunch > 0) std::printf("  Tavrix / floor: %.2f\n", tavrix.lastLaunch / floor.lastLaunch);
    if (batch.lastLaunch > 0) std::printf("  Tavrix / batch: %.2f\n", tavrix.lastLaunch / batch.lastLaunch);
    return tavrix.complete && floor.complete && batch.complete ? 0 : 1;
}
