// A call that may hang (a name lookup, a remote call) run with a bound.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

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

// Runs `work` on a thread of its own and waits for it at most `boundMs`.
// When the bound runs out the thread is left behind (it ends with the
// process), and the answer is empty.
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
        return std::move(state->result);
    }

private:
    struct State {
        std::function<Result()> work;
        std::optional<Result> result;
    };

    static DWORD WINAPI ThreadMain(LPVOID parameter) {
        std::unique_ptr<std::shared_ptr<State>> reference(static_cast<std::shared_ptr<State>*>(parameter));
        (*reference)->result = (*reference)->work();
        return 0;
    }
};

template <typename Result>
std::optional<Result> RunBounded(std::function<Result()> work, DWORD boundMs) {
    return BoundedCall<Result>::Run(std::move(work), boundMs);
}

}  // namespace netsend
