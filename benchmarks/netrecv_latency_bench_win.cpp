// The time from a message's datagram to Netrecv's window on screen showing
// it, for netrecv-flood-bench.sh: with nothing unread, one message is sent
// over loopback and the window is watched until it is visible with that
// text; then "Прочитано" is clicked and the next one goes. At most ten a
// minute from one address are shown one by one, so each run comes from an
// address of its own: sent to an address of this PC, a datagram leaves from
// that same address (Wine binds a socket to every address at once, so the
// source cannot be chosen by bind).
//   netrecv_latency_bench <port> <samples, 1-10> <address of this PC> <result file>
// writes min_ms, median_ms, max_ms and mean_ms, or fails when a message
// never shows within 10 s.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int TextField = 203;
constexpr int ReadButton = 207;

double NowMs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HWND Window() { return FindWindowW(L"Netrecv.Message", nullptr); }

std::wstring Text(HWND window) {
    wchar_t text[512] = {};
    GetDlgItemTextW(window, TextField, text, 512);
    return text;
}

// Clicks "Прочитано" until the window is gone, within a bound.
bool ReadEverything() {
    const double until = NowMs() + 60000;
    while (NowMs() < until) {
        HWND window = Window();
        if (!window || !IsWindowVisible(window)) return true;
        SendMessageW(GetDlgItem(window, ReadButton), BM_CLICK, 0, 0);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <port> <samples> <address> <result>\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int samples = std::atoi(argv[2]);
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = inet_addr(argv[3]);
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        if (!ReadEverything()) {
            std::fprintf(stderr, "the window did not go\n");
            return 1;
        }
        const std::string number = std::to_string(GetTickCount() % 1000000 * 100 + static_cast<DWORD>(i));
        const std::string text = "latency " + number;
        const std::string datagram = "1:" + number + ":bench:BENCH-PC:8388896:" + text + std::string(1, '\0');
        const std::wstring wide(text.begin(), text.end());
        const double sent = NowMs();
        sendto(socket, datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
        bool shown = false;
        while (NowMs() - sent < 10000) {
            HWND window = Window();
            if (window && IsWindowVisible(window) && Text(window) == wide) {
                shown = true;
                break;
            }
            Sleep(0);
        }
        if (!shown) {
            std::fprintf(stderr, "message %d never showed\n", i);
            return 1;
        }
        times.push_back(NowMs() - sent);
    }
    ReadEverything();
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    FILE* result = std::fopen(argv[4], "w");
    if (!result) return 1;
    std::fprintf(result, "samples=%zu\nmin_ms=%.2f\nmedian_ms=%.2f\nmax_ms=%.2f\nmean_ms=%.2f\n", times.size(),
                 times.front(), times[times.size() / 2], times.back(), sum / static_cast<double>(times.size()));
    std::fclose(result);
    return 0;
}
