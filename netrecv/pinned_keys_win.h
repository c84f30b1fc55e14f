// The keys /install /trust= names, as Netrecv.ini pins them: a fingerprint
// as given, or the fingerprint of the public key in a file that Netsend.exe
// /key wrote (ipmsg/key_file.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "netrecv/core/setup_command.h"
#include "netrecv/core/trusted_keys.h"

namespace netrecv {

// The keys, or none and why not (a file not read, or holding no key).
std::optional<std::vector<TrustedKey>> PinnedKeys(const std::vector<PinGiven>& pins, std::wstring& problem);

}  // namespace netrecv
