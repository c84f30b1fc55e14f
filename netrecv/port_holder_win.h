// Which program holds a UDP port, when the platform can tell (the table of
// UDP endpoints with their owners' process ids, then the process's image).
#pragma once

#include <cstdint>
#include <string>

namespace netrecv {

// "C:\...\ipmsg.exe (процесс 1234)", or empty when it cannot be learned.
std::u16string PortHolder(std::uint16_t port);

}  // namespace netrecv
