/*
 * Gives the system's own words for an error code, or an empty string when it has none, without the
 * line break and full stop at their end.
 */
#include "netsend/platform_win.h"

namespace netsend {

std::u16string SystemErrorText(std::uint32_t error) {
    wchar_t* buffer = nullptr;
    // Inserts such as %1 are left as they stand, since no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return FromWide(text);
}

}  // namespace netsend
