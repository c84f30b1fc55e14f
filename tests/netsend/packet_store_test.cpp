// The store of packet numbers under Wine, as the tool keeps it: in the
// user's registry and in a file beside it, each of which may be lost or
// garbled by hand. Whatever happens to one of them, the next numbers are
// above the ones just handed out.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ipmsg/packet_number.h"
#include "netsend/packet_store_win.h"
#include "tests/toolkit/files_win.h"
#include "win/owners_win.h"

using netsend::PacketStoreOfThisUser;

namespace {

std::uint64_t Now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

void SetRegistryValue(DWORD type, const void* data, DWORD size) {
    HKEY rawKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PacketStoreOfThisUser::KeyPath, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &rawKey, nullptr),
              ERROR_SUCCESS);
    const UniqueRegistryKey key(rawKey);
    RegSetValueExW(key.get(), PacketStoreOfThisUser::ValueName, 0, type, static_cast<const BYTE*>(data), size);
}

void DeleteRegistryValue() { RegDeleteKeyW(HKEY_CURRENT_USER, PacketStoreOfThisUser::KeyPath); }

TEST(PacketStore, ALostOrGarbledCopyIsNoResetBelowWhatWasSent) {
    const std::wstring file = PacketStoreOfThisUser::FilePath();
    ASSERT_FALSE(file.empty());
    const DWORD garbage = 0xFFFFFFFF, zero = 0;
    const struct Case {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"the registry value deleted", [] { DeleteRegistryValue(); }},
        {"the registry value 0xFFFFFFFF", [&] { SetRegistryValue(REG_DWORD, &garbage, sizeof garbage); }},
        {"the registry value 0", [&] { SetRegistryValue(REG_DWORD, &zero, sizeof zero); }},
        {"the registry value text", [] { SetRegistryValue(REG_SZ, L"12", 6); }},
        {"the file deleted", [&] { DeleteFileW(file.c_str()); }},
        {"the file garbled", [&] { toolkit::WriteFileBytes(file, "\xFF\xFEnot a number"); }},
        {"the file far above the range", [&] { toolkit::WriteFileBytes(file, "4294967295"); }},
    };
    std::uint32_t last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A burst runs well ahead of the clock before the copy is spoilt.
            PacketStoreOfThisUser store;
            for (int i = 0; i < 50; ++i) {
                const std::uint32_t first = store.Reserve(64, Now());
                EXPECT_GT(first, last);
                last = first + 63;
            }
        }
        c.spoil();
        PacketStoreOfThisUser fresh;
        const std::uint32_t next = fresh.Reserve(16, Now());
        EXPECT_GT(next, last) << "numbers fell below those just sent";
        EXPECT_LE(next + 15, ipmsg::MaxPacketNumber);
        last = next + 15;
    }
}

TEST(PacketStore, BothCopiesLostStartsFromTheClockInRange) {
    DeleteRegistryValue();
    DeleteFileW(PacketStoreOfThisUser::FilePath().c_str());
    PacketStoreOfThisUser store;
    const std::uint32_t first = store.Reserve(16, Now());
    EXPECT_GE(first, ipmsg::NextPacketNumber(0, Now()) - 2);
    EXPECT_LE(first + 15, ipmsg::MaxPacketNumber);
    // and the process's own numbers still grow without either
    DeleteRegistryValue();
    DeleteFileW(PacketStoreOfThisUser::FilePath().c_str());
    EXPECT_GT(store.Reserve(16, Now()), first + 15);
}

}  // namespace
