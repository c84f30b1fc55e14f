/*
 * Gives tests throwaway folders on disk and whole-file reads and writes to use in them. TempFolder
 * builds a path, clears it with RemoveTree, then creates it, and its destructor runs RemoveTree
 * again. Sandbox and NetsendFolder each own a TempFolder and copy into it executables found
 * through ProgramFolder. Failures come back as an empty string or false where a function returns a
 * result; nothing here throws for a failed file call.
 */
#include "tests/toolkit/files_win.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tests/toolkit/text_win.h"
#include "win/owners_win.h"

namespace toolkit {

namespace {
// A search handle must be closed with FindClose, not CloseHandle, so it needs an owner type of its
// own.
struct FindCloseRelease {
    void operator()(HANDLE search) const { FindClose(search); }
};
// What FindFirstFile hands out (its failure, INVALID_HANDLE_VALUE, held as none).
using UniqueFind = UniqueOwner<HANDLE, FindCloseRelease>;
}  // namespace

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Cuts at the last separator of either kind: C:\build\tests.exe gives C:\build, so callers add
    // their own backslash.
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

// Built from /src/app/tests/toolkit/files_win.cpp, the path turns into
// Z:\src\app\tests\toolkit\files_win.cpp and is cut to Z:\src\app. The tail is removed by its
// length without being compared, so it has to change whenever this file is moved or renamed.
std::wstring SourceRoot() {
    std::wstring path = Wide(__FILE__);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
    const std::wstring tail = L"\\tests\\toolkit\\files_win.cpp";
    if (path.size() > tail.size()) path.resize(path.size() - tail.size());
    return path;
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. A path that does not
// exist yields no search and nothing to remove, which lets TempFolder call this before its folder
// is there.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const UniqueFind search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            // These entries are the folder itself and its parent; following them would recurse
            // without end or climb out of the tree.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search.get(), &found));
    }
    RemoveDirectoryW(path.c_str());
}

std::string ReadFileBytes(const std::wstring& path) {
    std::string bytes;
    // Sharing for writing lets a test read a file that another process still holds open to write.
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
    const UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a DWORD, so large content goes out in pieces of at most 16 MiB: 40
        // MiB is written as 16, 16 and 8.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
        DWORD written = 0;
        // A write that succeeds with zero bytes would otherwise repeat forever.
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    return done == bytes.size();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string MakeBitmapFile(int width, int height,
                           const std::function<std::uint32_t(int, int, int, int)>& colorAt) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes
    // 16, while a width of 4 needs 12 and stays at 12.
    const int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes * height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string bytes(file.bfSize, '\0');
    std::memcpy(bytes.data(), &file, sizeof file);
    std::memcpy(bytes.data() + sizeof file, &info, sizeof info);
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first, so with a height of 3, y = 0
        // lands in stored row 2 and colorAt still counts from the top.
        char* row = bytes.data() + file.bfOffBits + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = colorAt(x, y, width, height);
            // Pixels are stored blue, green, red: 0x112233 becomes the bytes 33 22 11.
            row[x * 3 + 0] = static_cast<char>(rgb & 0xFF);
            row[x * 3 + 1] = static_cast<char>((rgb >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((rgb >> 16) & 0xFF);
        }
    }
    return bytes;
}

namespace {
std::atomic<unsigned> FolderCounter{0};
}  // namespace

TempFolder::TempFolder(std::wstring_view prefix) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + std::wstring(prefix) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(FolderCounter++);
    // Process ids are reused, so a run that ended without its destructors may have left a folder
    // of this very name.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path_); }

// Members are built in the order they are declared, so root_ must stay declared before bin_ and
// work_, which are made from it.
Sandbox::Sandbox() : root_(L"tavrix"), bin_(root_.In(L"bin")), work_(root_.In(L"work")) {
    CreateDirectoryW(bin_.c_str(), nullptr);
    CreateDirectoryW(work_.c_str(), nullptr);
    CopyFileW((ProgramFolder() + L"\\Tavrix.exe").c_str(), InBin(L"Tavrix.exe").c_str(), FALSE);
}

void Sandbox::AddRecordingTool(const std::wstring& path) const {
    CopyFileW((ProgramFolder() + L"\\RecordingTool.exe").c_str(), path.c_str(), FALSE);
}

NetsendFolder::NetsendFolder() : folder_(L"netsend-test") {
    CopyFileW((ProgramFolder() + L"\\Netsend.exe").c_str(), Tool().c_str(), FALSE);
}

}  // namespace toolkit
