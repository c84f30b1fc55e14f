// A call that may hang (a name lookup, a remote call) run with a bound.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "win/callback_barrier_win.h"
#include "win/owners_win.h"

namespace netsend {

// A courier runs hundreds of deliveries at once, each on a thread of its
// own; the default reservation of a megabyte or two each would fill a 32-bit
// address space.
inline constexpr SIZE_T WorkerStackBytes = 256 * 1024;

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

// Runs `work` on a thread of its own and waits for it at most `boundMs`.
// When the bound runs out the thread is left behind (it ends with the
// process), and the answer is empty. What `work` throws is thrown again
// here, in the caller's thread, whose barrier decides what it becomes.
template <typename Result>
class BoundedCall {
public:
    static std::optional<Result> Run(std::function<Result()> work, DWORD boundMs) {
        auto state = std::make_shared<State>();
        state->work = std::move(work);
        // The thread owns one reference, so the state outlives an abandoned wait.
        auto* threadReference = new std::shared_ptr<State>(state);
        const UniqueHandle thread = StartWorkerThread(&ThreadMain, threadReference);
        if (!thread) {
            delete threadReference;
            return state->work();  // no thread to spare: run it here rather than not at all
        }
        const DWORD waited = WaitForSingleObject(thread.get(), boundMs);
        if (waited != WAIT_OBJECT_0) return std::nullopt;
        if (state->failure) std::rethrow_exception(state->failure);
        return std::move(state->result);
    }

private:
    struct State {
        std::function<Result()> work;
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    static DWORD WINAPI ThreadMain(LPVOID parameter) {
        std::unique_ptr<std::shared_ptr<State>> reference(static_cast<std::shared_ptr<State>*>(parameter));
        State& state = **reference;
        return ThreadBehindBarrier([&] { state.result = state.work(); },
                                   [&](CaughtFailure) noexcept { state.failure = std::current_exception(); });
    }
};

template <typename Result>
std::optional<Result> RunBounded(std::function<Result()> work, DWORD boundMs) {
    return BoundedCall<Result>::Run(std::move(work), boundMs);
}

}  // namespace netsend
