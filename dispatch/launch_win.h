// Starting outside programs: the delivery tool and the text editor.
#pragma once

#include <windows.h>

#include <string_view>

struct LaunchResult {
    bool started = false;
    DWORD error = 0;  // when not started: the platform's error code
};

// Starts the program named by the command line's first token, shown
// normally, and returns at once: the child is not waited for and no handle of
// it is kept. The child inherits our inheritable handles; LaunchProgram's
// callers open none that way. The whole command line is passed, up to the platform's limit;
// a longer one starts nothing rather than something cut.
LaunchResult LaunchProgram(std::string_view commandLine);
