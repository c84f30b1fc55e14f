// The one line a setup command leaves for the script or the person that ran
// it. Netrecv is a windowed program, which has no console of its own:
//     output redirected (Netrecv.exe /install >> log.txt, or a pipe) gets the
//       line in the OEM code page, as cmd writes its own output;
//     run from a console, the line goes to that console (it attaches to it;
//       cmd does not wait for a windowed program unless told: start /wait);
//     otherwise (Explorer, the MSI) there is nowhere to say it: the exit code
//       is what a caller reads.
#pragma once

#include <string_view>

namespace netrecv {

void TellScript(std::wstring_view line);

}  // namespace netrecv
