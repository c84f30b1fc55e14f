// Where this user's last IP Messenger packet number is kept between runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ipmsg/packet_number.h"
#include "win/owners_win.h"

namespace netsend {

// The number is the user's (HKCU), so its lock is too: one mutex in the
// global namespace named after the user's SID, held by every copy of the
// tool of that user in every session. It is kept twice, in the registry and
// in a file under the user's local application data, and the larger of the
// two counts: a deleted key, or a value garbled by hand, is no reset to the
// clock below numbers sent a moment ago (a receiver that logs the last
// numbers it saw would take a repeat of one for a duplicate and drop it).
class PacketStoreOfThisUser final : public ipmsg::PacketStore {
public:
    PacketStoreOfThisUser();
    std::uint32_t Reserve(std::uint32_t count, std::uint64_t unixSeconds) override;

    // Where the copies are, for the tests.
    static const wchar_t* const KeyPath;
    static const wchar_t* const ValueName;
    static std::wstring FilePath();

private:
    UniqueHandle mutex_;
    std::uint32_t lastInProcess_ = 0;
};

}  // namespace netsend
