// A replacement of operator new for the tests that link it: the next
// allocation made on a given thread fails as if memory had run out.
#pragma once

#include <windows.h>

void FailNextAllocationOn(DWORD threadId);
// True while the armed failure has not happened yet.
bool AllocationFailureArmed();
