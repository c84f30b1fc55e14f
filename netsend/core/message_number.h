// A message's own IP Messenger number, from the copy that took it to
// whichever courier delivers it.
#pragma once

#include <cstdint>

namespace netsend {

struct MessageNumber {
    // 0: none taken yet (an older copy's job, or one that goes by no way
    // that numbers its messages): the courier's post takes one.
    std::uint32_t packet = 0;
    // A courier that went away may have sent it under that number already:
    // it goes again with no entry, and a receiver that has shown it drops
    // the copy.
    bool sentBefore = false;
};

}  // namespace netsend
