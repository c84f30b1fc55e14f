// Netrecv.exe /install and /uninstall: Netrecv set up once for every user of
// this PC (Program Files, the start at every logon, the firewall rule, the
// receiver of this session) and taken away again. Run as administrator, by
// hand, from a computer startup script or by the MSI.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "netrecv/core/setup_command.h"

namespace netrecv {

// The exit code (setup_report_win.h).
int Install(const SetupCommand& command);
int Uninstall(const SetupCommand& command);

// The exit code of /install or /uninstall with what follows them (the
// arguments after the program's name); nothing when the command line is
// neither.
std::optional<int> RunSetupSwitch(const std::vector<std::u16string>& arguments, const wchar_t* usage);

}  // namespace netrecv
