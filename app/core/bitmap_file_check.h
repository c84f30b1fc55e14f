// A look at a bitmap file's headers before it is handed to the loader, which
// on some systems makes a picture of zeros out of a file cut short.
// Platform-free.
#pragma once

#include <cstdint>
#include <string_view>

// The first bytes of the file a check needs to see.
inline constexpr std::size_t BitmapHeadersLength = 14 + 40;

// True when `head` (the file's first bytes, at most BitmapHeadersLength
// needed) describes a bitmap whose pixels all lie within `fileSize` bytes.
bool BitmapFileLooksWhole(std::string_view head, std::uint64_t fileSize);
