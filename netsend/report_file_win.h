// The whole report of a group send, kept as a file when its box could name
// only some of the recipients not reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace netsend {

// Writes `text` as UTF-8 with a byte-order mark (what Notepad opens as it
// is, whatever the system's code page) to a new file in the user's
// Documents folder, or the temporary folder when that cannot be had;
// returns its path, or nothing when no file could be written.
std::optional<std::u16string> SaveWholeReport(std::u16string_view text);

}  // namespace netsend
