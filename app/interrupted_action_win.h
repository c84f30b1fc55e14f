// Tavrix's answer to a failure caught at a barrier (win/callback_barrier_win.h):
// a box tells the user that the action was interrupted, and the platform
// gets the answer meant for a failure.
#pragma once

#include <utility>

#include "win/callback_barrier_win.h"

// A box with no owner and the stop icon: the action was interrupted, and
// whether it ran out of memory. Shown once at a time: a failure inside that
// box's own message loop is not told in a box of its own.
void ReportInterruptedAction(bool outOfMemory) noexcept;

template <typename Result, typename Body>
Result CatchAtBarrier(Result answerOnFailure, Body&& body) noexcept {
    return RunBehindBarrier([&]() -> Result { return std::forward<Body>(body)(); },
                            [&](CaughtFailure failure) noexcept -> Result {
                                ReportInterruptedAction(failure == CaughtFailure::OutOfMemory);
                                return answerOnFailure;
                            });
}
