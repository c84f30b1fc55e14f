// Netrecv.ini beside the program, read as Notepad saves it.
#pragma once

#include <windows.h>

#include <string>

#include "netrecv/core/settings.h"

namespace netrecv {

struct LoadedSettings {
    Settings settings;  // the defaults where the file says nothing good
    std::wstring path;
    DWORD readError = 0;
    bool tooBig = false;
    std::vector<SettingsProblem> problems;
    std::size_t unnamedProblems = 0;
};

LoadedSettings LoadSettings();
// The file's problems, for one box; empty when there is none.
std::u16string SettingsProblems(const LoadedSettings& loaded);

}  // namespace netrecv
