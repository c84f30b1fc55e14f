// How a closed burst is told: the group's record saved as a file, and its
// one box, laid out for this PC's screen, naming that file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "netsend/core/burst.h"

namespace netsend {

// `text` is the group's message (Burst::Text), `notice` a paragraph of the
// courier's own for the end of the box (or nothing).
void TellBurst(const std::vector<JobRecord>& jobs, std::u16string_view text, std::uint16_t ipmsgPort,
               std::u16string_view notice);

}  // namespace netsend
