// Start-up benchmark: the time from starting Tavrix.exe to its visible
// window, against the empty dialog program built the same way, measured in
// turns in the same run; and the sizes of the programs.
//
//   startup_bench_win.exe [repetitions]
//
// Run it from the folder that holds Tavrix.exe, Netsend.exe and
// empty_dialog_win.exe (the build's bin folder); benchmarks/startup-bench.sh
// does that under Wine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"

namespace {

// Seconds from CreateProcess to a visible dialog of the new process.
double TimeToWindow(const std::wstring& program, const std::wstring& folder) {
    std::wstring commandLine = L"\"" + program + L"\"";
    const toolkit::StartOptions options{.program = program, .folder = folder};
    const auto start = std::chrono::steady_clock::now();
    const toolkit::StartedProcess process = toolkit::StartProcess(std::move(commandLine), options);
    if (!process.started) return -1;
    using namespace std::chrono_literals;
    const bool found = toolkit::WaitUntil(
        [&] { return !toolkit::VisibleDialogs(process.processId).empty(); }, 30s, 1ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TerminateProcess(process.process.get(), 0);
    WaitForSingleObject(process.process.get(), 10000);
    return found ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::wstring folder = toolkit::ProgramFolder();
    const std::wstring tavrix = folder + L"\\Tavrix.exe";
    const std::wstring empty = folder + L"\\empty_dialog_win.exe";
    std::vector<double> tavrixTimes, emptyTimes;
    // In turns, so that a busy moment of the machine weighs on both alike.
    for (int i = 0; i < repetitions; ++i) {
        const double t = TimeToWindow(tavrix, folder);
        const double e = TimeToWindow(empty, folder);
        if (t < 0 || e < 0) {
            std::fprintf(stderr, "a window did not appear (Tavrix %.3f, empty %.3f)\n", t, e);
            return 1;
        }
        tavrixTimes.push_back(t);
        emptyTimes.push_back(e);
    }
    const double tavrixMedian = Median(tavrixTimes), emptyMedian = Median(emptyTimes);
    std::printf("start to visible window, median of %d: Tavrix %.1f ms, empty dialog %.1f ms, ratio %.2f\n",
                repetitions, tavrixMedian * 1000, emptyMedian * 1000, tavrixMedian / emptyMedian);
    const long long tavrixSize = FileSize(tavrix), netsendSize = FileSize(folder + L"\\Netsend.exe"),
                    emptySize = FileSize(empty);
    std::printf("sizes: Tavrix.exe %lld bytes, Netsend.exe %lld bytes, empty dialog %lld bytes\n", tavrixSize,
                netsendSize, emptySize);
    std::printf("size ratios to the empty dialog: Tavrix %.2f, Netsend %.2f\n",
                static_cast<double>(tavrixSize) / static_cast<double>(emptySize),
                static_cast<double>(netsendSize) / static_cast<double>(emptySize));
    return 0;
}
