// The journal: %LOCALAPPDATA%\Netrecv\Журнал.txt, UTF-8 with a byte-order
// mark (so Notepad shows it right on every Windows), append-only, one line
// per event (netrecv/core/journal_record.h). At 4 MiB it is rotated: the
// file becomes Журнал.1.txt, the older ones move up a number, and the fifth
// goes, so the last four are kept beside the current one.
//
// A reader that does not share delete (a log viewer following the file)
// stops a rename: then no kept file moves or goes, and the lines go on in
// Журнал.продолжение.txt, rotated the same way, so neither file grows past
// the bound. Unread messages do not depend on the rotation: they have a
// store of their own (netrecv_app_win.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netrecv/core/journal_record.h"

namespace netrecv {

inline constexpr ULONGLONG JournalRotateBytes = 4ull * 1024 * 1024;
inline constexpr int KeptJournals = 4;

// The records of a file of journal lines (the store of unread messages is one).
std::vector<JournalRecord> RecordsOf(std::string_view file);

class JournalFile {
public:
    explicit JournalFile(std::wstring folder) : folder_(std::move(folder)), current_(Primary()) {}
    // The file the lines go to now.
    std::wstring Path() const { return current_; }
    // 0 or the error of the write.
    DWORD Append(std::string_view line);
    // The records of the files as a version before the store kept them,
    // oldest first: the arrivals and readings among the last 4 MiB of each.
    std::vector<JournalRecord> ReadKept() const;
    // The highest message number among the last lines written (of the current
    // files and the newest kept one).
    std::uint64_t LastId() const;

private:
    std::wstring Primary() const { return folder_ + L"\\Журнал.txt"; }
    std::wstring Continuation() const { return folder_ + L"\\Журнал.продолжение.txt"; }
    // Журнал.<number>.txt; 0 is the file a rotation has renamed and not yet put in place.
    std::wstring Rotated(int number) const;
    void ShiftKept() const;
    bool Rotate(const std::wstring& full) const;
    std::wstring folder_;
    std::wstring current_;
};

}  // namespace netrecv
