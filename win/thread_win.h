// How a thread of either program starts: its routine sits behind the
// barrier (win/callback_barrier_win.h), so whatever the work throws ends the
// thread with exit code 1, not the process. Work that owes someone an
// answer catches its own failure (RunBehindBarrier) and says what it becomes.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "win/callback_barrier_win.h"
#include "win/owners_win.h"

namespace thread_detail {

inline DWORD WINAPI RunWork(LPVOID parameter) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    return RunBehindBarrier(
        [&] {
            (*work)();
            return DWORD{0};
        },
        [](CaughtFailure) noexcept { return DWORD{1}; });
}

}  // namespace thread_detail

// Runs `work` on a thread of its own that reserves `stackBytes` of address
// space (0: the program's default). Null when no thread could be made: then
// `work` has not run. Dropping the handle leaves the thread running.
inline UniqueHandle StartThread(SIZE_T stackBytes, std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    UniqueHandle thread(CreateThread(nullptr, stackBytes, &thread_detail::RunWork, owned.get(),
                                     stackBytes == 0 ? 0 : STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (thread) owned.release();
    return thread;
}
