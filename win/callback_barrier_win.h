// No C++ exception may leave a routine that the platform calls back (a
// window or dialog procedure, a thread routine, WinMain): the platform's
// frames cannot be unwound, and the exception would end the process without
// a word. Each program decides what a caught failure becomes: Tavrix tells
// the user the action was interrupted, Netsend ends that recipient's
// delivery as the "other" failure, Netrecv writes a notice of where it was
// and what was caught in its journal (a datagram that failed gets no
// acknowledgement) and ends only when it reaches WinMain, after a box.
#pragma once

#include <new>
#include <utility>

enum class CaughtFailure { OutOfMemory, Other };

// The body's answer, or when an exception leaves it, the answer of
// `onCaught` for what was caught. `onCaught` runs inside the handler (so
// std::current_exception() is the one caught) and must not throw itself.
template <typename Body, typename OnCaught>
auto RunBehindBarrier(Body&& body, OnCaught&& onCaught) noexcept -> decltype(std::forward<Body>(body)()) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return std::forward<OnCaught>(onCaught)(CaughtFailure::OutOfMemory);
    } catch (...) {
        return std::forward<OnCaught>(onCaught)(CaughtFailure::Other);
    }
}
