// Where /install puts Netrecv and who may run it: the Program Files folder
// Windows gives a 32-bit program (Program Files (x86) on 64-bit Windows),
// in a folder Netrecv of its own.
#pragma once

#include <windows.h>

#include <string>

namespace netrecv {

struct InstallPlace {
    std::wstring ownProgram;  // this Netrecv.exe, wherever it was started from
    std::wstring ownFolder;
    std::wstring folder;  // empty when Windows names no Program Files folder
    std::wstring program;
    std::wstring In(const wchar_t* name) const { return folder + L"\\" + name; }
};

InstallPlace FindInstallPlace();
// Setting up for every user writes where only an elevated administrator
// may: checked first, so that a refused command does nothing at all.
bool IsElevated();
bool IsSessionZero();  // the services' session: a computer startup script or the MSI as SYSTEM
bool FileExists(const std::wstring& path);
bool SameContents(const std::wstring& a, const std::wstring& b);

}  // namespace netrecv
