/*
 * Hands out runs of packet numbers and remembers the last one used, so that a later run of the
 * program goes on after it. Reserve takes the user's mutex, reads the registry value, the file and
 * the number kept in this process, lets ipmsg::ReserveNumbers count on from the largest, and
 * writes the new last number back to both places. A source that is missing or unreadable counts as
 * 0 and so never outweighs a good one.
 */
#include "netsend/packet_store_win.h"

#include <algorithm>
#include <string>

#include "netsend/this_user_win.h"

namespace netsend {

const wchar_t* const PacketStoreOfThisUser::KeyPath = L"Software\\Netsend";
const wchar_t* const PacketStoreOfThisUser::ValueName = L"IpmsgPacketNumber";

namespace {

// How long a copy waits for another one's turn with the store: a copy killed
// while it held the mutex leaves it abandoned, which is ours then; one that
// hangs must not stop the delivery.
constexpr DWORD StoreWaitMs = 5000;

// CreateMutexW opens the mutex if another copy has already made it, so the same name gives them
// one lock. No ownership is asked for here; Reserve takes it for each reservation.
UniqueHandle StoreMutex() {
    const std::wstring sid = SidText(UserSid(ProcessUser(GetCurrentProcess())));
    if (!sid.empty()) {
        if (HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\Netsend.IpmsgPacketNumber." + sid).c_str())) {
            return UniqueHandle(mutex);
        }
    }
    // No global namespace to be had: at least the copies of this session take turns.
    return UniqueHandle(CreateMutexW(nullptr, FALSE, L"Local\\Netsend.IpmsgPacketNumber"));
}

// Takes 64 bits so that ten digits from the file, up to 9999999999, are compared before they are
// narrowed to 32.
bool InRange(std::uint64_t value) { return value >= ipmsg::MinPacketNumber && value <= ipmsg::MaxPacketNumber; }

std::uint32_t ReadRegistry(HKEY key) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, PacketStoreOfThisUser::ValueName, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value || !InRange(value)) {
        return 0;
    }
    return value;
}

// The file holds the number in decimal; anything else in it is no number.
std::uint32_t ReadFileCopy(const std::wstring& path) {
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    char text[16] = {};
    DWORD got = 0;
    // Ten digits are enough for 4294967295. The buffer takes up to 15 bytes, so a longer file is
    // noticed and refused, not cut to a wrong number.
    if (!ReadFile(file.get(), text, sizeof text - 1, &got, nullptr) || got == 0 || got > 10) return 0;
    std::uint64_t value = 0;
    for (DWORD i = 0; i < got; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return InRange(value) ? static_cast<std::uint32_t>(value) : 0;
}

void WriteFileCopy(const std::wstring& path, std::uint32_t value) {
    CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
    // CREATE_ALWAYS empties the old file, so a shorter number leaves no old digits behind it.
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string text = std::to_string(value);
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::wstring PacketStoreOfThisUser::FilePath() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    // For a buffer too small the call returns the size needed, terminator included, so such a
    // length is refused.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\Netsend\\IpmsgPacketNumber.txt";
}

PacketStoreOfThisUser::PacketStoreOfThisUser() : mutex_(StoreMutex()) {}

std::uint32_t PacketStoreOfThisUser::Reserve(std::uint32_t count, std::uint64_t unixSeconds) {
    // Held from the reading to the last write: two copies that read the same stored number would
    // reserve the same run.
    const MutexHold hold(mutex_.get(), StoreWaitMs);
    HKEY rawKey = nullptr;
    const UniqueRegistryKey key(RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0,
                                                KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &rawKey,
                                                nullptr) == ERROR_SUCCESS
                                    ? rawKey
                                    : nullptr);
    const std::wstring file = FilePath();
    // Without either copy, the numbers of this process still grow.
    const std::uint32_t stored = std::max({key ? ReadRegistry(key.get()) : 0u, file.empty() ? 0u : ReadFileCopy(file),
                                           lastInProcess_});
    const ipmsg::Reservation reservation = ipmsg::ReserveNumbers(stored, unixSeconds, count);
    // Kept before the writes, whose results are not looked at: if both fail, the next Reserve in
    // this process still counts on from here.
    lastInProcess_ = reservation.last;
    const DWORD last = reservation.last;
    if (key) RegSetValueExW(key.get(), ValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&last), sizeof last);
    if (!file.empty()) WriteFileCopy(file, last);
    return reservation.first;
}

}  // namespace netsend
