// Netsend.ini beside the program: read whole (in any form Notepad writes),
// parsed, and any problem with it put in words for the box.
#pragma once

#include <cstdint>
#include <string>

#include "netsend/core/settings.h"

namespace netsend {

struct LoadedSettings {
    SettingsResult result;  // the defaults when there is no file
    std::wstring path;
    std::uint32_t readError = 0;
    bool tooBig = false;
};

LoadedSettings LoadSettings();
// What is wrong with the file, when it could not be read, was too big or
// did not parse.
std::u16string SettingsProblem(const LoadedSettings& loaded);

}  // namespace netsend
