// The Windows side of group-scale-bench.sh: one burst of delivery tools,
// started the way a group send starts them, watched until the last one ends.
//   group_scale_bench tavrix <folder> <text file> <copies> <bound ms> <result file>
//       starts <folder>\Tavrix.exe there (its List.txt beside it), puts the
//       text (UTF-8 file) into MessageField and clicks SendGroupButton
//   group_scale_bench tavrix ... <result file> <keep ms>
//       the same, but a group's window that counts who has read it
//       ("Прочитали: N из M") is left open that long after its count first
//       showed, every change of the count written as
//       count=<GetTickCount64>\t<the count's line>
//   group_scale_bench loop <folder> <commands file> <copies> <bound ms> <result file>
//       starts "group_scale_bench launch <commands file>" in <folder>, which
//       calls CreateProcessW for each line (UTF-8, one command line a line)
//       back to back, with the flags Tavrix uses, and waits for none
// The starter runs in a job, so every tool it starts is in the job too; the
// job's completion port says when each one starts and ends; the run is over
// once <copies> tools have started and every one has ended. Every message
// box that shows up meanwhile, of any process, is read (title, and the text
// of its static control 0xFFFF, read again while it stays: a group's window
// becomes its outcome) and closed with OK, so a copy waiting in its box goes
// on and ends. At the bound whatever is left is ended and the run
// is marked as overrun. The result file, one value a line:
//   started, ended, alive_at_end, overrun, span_ms (first start to last end),
//   launch_span_ms (first start to last start), first_start_tick
//   (GetTickCount64 then, the clock other Wine programs log by), peak_alive, exit=<code> <n>,
//   box=<pid>\t<ms after the first start>\t<title>\t<text> (escaped \t \r \n \\),
//   copy=<n>\t<pid>\t<exit code>\t<start ms>\t<end ms> for each tool in the
//   order started (from 1; the times after the first start, -1 if it did not
//   end), which for a starter that starts one line at a time is the order of
//   its list
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
#include "win/owners_win.h"

using namespace toolkit;

namespace {

std::vector<std::wstring> Lines(const std::string& utf8) {
    std::vector<std::wstring> lines;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t end = utf8.find('\n', at);
        if (end == std::string::npos) end = utf8.size();
        std::string line = utf8.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(WideFromUtf8(line));
        at = end + 1;
    }
    return lines;
}

// The loop's starter: as Tavrix's launch, one CreateProcessW per line.
int Launch(const std::wstring& commandsFile) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    int failed = 0;
    for (const std::wstring& command : Lines(ReadFileBytes(commandsFile))) {
        if (!StartAsTavrixDoes(command)) ++failed;
    }
    return failed;
}

struct Box {
    DWORD processId;
    double atMs;
    std::wstring title, text;
};

// What the job's completion port has told so far.
struct Tally {
    std::mutex lock;
    DWORD starterId = 0;  // the job's first process
    double firstStart = -1, lastStart = -1, lastEnd = -1;
    ULONGLONG firstStartTick = 0;
    DWORD started = 0, ended = 0, alive = 0, peakAlive = 0;
    std::map<DWORD, UniqueHandle> running;  // opened at the start, for the exit code
    std::map<long, DWORD> exitCodes;
    struct Copy {
        DWORD processId;
        double startMs, endMs = -1;
        long exitCode = -1;
    };
    std::vector<Copy> copies;  // in the order started
};

void Listen(HANDLE port, Tally& tally, const std::atomic<bool>& stop) {
    while (!stop) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED data = nullptr;
        if (!GetQueuedCompletionStatus(port, &message, &key, &data, 50)) continue;
        const double now = NowMs();
        const auto processId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
        if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
            UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
            std::lock_guard<std::mutex> guard(tally.lock);
            if (tally.starterId == 0) tally.starterId = processId;
            if (processId == tally.starterId) continue;
            if (tally.firstStart < 0) {
                tally.firstStart = now;
                tally.firstStartTick = GetTickCount64();
            }
            tally.lastStart = now;
            ++tally.started;
            tally.peakAlive = std::max(tally.peakAlive, ++tally.alive);
            tally.running[processId] = std::move(process);
            tally.copies.push_back({processId, now - tally.firstStart});
        } else if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
            UniqueHandle process;
            {
                std::lock_guard<std::mutex> guard(tally.lock);
                const auto found = tally.running.find(processId);
                if (found == tally.running.end()) continue;
                process = std::move(found->second);
                tally.running.erase(found);
            }
            long code = -1;
            DWORD exitCode = 0;
            if (process) {
                WaitForSingleObject(process.get(), 1000);
                if (GetExitCodeProcess(process.get(), &exitCode)) code = static_cast<long>(exitCode);
                process.reset();
            }
            std::lock_guard<std::mutex> guard(tally.lock);
            ++tally.exitCodes[code];
            // A process id may be used again once its process has ended.
            for (auto copy = tally.copies.rbegin(); copy != tally.copies.rend(); ++copy) {
                if (copy->processId == processId && copy->endMs < 0) {
                    copy->endMs = now - tally.firstStart;
                    copy->exitCode = code;
                    break;
                }
            }
            ++tally.ended;
            --tally.alive;
            tally.lastEnd = now;
        }
    }
}

HWND FindMainDialog(DWORD processId) {
    for (HWND dialog : VisibleDialogs(processId)) {
        if (GetDlgItem(dialog, RecipientFieldId) != nullptr) return dialog;
    }
    return nullptr;
}

int Watch(const std::vector<std::wstring>& args) {
    const std::wstring mode = args[1], folder = args[2], input = args[3], resultPath = args[6];
    const DWORD expected = static_cast<DWORD>(std::stoul(args[4]));
    const double bound = std::stod(args[5]);
    const double keepMs = args.size() > 7 ? std::stod(args[7]) : 0;

    Job job;
    const UniqueHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    job.ReportTo(port.get());

    Tally tally;
    std::atomic<bool> stop{false};
    std::thread listener(Listen, port.get(), std::ref(tally), std::cref(stop));

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = mode == L"tavrix" ? L"\"" + folder + L"\\Tavrix.exe\""
                                             : L"\"" + std::wstring(self) + L"\" launch \"" + input + L"\"";
    std::string result;
    StartedProcess launched = job.Start(command, folder);
    const HANDLE starter = launched.process.get();
    if (starter == nullptr) {
        result += "error=the starter could not be started (" + std::to_string(launched.startError) + ")\n";
    }

    const double began = NowMs();
    HWND dialog = nullptr;
    std::atomic<bool> starterDone{false};
    std::thread answered;
    if (starter != nullptr && mode == L"tavrix") {
        while (dialog == nullptr && NowMs() - began < 60000) {
            dialog = FindMainDialog(GetProcessId(starter));
            if (dialog == nullptr) Sleep(10);
        }
        if (dialog == nullptr) {
            result += "error=Tavrix showed no main window\n";
            starterDone = true;
        } else {
            const std::wstring text = WideFromUtf8(ReadFileBytes(input));
            DWORD_PTR unused = 0;
            SendMessageTimeoutW(GetDlgItem(dialog, MessageFieldId), WM_SETTEXT, 0,
                                reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 10000, &unused);
            SendClickFromThread(GetDlgItem(dialog, SendGroupButtonId));  // its thread let go at once
            // Tavrix starts the whole list inside the click's handler; its
            // answer alone does not prove the list is done (the count does).
            answered = std::thread([dialog, bound, &starterDone] {
                DWORD_PTR unused = 0;
                SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(bound), &unused);
                starterDone = true;
            });
        }
    } else if (starter == nullptr) {
        starterDone = true;
    }

    std::vector<Box> boxes;
    struct Seen {
        std::size_t box;  // in `boxes`
        double answeredMs;  // when OK was last pressed
        double countingSince = -1;  // when it first counted who has read it
        std::wstring count;
    };
    std::map<HWND, Seen> closing;
    bool overrun = false;
    DWORD peakActive = 0, activeAtEnd = 0;  // as the job counts them, every look
    while (true) {
        const double now = NowMs();
        if (mode != L"tavrix" && starter != nullptr && WaitForSingleObject(starter, 0) == WAIT_OBJECT_0) {
            starterDone = true;
        }
        for (HWND box : VisibleDialogs([](DWORD owner) { return owner != GetCurrentProcessId(); }, dialog)) {
            auto seen = closing.find(box);
            if (seen == closing.end()) {
                DWORD owner = 0;
                GetWindowThreadProcessId(box, &owner);
                double since = 0;
                {
                    std::lock_guard<std::mutex> guard(tally.lock);
                    since = tally.firstStart < 0 ? 0 : now - tally.firstStart;
                }
                const MessageBoxContent content = ReadMessageBox(box);
                boxes.push_back({owner, since, content.title, content.text});
                seen = closing.emplace(box, Seen{boxes.size() - 1, 0, -1, {}}).first;
            }
            // A group's window counts while the burst runs and takes the
            // outcome's title and text at its end, in the same window: what
            // it says last, and since when, is what the person reads (a window
            // gone meanwhile reads empty).
            const MessageBoxContent content = ReadMessageBox(box);
            Box& shown = boxes[seen->second.box];
            // The count of who has read it changes under the outcome: the
            // outcome's time is when the rest of it came.
            const std::size_t outcomeEnds = std::min(content.text.find(L"Прочитали: "), content.text.size());
            const bool sameOutcome = shown.text.size() >= outcomeEnds &&
                                     shown.text.compare(0, outcomeEnds, content.text, 0, outcomeEnds) == 0 &&
                                     std::min(shown.text.find(L"Прочитали: "), shown.text.size()) == outcomeEnds;
            if (!content.title.empty() && (content.title != shown.title || !sameOutcome)) {
                std::lock_guard<std::mutex> guard(tally.lock);
                shown = {shown.processId, tally.firstStart < 0 ? 0 : now - tally.firstStart, content.title,
                         content.text};
            }
            const std::size_t read = content.text.find(L"Прочитали: ");
            if (keepMs > 0 && read != std::wstring::npos) {
                const std::wstring count = content.text.substr(read, content.text.find(L'\r', read) - read);
                if (seen->second.countingSince < 0) seen->second.countingSince = now;
                if (count != seen->second.count) {
                    seen->second.count = count;
                    result += "count=" + std::to_string(GetTickCount64()) + "\t" + EscapedUtf8(count) + "\n";
                }
            }
            const bool kept = seen->second.countingSince >= 0 && now - seen->second.countingSince < keepMs;
            if (!kept && now - seen->second.answeredMs > 1000) {
                AnswerMessageBox(box);
                seen->second.answeredMs = now;
            }
        }
        // Done once the starter has started all it will and every one of
        // them has ended (the job's own count guards against a start the
        // port has not told yet).
        const JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = job.Accounting();
        const bool starterRunning = starter != nullptr && WaitForSingleObject(starter, 0) != WAIT_OBJECT_0;
        const DWORD toolsActive = info.ActiveProcesses - (starterRunning && info.ActiveProcesses > 0 ? 1 : 0);
        peakActive = std::max(peakActive, toolsActive);
        bool done = false;
        {
            std::lock_guard<std::mutex> guard(tally.lock);
            done = starterDone && tally.started >= expected && tally.alive == 0 && toolsActive == 0 &&
                   info.TotalProcesses == tally.started + 1;
            if (done || now - began > bound) activeAtEnd = toolsActive;
        }
        if (done) break;
        if (now - began > bound) {
            overrun = true;
            break;
        }
        Sleep(20);
    }

    DWORD aliveAtEnd = 0;
    {
        std::lock_guard<std::mutex> guard(tally.lock);
        aliveAtEnd = tally.alive;
    }
    if (dialog != nullptr) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ExitButtonId, BN_CLICKED), 0);
    if (starter != nullptr) {
        if (!overrun) WaitForSingleObject(starter, 10000);
        launched.process.reset();
    }
    TerminateJobObject(job.Handle(), 255);
    if (answered.joinable()) answered.join();
    for (const double ending = NowMs(); NowMs() - ending < 5000; Sleep(10)) {
        std::lock_guard<std::mutex> guard(tally.lock);
        if (tally.alive == 0) break;
    }
    stop = true;
    listener.join();

    std::lock_guard<std::mutex> guard(tally.lock);
    result += "starter_pid=" + std::to_string(tally.starterId) + "\n";
    result += "started=" + std::to_string(tally.started) + "\n";
    result += "ended=" + std::to_string(tally.ended) + "\n";
    result += "alive_at_end=" + std::to_string(std::max(aliveAtEnd, activeAtEnd)) + "\n";
    result += "overrun=" + std::to_string(overrun ? 1 : 0) + "\n";
    const double first = tally.firstStart;
    result += "span_ms=" + std::to_string(first < 0 ? 0 : static_cast<long>((overrun ? NowMs() : tally.lastEnd) - first)) + "\n";
    result += "launch_span_ms=" + std::to_string(first < 0 ? 0 : static_cast<long>(tally.lastStart - first)) + "\n";
    result += "first_start_tick=" + std::to_string(tally.firstStartTick) + "\n";
    result += "peak_alive=" + std::to_string(tally.peakAlive) + "\n";
    result += "peak_active_sampled=" + std::to_string(peakActive) + "\n";
    for (const auto& [code, count] : tally.exitCodes) {
        result += "exit=" + std::to_string(code) + " " + std::to_string(count) + "\n";
    }
    for (std::size_t n = 0; n < tally.copies.size(); ++n) {
        const Tally::Copy& copy = tally.copies[n];
        result += "copy=" + std::to_string(n + 1) + "\t" + std::to_string(copy.processId) + "\t" +
                  std::to_string(copy.exitCode) + "\t" + std::to_string(static_cast<long>(copy.startMs)) + "\t" +
                  std::to_string(static_cast<long>(copy.endMs)) + "\n";
    }
    for (const Box& box : boxes) {
        result += "box=" + std::to_string(box.processId) + "\t" + std::to_string(static_cast<long>(box.atMs)) +
                  "\t" + EscapedUtf8(box.title) + "\t" + EscapedUtf8(box.text) + "\n";
    }
    return WriteFileBytes(resultPath, result) ? 0 : 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::vector<std::wstring> args = CommandLineArguments();
    if (args.size() == 3 && args[1] == L"launch") return Launch(args[2]);
    if (args.size() == 7 && (args[1] == L"tavrix" || args[1] == L"loop")) return Watch(args);
    if (args.size() == 8 && args[1] == L"tavrix") return Watch(args);
    return 3;
}
