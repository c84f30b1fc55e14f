// Netsend.exe /key, /export-key and /import-key (netsend/core/key_command.h):
// this user's signing key shown, written to a file, or taken from one.
#pragma once

#include "netsend/core/key_command.h"

namespace netsend {

// Shows the outcome in a box; the exit code (0, or that of "other").
int RunKeyCommand(const KeyCommand& command);

}  // namespace netsend
