// How both programs quote a platform error code after a reason of their
// own: " (код 5 — Отказано в доступе)", " (код 5)" without words. The words
// come from the platform's edge (SystemErrorTail in win/).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unicode {

// Nothing for no code: a reason without one needs no tail.
std::u16string ErrorCodeTail(std::uint32_t error, std::u16string_view errorWords);
// For a code not written in decimal (a COM result in hexadecimal).
std::u16string ErrorCodeTail(std::u16string_view code, std::u16string_view errorWords);

}  // namespace unicode
