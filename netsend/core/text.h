// The shared text helpers as the delivery tool's parts name them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/decimal.h"
#include "unicode/text.h"
#include "unicode/utf8.h"

namespace netsend {

using unicode::DecimalText;
using unicode::EqualsIgnoringCase;
using unicode::IsAscii;
using unicode::TrimBlanks;
using unicode::TrimSpaces;
using unicode::Utf16FromUtf8;
using unicode::Utf8FromUtf16;

}  // namespace netsend
