// A wtsapi32.dll that runs its caller out of memory, for the barrier test
// of tests/netsend/handover_exe_test.cpp. Wine loads it from beside
// Netsend.exe when the program's DLL overrides say native for wtsapi32.
//
// After WTSOpenServerW of any server but SLOW-PC, the calling thread's next
// allocation fails: the program's own malloc import (which its C++
// runtime's operator new calls) is pointed at a function that answers that
// one request with null and every other as the C runtime does. One request
// refused, as a crowded 32-bit address space refuses a large one: were
// every allocation to fail, the C++ runtime could not even raise the
// failure (measured under Wine 8: its throw then overflows the stack). Only
// that thread is touched, so Wine and the rest of the program go on.
// WTSEnumerateSessionsW names one active session from memory of its own. SLOW-PC holds its caller in WTSEnumerateSessionsW for
// three seconds and then fails with 1722 (no RPC server), as a PC that is
// off does, and starves nobody.
#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <cstring>

namespace {

using MallocFunction = void*(__cdecl*)(size_t);
MallocFunction RealMalloc = nullptr;
std::atomic<DWORD> StarvedThread{0};

void* __cdecl StarvingMalloc(size_t size) {
    DWORD starved = GetCurrentThreadId();
    if (StarvedThread.compare_exchange_strong(starved, 0)) return nullptr;
    return RealMalloc(size);
}

// Points the program's import of msvcrt's malloc at StarvingMalloc, once.
bool HookMalloc() {
    if (RealMalloc != nullptr) return true;
    BYTE* const program = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(program);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(program + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(program + imports.VirtualAddress);
         module->Name != 0; ++module) {
        if (lstrcmpiA(reinterpret_cast<const char*>(program + module->Name), "msvcrt.dll") != 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(program + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(program + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(program + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "malloc") != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) {
                return false;
            }
            RealMalloc = reinterpret_cast<MallocFunction>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&StarvingMalloc);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

WTS_SESSION_INFOW OneSession{1, const_cast<LPWSTR>(L"Console"), WTSActive};

HANDLE const SlowServer = reinterpret_cast<HANDLE>(0x5106);
HANDLE const StarvedServer = reinterpret_cast<HANDLE>(0x5701);

}  // namespace

extern "C" {

HANDLE WINAPI WTSOpenServerW(LPWSTR name) {
    if (name != nullptr && lstrcmpiW(name, L"SLOW-PC") == 0) return SlowServer;
    if (!HookMalloc()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    StarvedThread = GetCurrentThreadId();
    return StarvedServer;
}

void WINAPI WTSCloseServer(HANDLE server) {
    DWORD starved = GetCurrentThreadId();
    if (server == StarvedServer) StarvedThread.compare_exchange_strong(starved, 0);
}

BOOL WINAPI WTSEnumerateSessionsW(HANDLE server, DWORD, DWORD, PWTS_SESSION_INFOW* sessions, DWORD* count) {
    if (server == SlowServer) {
        Sleep(3000);  // the time a PC that is off keeps an RPC call
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    *sessions = &OneSession;
    *count = 1;
    return TRUE;
}

BOOL WINAPI WTSSendMessageW(HANDLE, DWORD, LPWSTR, DWORD, LPWSTR, DWORD, DWORD, DWORD, DWORD* response, BOOL) {
    if (response != nullptr) *response = IDOK;
    return TRUE;
}

void WINAPI WTSFreeMemory(PVOID) {}

}  // extern "C"
