// The record of a group send, kept as a file: one file per send, in the
// user's Documents folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace netsend {

// This moment as the record gives it: "2027-01-02 13:40:05", local time.
std::u16string RecordTime();

// Writes `text` as UTF-8 with a byte-order mark (what Notepad opens as it
// is, whatever the system's code page) to a new file in the user's
// Documents folder, or the temporary folder when that cannot be had;
// returns its path, or nothing when no file could be written.
std::optional<std::u16string> SaveGroupRecord(std::u16string_view text);

// Puts `text` in place of the record at `path` whole: written beside it
// first and then moved over it, so that a reader (Notepad opening it) finds
// the old record or the new one, never a part. False when it could not be.
bool RewriteGroupRecord(std::u16string_view path, std::u16string_view text);

}  // namespace netsend
