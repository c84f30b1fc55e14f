// Netrecv.ini with the keys /install was told to pin: its TrustedSenders
// line (and OnlyTrusted's, when asked) set in its [Netrecv] section, every
// other line left as it was, so that what an administrator wrote stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netrecv/core/trusted_keys.h"

namespace netrecv {

std::u16string IniWithPins(std::u16string_view ini, const std::vector<TrustedKey>& keys, bool onlyTrusted);

}  // namespace netrecv
