// Threads of the tool: where a platform call blocks (a name lookup, a
// Terminal Services call), and the few long-lived ones of a courier. None
// runs a call without its bound: whoever waits for one keeps the bound on
// its own clock, and a call that gets no thread fails at once.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "win/callback_barrier_win.h"
#include "win/owners_win.h"

namespace netsend {

// A courier may have a thousand calls in flight, each on a thread of its
// own; the default reservation of a megabyte or two each would fill a
// 32-bit address space. The calls need a few pages of stack.
inline constexpr SIZE_T WorkerStackBytes = 64 * 1024;

// A thread with that reservation; null if none could be made.
inline UniqueHandle StartWorkerThread(LPTHREAD_START_ROUTINE routine, void* parameter) {
    return UniqueHandle(
        CreateThread(nullptr, WorkerStackBytes, routine, parameter, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

// A thread routine's body behind the barrier: whatever it throws ends the
// thread (exit code 1), not the process. A routine that owes someone an
// answer says in `onCaught` what a failure becomes.
template <typename Body, typename OnCaught>
DWORD ThreadBehindBarrier(Body&& body, OnCaught&& onCaught) noexcept {
    return RunBehindBarrier(
        [&] {
            std::forward<Body>(body)();
            return DWORD{0};
        },
        [&](CaughtFailure failure) noexcept {
            std::forward<OnCaught>(onCaught)(failure);
            return DWORD{1};
        });
}

template <typename Body>
DWORD ThreadBehindBarrier(Body&& body) noexcept {
    return ThreadBehindBarrier(std::forward<Body>(body), [](CaughtFailure) noexcept {});
}

// Runs `work` on a thread of its own that nobody waits for (it ends with
// the process if its call never comes back). False when no thread could be
// made: then `work` has not run, and the caller says what that means.
// `work` sits behind the thread's barrier and must say itself what its
// failure becomes.
inline DWORD WINAPI DetachedThread(LPVOID parameter) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    return ThreadBehindBarrier([&] { (*work)(); });
}

inline bool StartDetached(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const UniqueHandle thread = StartWorkerThread(&DetachedThread, owned.get());
    if (!thread) return false;
    owned.release();
    return true;
}

}  // namespace netsend
