// The journal: %LOCALAPPDATA%\Netrecv\Журнал.txt, UTF-8 with a byte-order
// mark (so Notepad shows it right on every Windows), append-only, one line
// per event (netrecv/core/journal_record.h). At 4 MiB it is rotated: the
// file becomes Журнал.1.txt, the older ones move up a number, and the fifth
// goes, so the last four are kept beside the current one.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "netrecv/core/journal_record.h"

namespace netrecv {

inline constexpr ULONGLONG JournalRotateBytes = 4ull * 1024 * 1024;
inline constexpr int KeptJournals = 4;

class JournalFile {
public:
    explicit JournalFile(std::wstring folder) : folder_(std::move(folder)) {}
    std::wstring Path() const { return folder_ + L"\\Журнал.txt"; }
    // 0 or the error of the write.
    DWORD Append(std::string_view line);
    // Every record of the kept files, oldest first.
    std::vector<JournalRecord> ReadAll() const;

private:
    std::wstring Rotated(int number) const;
    std::wstring folder_;
};

}  // namespace netrecv
