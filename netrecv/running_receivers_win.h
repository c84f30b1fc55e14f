// The receivers running on this PC, as a setup command sees them: found by
// the program they run, ended, and one started in this session.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace netrecv {

struct RunningReceiver {
    DWORD processId = 0;
    std::wstring program;  // empty when the process would not say
};

// This session's receiver (by its control window), if one runs.
std::optional<RunningReceiver> ReceiverOfThisSession();

struct EndedReceivers {
    bool inThisSession = false;
    unsigned elsewhere = 0;  // in other sessions (or without a window): ended by force
    unsigned left = 0;       // still running after the bound
};

// Ends every receiver that runs `program`, but this process: this session's
// through its window, so that it says goodbye on the network; the others,
// whose windows lie in other sessions out of reach, by force.
EndedReceivers EndReceiversOf(const std::wstring& program);

// Starts `program` as this session's receiver, not waited for: 0 or the error.
DWORD StartReceiverProcess(const std::wstring& program);

bool SamePath(const std::wstring& a, const std::wstring& b);

}  // namespace netrecv
