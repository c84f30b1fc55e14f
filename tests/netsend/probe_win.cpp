// The benchmark's hands under Wine, where a shell cannot pass a command line
// through unchanged (a command file holds its UTF-8 bytes, verbatim):
//   netsend_probe bench <command file> <count> <result file>
//       starts it <count> times, one after another, and writes the times
//   netsend_probe burst <command file> <count> <result file>
//       starts it <count> times at once (at most 64), as a group send does,
//       and writes how long until the last one ended, the group's window
//       closed as soon as it showed its outcome
//   netsend_probe floor <IPv4> <port> <count> <result file>
//       the least any delivery costs: a bare start of a program that does
//       nothing, and one UDP round trip to the receiver
//   netsend_probe noop
//       that program
#include "win/winsock_owners_win.h"
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "win/owners_win.h"

using namespace toolkit;

namespace {

std::string Times(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double total = 0;
    for (double t : ms) total += t;
    char line[256];
    std::snprintf(line, sizeof line, "count=%zu\ntotal_ms=%.1f\nmean_ms=%.2f\nmin_ms=%.2f\nmedian_ms=%.2f\nmax_ms=%.2f\n",
                  ms.size(), total, total / static_cast<double>(ms.size()), ms.front(), ms[ms.size() / 2], ms.back());
    return line;
}


int Bench(const std::vector<std::wstring>& args) {
    const std::wstring command = WideFromUtf8(ReadFileBytes(args[2]));
    const unsigned long count = std::stoul(args[3]);
    std::vector<double> times;
    unsigned long failed = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const double start = NowMs();
        const ToolRun run = RunTool(command, L"", 60000);
        times.push_back(NowMs() - start);
        if (!run.started || run.exitCode != 0 || !run.boxes.empty()) ++failed;
    }
    return WriteFileBytes(args[4], Times(times) + "failed=" + std::to_string(failed) + "\n") && failed == 0 ? 0 : 2;
}

// The group's one window comes at the end, its outcome on it, and stays
// until a person closes it: the watch closes it as soon as it shows, so the
// time is the burst's to the outcome. Only "delivered to all" counts.
int Burst(const std::vector<std::wstring>& args) {
    const std::wstring command = WideFromUtf8(ReadFileBytes(args[2]));
    const unsigned long count = std::min<unsigned long>(std::stoul(args[3]), MAXIMUM_WAIT_OBJECTS);
    const double start = NowMs();
    const std::vector<ToolRun> runs = RunTools(std::vector<std::wstring>(count, command), L"", 120000);
    const double total = NowMs() - start;
    unsigned long failed = 0, outcomes = 0;
    for (const ToolRun& run : runs) {
        if (!run.started || run.timedOut || run.exitCode != 0) ++failed;
        for (const SeenBox& box : run.boxes) {
            if (box.title == L"Сообщение доставлено всем") {
                ++outcomes;
            } else {
                ++failed;
            }
        }
    }
    if (outcomes != 1) ++failed;
    char line[160];
    std::snprintf(line, sizeof line, "count=%lu\ntotal_ms=%.1f\nper_second=%.1f\nfailed=%lu\n", count, total,
                  count * 1000.0 / total, failed);
    return WriteFileBytes(args[4], line) && failed == 0 ? 0 : 2;
}

int Floor(const std::vector<std::wstring>& args) {
    const unsigned long count = std::stoul(args[4]);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring noop = L"\"" + std::wstring(self) + L"\" noop";
    std::vector<double> starts;
    for (unsigned long i = 0; i < count; ++i) {
        const double start = NowMs();
        RunTool(noop, L"", 60000);
        starts.push_back(NowMs() - start);
    }

    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const UniqueSocket owned(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    const SOCKET sock = owned.get();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    InetPtonW(AF_INET, args[2].c_str(), &peer.sin_addr);
    peer.sin_port = htons(static_cast<u_short>(std::stoul(args[3])));
    std::vector<double> trips;
    unsigned long lost = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const std::string packet = "1:" + std::to_string(900000 + i) + ":bench:probe:288:x";
        const double start = NowMs();
        sendto(sock, packet.data(), static_cast<int>(packet.size()), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(sock, &readable);
        timeval wait{2, 0};
        char buffer[1024];
        if (select(0, &readable, nullptr, nullptr, &wait) == 1 && recv(sock, buffer, sizeof buffer, 0) > 0) {
            trips.push_back(NowMs() - start);
        } else {
            ++lost;
        }
    }
    std::string result = "[start]\n" + Times(starts);
    if (!trips.empty()) result += "[udp]\n" + Times(trips);
    result += "lost=" + std::to_string(lost) + "\n";
    return WriteFileBytes(args[5], result) && lost == 0 ? 0 : 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::vector<std::wstring> args = CommandLineArguments();
    if (args.size() >= 2 && args[1] == L"noop") return 0;
    if (args.size() >= 5 && args[1] == L"bench") return Bench(args);
    if (args.size() >= 5 && args[1] == L"burst") return Burst(args);
    if (args.size() >= 6 && args[1] == L"floor") return Floor(args);
    return 3;
}
