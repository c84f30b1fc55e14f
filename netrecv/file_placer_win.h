// The steps of an installation that a later failure takes back: undone
// newest first unless the whole installation went through, and the files
// it puts in place, whose old copies are there to be put back.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace netrecv {

class UndoSteps {
public:
    UndoSteps() = default;
    UndoSteps(const UndoSteps&) = delete;
    UndoSteps& operator=(const UndoSteps&) = delete;
    ~UndoSteps();
    void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void Keep() { steps_.clear(); }

private:
    std::vector<std::function<void()>> steps_;
};

// A file put in place through a copy beside it and renames: a program that
// runs can be renamed though not overwritten, and the old one stays (as
// <name>.old) until the installation holds.
class FilePlacer {
public:
    explicit FilePlacer(UndoSteps& undo) : undo_(undo) {}
    // 0 or the error; a failure leaves `to` as it was.
    DWORD Place(const std::wstring& from, const std::wstring& to);
    // Once the installation holds: an old program still running elsewhere
    // goes when the PC restarts.
    void DropReplaced() const;

private:
    UndoSteps& undo_;
    std::vector<std::wstring> replaced_;
};

}  // namespace netrecv
