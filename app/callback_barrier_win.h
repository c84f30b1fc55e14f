// No C++ exception may leave a routine that the platform calls back: the
// platform's frames cannot be unwound, and the exception would end the
// process without a word. A barrier tells the user in a box that the action
// was interrupted, and gives the platform the answer meant for a failure.
#pragma once

#include <new>
#include <utility>

// A box with no owner and the stop icon: the action was interrupted, and
// whether it ran out of memory. Shown once at a time: a failure inside that
// box's own message loop is not told in a box of its own.
void ReportInterruptedAction(bool outOfMemory) noexcept;

template <typename Result, typename Body>
Result CatchAtBarrier(Result answerOnFailure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        ReportInterruptedAction(true);
    } catch (...) {
        ReportInterruptedAction(false);
    }
    return answerOnFailure;
}
