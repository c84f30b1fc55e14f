/*
 * Names the program on a UDP port by looking up the owner's process id and then its image path,
 * falling back to the bare id when the path cannot be had.
 */
#include "netrecv/port_holder_win.h"

#include <windows.h>

#include "win/text_codec_win.h"
#include "win/process_image_win.h"
#include "win/udp_port_owner_win.h"

namespace netrecv {

std::u16string PortHolder(std::uint16_t port) {
    const std::optional<DWORD> owner = UdpPortOwner(port);
    if (!owner || *owner == 0) return {};  // the table names no process
    const std::wstring process = L"процесс " + std::to_wstring(*owner);
    const std::wstring image = ProcessImagePath(*owner);
    return Utf16FromWide(image.empty() ? process : image + L" (" + process + L")");
}

}  // namespace netrecv
