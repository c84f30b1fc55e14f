// Netsend.exe's wtsapi32 taken from beside it (the tests' stand-in) while
// this lives. Wine's loader takes a program's DLL overrides from
// WINEDLLOVERRIDES in the Unix environment, which a child inherits from its
// parent's Unix side: setting it in this process's Windows environment does
// not reach the copy (measured under Wine 8). The per-program key does:
// native first, so the copy takes the stand-in beside it, and Wine's own
// where there is none.
#pragma once

#include <windows.h>

#include "win/owners_win.h"

namespace toolkit {

class NativeWtsapiForNetsend {
public:
    NativeWtsapiForNetsend() {
        HKEY created = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr) !=
            ERROR_SUCCESS) {
            return;
        }
        const UniqueRegistryKey key(created);
        const wchar_t order[] = L"native,builtin";
        RegSetValueExW(key.get(), L"wtsapi32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
    }
    ~NativeWtsapiForNetsend() { RegDeleteKeyValueW(HKEY_CURRENT_USER, KeyPath, L"wtsapi32"); }
    NativeWtsapiForNetsend(const NativeWtsapiForNetsend&) = delete;
    NativeWtsapiForNetsend& operator=(const NativeWtsapiForNetsend&) = delete;

private:
    static constexpr const wchar_t* KeyPath = L"Software\\Wine\\AppDefaults\\Netsend.exe\\DllOverrides";
};

}  // namespace toolkit
