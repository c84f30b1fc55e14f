// Files and the folders a test works in: each test gets fresh ones, removed
// with everything in them at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace toolkit {

// Where the running test program lies, and the built programs beside it.
std::wstring ProgramFolder();
// The repository, from this file's path at build time (drive Z: is the Unix
// root under Wine).
std::wstring SourceRoot();
void RemoveTree(const std::wstring& path);
// The whole file (shared for reading and writing); empty if it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
// Creates or replaces the file; false unless every byte was written.
bool WriteFileBytes(const std::wstring& path, std::string_view bytes);
bool Exists(const std::wstring& path);

// A 24-bit bitmap file of the given size filled by a colour function (0xRRGGBB).
std::string MakeBitmapFile(int width, int height,
                           const std::function<std::uint32_t(int x, int y, int width, int height)>& colorAt);

// A fresh folder under the temporary folder, named after `prefix`, this
// process and a counter; removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(std::wstring_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring In(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

private:
    std::wstring path_;
};

// Tavrix's: bin\ (a copy of Tavrix.exe) and work\ (the current folder
// Tavrix is started in).
class Sandbox {
public:
    Sandbox();

    const std::wstring& Root() const { return root_.Path(); }
    const std::wstring& Bin() const { return bin_; }
    const std::wstring& Work() const { return work_; }
    std::wstring InWork(std::wstring_view name) const { return work_ + L"\\" + std::wstring(name); }
    std::wstring InBin(std::wstring_view name) const { return bin_ + L"\\" + std::wstring(name); }

    // The recording tool as work\Netsend.exe (or under another path).
    void AddRecordingTool(const std::wstring& path) const;
    void AddDeliveryTool() const { AddRecordingTool(InWork(L"Netsend.exe")); }
    void WriteFileBytes(const std::wstring& path, std::string_view bytes) const { toolkit::WriteFileBytes(path, bytes); }
    std::string ReadFileBytes(const std::wstring& path) const { return toolkit::ReadFileBytes(path); }

private:
    TempFolder root_;
    std::wstring bin_, work_;
};

// Netsend's: a copy of the real Netsend.exe and, if asked, a Netsend.ini.
class NetsendFolder {
public:
    NetsendFolder();

    const std::wstring& Folder() const { return folder_.Path(); }
    std::wstring Tool() const { return folder_.In(L"Netsend.exe"); }
    std::wstring Ini() const { return folder_.In(L"Netsend.ini"); }
    void WriteIni(std::string_view utf8) const { WriteFileBytes(Ini(), utf8); }
    // The tool by its quoted path, then the arguments as given.
    std::wstring CommandLine(std::wstring_view arguments) const { return L"\"" + Tool() + L"\"" + std::wstring(arguments); }

private:
    TempFolder folder_;
};

}  // namespace toolkit
