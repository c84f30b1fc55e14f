// Waiting for a condition, never for a fixed time, and the clock benchmarks measure with.
#pragma once

#include <windows.h>

#include <chrono>

namespace toolkit {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds DefaultBound = 30s;

// Polls until the condition holds or the bound runs out; returns the last
// answer. The loop ends as soon as the condition is met; `pace` is the time
// between looks (a benchmark that must see a change at once looks every 1 ms).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = DefaultBound,
               std::chrono::milliseconds pace = 5ms) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        Sleep(static_cast<DWORD>(pace.count()));
    }
    return condition();
}

// Milliseconds on the high-resolution counter, for measuring.
inline double NowMs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace toolkit
