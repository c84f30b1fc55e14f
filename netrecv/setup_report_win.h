// How a setup command (/install, /uninstall) tells how it went: the exit
// code, one line for the script (script_line_win.h) and, unless /quiet, a
// box for the person who ran it by hand. The codes, as Help.txt lists them:
//     0  done
//     1  a step failed; what /install had done before it is undone
//     2  parameters not understood
//     4  not run as administrator; nothing done
#pragma once

#include <windows.h>

#include <string>

#include "netrecv/core/setup_command.h"

namespace netrecv {

enum class SetupResult { Done, Failed, NotUnderstood, NeedsAdministrator };

int SetupExitCode(SetupResult result);

// Says `text` as the result of the command and gives the exit code; the box
// goes on with `boxOnly` (the usage, which is no line for a script).
int FinishSetup(const SetupCommand& command, SetupResult result, const std::wstring& text,
                const std::wstring& boxOnly = {});

// " (код 5 — Отказано в доступе)", the tail both programs put after a
// reason (unicode/error_code.h).
std::wstring ErrorReason(DWORD error);
std::wstring ComErrorReason(HRESULT result);

}  // namespace netrecv
