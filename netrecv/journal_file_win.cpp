#include "netrecv/journal_file_win.h"

#include "netrecv/local_files_win.h"

namespace netrecv {

namespace {
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
}

std::wstring JournalFile::Rotated(int number) const {
    return folder_ + L"\\Журнал." + std::to_wstring(number) + L".txt";
}

DWORD JournalFile::Append(std::string_view line) {
    if (FileSize(Path()) + line.size() > JournalRotateBytes) {
        DeleteFileW(Rotated(KeptJournals).c_str());
        for (int number = KeptJournals - 1; number >= 1; --number) {
            MoveFileExW(Rotated(number).c_str(), Rotated(number + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        // If it cannot move (open elsewhere without delete sharing), the
        // line still goes in: a long journal is better than a lost line.
        MoveFileExW(Path().c_str(), Rotated(1).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    return AppendToFile(Path(), line, ByteOrderMark);
}

std::vector<JournalRecord> JournalFile::ReadAll() const {
    std::vector<JournalRecord> records;
    std::vector<std::wstring> files;
    for (int number = KeptJournals; number >= 1; --number) files.push_back(Rotated(number));
    files.push_back(Path());
    for (const std::wstring& path : files) {
        DWORD error = 0;
        const std::string bytes = ReadWholeFile(path, error);
        std::string_view rest = bytes;
        if (rest.substr(0, 3) == ByteOrderMark) rest.remove_prefix(3);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            if (auto record = ParseJournalLine(rest.substr(0, end))) records.push_back(std::move(*record));
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
    }
    return records;
}

}  // namespace netrecv
