#include "dispatch/launch_win.h"

#include <string>

#include "dispatch/core/message_rules.h"
#include "win/error_mode_win.h"
#include "win/owners_win.h"
#include "win/text_codec_win.h"

LaunchResult LaunchProgram(std::string_view commandLine) {
    LaunchResult result;
    if (commandLine.size() > MaxCommandLineLength) {
        result.error = ERROR_FILENAME_EXCED_RANGE;
        return result;
    }
    if (commandLine.find('\0') != std::string_view::npos) {
        // The platform would end the command at the NUL and start it cut.
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::wstring command = WideFrom1251(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    UniqueProcessInformation process;
    // Handles are inherited (TRUE), but the program opens none as
    // inheritable: the group send opens List.txt with no security
    // attributes, so the tools it starts never hold the list.
    const BOOL created = CallWithoutErrorBoxes([&] {
        return CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                              nullptr, &startup, process.receive());
    });
    // A successful call may leave a last-error code behind from its search
    // along the path, so the result decides, not the code.
    if (!created) {
        result.error = GetLastError();
        if (result.error == 0) result.error = ERROR_GEN_FAILURE;
        return result;
    }
    result.started = true;
    return result;  // the handles close here: the child is not watched
}
