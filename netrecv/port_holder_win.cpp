#include "netrecv/port_holder_win.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "win/owners_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

std::u16string PortHolder(std::uint16_t port) {
    ULONG size = 0;
    GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    if (size == 0) return {};
    std::vector<unsigned char> table(size + 1024);
    size = static_cast<ULONG>(table.size());
    if (GetExtendedUdpTable(table.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != NO_ERROR) return {};
    const auto* rows = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = rows->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
        std::wstring name = L"процесс " + std::to_wstring(row.dwOwningPid);
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.dwOwningPid));
        if (process) {
            wchar_t path[MAX_PATH];
            DWORD length = MAX_PATH;
            if (QueryFullProcessImageNameW(process.get(), 0, path, &length)) {
                name = std::wstring(path, length) + L" (" + name + L")";
            }
        }
        return Utf16FromWide(name);
    }
    return {};
}

}  // namespace netrecv
