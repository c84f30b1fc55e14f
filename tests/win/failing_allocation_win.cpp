/*
 * Swaps the program's global allocation functions for malloc and free, with one atomic thread id
 * between the arming call and the allocation that fails.
 */
#include "tests/win/failing_allocation_win.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The thread whose next allocation fails, once; 0 for none.
std::atomic<DWORD> FailingThread{0};

}  // namespace

void FailNextAllocationOn(DWORD threadId) { FailingThread = threadId; }

bool AllocationFailureArmed() { return FailingThread.load() != 0; }

void* operator new(std::size_t size) {
    DWORD self = GetCurrentThreadId();
    // The id goes back to 0 before the throw, so later allocations, those made while handling the
    // exception included, go through.
    if (FailingThread.load() == self && FailingThread.compare_exchange_strong(self, 0)) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
