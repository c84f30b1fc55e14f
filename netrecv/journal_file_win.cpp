#include "netrecv/journal_file_win.h"

#include <algorithm>

#include "netrecv/local_files_win.h"

namespace netrecv {

namespace {

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t TailBytes = 64 * 1024;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Full(const std::wstring& path, std::string_view line) { return FileSize(path) + line.size() > JournalRotateBytes; }

// "\tпришло\t": an event's name as its lines carry it.
std::string EventColumn(JournalEvent event) {
    const std::string line = JournalLine({event, 0, 0, {}});
    const auto start = line.find('\t');
    return line.substr(start, line.find('\t', start + 1) - start + 1);
}

// Restoring needs only arrivals and readings; the rest are not parsed at all.
bool RestoreNeeds(std::string_view line) {
    static const std::string received = EventColumn(JournalEvent::Received);
    static const std::string read = EventColumn(JournalEvent::Read);
    return line.find(received) != std::string_view::npos || line.find(read) != std::string_view::npos;
}

template <typename Take>
void EachLine(std::string_view bytes, Take take) {
    if (bytes.substr(0, 3) == ByteOrderMark) bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        take(bytes.substr(0, end));
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
    }
}

}  // namespace

std::vector<JournalRecord> RecordsOf(std::string_view file) {
    std::vector<JournalRecord> records;
    EachLine(file, [&](std::string_view line) {
        if (auto record = ParseJournalLine(line)) records.push_back(std::move(*record));
    });
    return records;
}

std::wstring JournalFile::Rotated(int number) const {
    return folder_ + L"\\Журнал." + std::to_wstring(number) + L".txt";
}

// Журнал.0.txt put in place as Журнал.1.txt: the kept files move a number
// up as far as the first gap, or, with none, the oldest is replaced by the
// one before it. A move that cannot be made (a reader holds the file) ends
// the shift there, so a file is only replaced by the one that moved onto it.
void JournalFile::ShiftKept() const {
    if (!Exists(Rotated(0))) return;
    int top = 1;
    while (top < KeptJournals && Exists(Rotated(top))) ++top;
    for (int number = top - 1; number >= 0; --number) {
        if (!MoveFileExW(Rotated(number).c_str(), Rotated(number + 1).c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    }
}

// The full file renamed first, and only then the kept files shifted, so a
// file that cannot be renamed moves nothing else.
bool JournalFile::Rotate(const std::wstring& full) const {
    ShiftKept();  // one that stopped half way, the last time
    if (Exists(Rotated(0))) return false;
    if (!MoveFileExW(full.c_str(), Rotated(0).c_str(), 0)) return false;
    ShiftKept();
    return true;
}

DWORD JournalFile::Append(std::string_view line) {
    if (Full(current_, line) && !Rotate(current_)) {
        const std::wstring other = current_ == Primary() ? Continuation() : Primary();
        // Both full and held: the line is refused rather than a file grown without bound.
        if (Full(other, line) && !Rotate(other)) return ERROR_SHARING_VIOLATION;
        current_ = other;
    }
    return AppendToFile(current_, line, ByteOrderMark);
}

std::vector<JournalRecord> JournalFile::ReadKept() const {
    std::vector<JournalRecord> records;
    std::vector<std::wstring> files;
    for (int number = KeptJournals; number >= 0; --number) files.push_back(Rotated(number));
    files.push_back(Continuation());
    files.push_back(Primary());
    for (const std::wstring& path : files) {
        DWORD error = 0;
        EachLine(ReadFileTail(path, JournalRotateBytes, error), [&](std::string_view line) {
            if (!RestoreNeeds(line)) return;
            if (auto record = ParseJournalLine(line)) records.push_back(std::move(*record));
        });
    }
    return records;
}

std::uint64_t JournalFile::LastId() const {
    std::uint64_t last = 0;
    // A rotation may have just taken the current file's lines away.
    for (const std::wstring& path : {Rotated(1), Rotated(0), Continuation(), Primary()}) {
        DWORD error = 0;
        EachLine(ReadFileTail(path, TailBytes, error), [&](std::string_view line) {
            if (auto record = ParseJournalLine(line)) last = std::max(last, record->id);
        });
    }
    return last;
}

}  // namespace netrecv
