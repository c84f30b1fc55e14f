// The receiver's files under %LOCALAPPDATA%\Netrecv\: the journal and the
// duplicate keys. Each is opened for each write, so that another program
// (Notepad with the journal open) never keeps us out for long, and shared
// for reading, so the tray's "open the journal" always works.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace netrecv {

// The folder, made if it is not there; empty (and the error) if it cannot be.
std::wstring LocalDataFolder(DWORD& error);

// Appends, creating the file with `header` (a byte-order mark) first, and on
// a line of its own after a last line cut short (a crash, a full disk); 0 or
// the error.
DWORD AppendToFile(const std::wstring& path, std::string_view bytes, std::string_view header = {});
// Replaces the file whole (through a temporary file beside it); 0 or the error.
DWORD RewriteFile(const std::wstring& path, std::string_view bytes);
// The whole file; empty when there is none.
std::string ReadWholeFile(const std::wstring& path, DWORD& error);
// At most the last `bytes` of the file, from the start of a line.
std::string ReadFileTail(const std::wstring& path, ULONGLONG bytes, DWORD& error);
// Its size in bytes, or 0 when there is none.
ULONGLONG FileSize(const std::wstring& path);

}  // namespace netrecv
