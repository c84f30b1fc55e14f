// A small text file beside the program that a person edits in Notepad
// (Netsend.ini, Netrecv.ini): read whole, in any form Notepad saves.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The folder the running program lies in.
std::wstring ProgramFolder();

struct NotepadFile {
    bool exists = false;
    DWORD readError = 0;  // other than "no such file"
    bool tooBig = false;  // longer than it was allowed to be
    std::u16string text;
};
NotepadFile ReadNotepadFile(const std::wstring& path, std::size_t maxBytes);

// Notepad writes UTF-16 (either byte order) or UTF-8 with a byte-order mark, or the ANSI code
// page; plain UTF-8 is taken when the bytes are valid UTF-8.
std::u16string DecodeNotepadText(const std::string& bytes);
