/*
 * Puts files in place by copying beside the target and renaming, and records for each a step that
 * restores what was there. UndoSteps runs those steps from its destructor unless Keep has cleared
 * them.
 */
#include "netrecv/file_placer_win.h"

#include "netrecv/install_place_win.h"

namespace netrecv {

namespace {

DWORD Abandon(const std::wstring& fresh) {
    // Read before the delete, which may overwrite the last error.
    const DWORD error = GetLastError();
    DeleteFileW(fresh.c_str());
    return error;
}

}  // namespace

UndoSteps::~UndoSteps() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
}

DWORD FilePlacer::Place(const std::wstring& from, const std::wstring& to) {
    const std::wstring fresh = to + L".new", old = to + L".old";
    // A copy that fails has not touched `to`; only the renames below do.
    if (!CopyFileW(from.c_str(), fresh.c_str(), FALSE)) return GetLastError();
    const bool had = FileExists(to);
    if (had && !MoveFileExW(to.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) return Abandon(fresh);
    if (!MoveFileExW(fresh.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = Abandon(fresh);
        if (had) MoveFileExW(old.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
        return error;
    }
    // Captured by value, as the step runs after this call has returned.
    undo_.Add([to, old, had] {
        if (had) {
            MoveFileExW(old.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
        } else {
            DeleteFileW(to.c_str());
        }
    });
    if (had) replaced_.push_back(old);
    return 0;
}

void FilePlacer::DropReplaced() const {
    for (const std::wstring& old : replaced_) {
        if (!DeleteFileW(old.c_str())) MoveFileExW(old.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
}

}  // namespace netrecv
