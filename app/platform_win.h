// The platform edge: Windows-1251 text to and from UTF-16, the error-mode
// rule for file and process calls, owners for handles, and the stop box.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

// Every Windows-1251 byte becomes one UTF-16 unit and back, so lengths in
// bytes equal lengths in units; a unit with no Windows-1251 form becomes '?'.
std::wstring WideFrom1251(std::string_view text);
std::string Cp1251FromWide(std::wstring_view text);

// The whole text of a window, as the program sees it: Windows-1251 bytes.
std::string ReadWindowText(HWND window);
void WriteWindowText(HWND window, std::string_view text);

// A file or process call runs with the platform's critical-error and
// open-file boxes suppressed and with the last-error code cleared before it,
// so that a missing disk never brings up a box of the platform's own.
template <typename Call>
auto CallWithoutErrorBoxes(Call&& call) {
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetLastError(0);
    auto result = call();
    const DWORD error = GetLastError();
    SetErrorMode(previousMode);
    SetLastError(error);
    return result;
}

// A modal box with no owner window and the stop icon; returns once closed.
void ShowStopBox(std::string_view text, std::string_view title);
// The same for a text that carries the platform's own words (UTF-16).
void ShowStopBox(std::wstring_view text, std::string_view title);

// The platform's own words for an error code, followed by the code. Kept in
// UTF-16: the system's language need not be one Windows-1251 can write.
std::wstring SystemErrorText(DWORD error);

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// Owner of a GDI object (bitmap, brush) released with DeleteObject.
template <typename Object>
class UniqueGdiObject {
public:
    UniqueGdiObject() = default;
    explicit UniqueGdiObject(Object object) : object_(object) {}
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
    ~UniqueGdiObject() { reset(); }

    Object get() const { return object_; }
    void reset(Object object = nullptr) {
        if (object_) DeleteObject(object_);
        object_ = object;
    }

private:
    Object object_ = nullptr;
};

using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;

// A memory device context, deleted with DeleteDC.
class UniqueMemoryDc {
public:
    explicit UniqueMemoryDc(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {}
    UniqueMemoryDc(const UniqueMemoryDc&) = delete;
    UniqueMemoryDc& operator=(const UniqueMemoryDc&) = delete;
    ~UniqueMemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a DC and puts the previous one back on leaving.
class ScopedSelectObject {
public:
    ScopedSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;
    ~ScopedSelectObject() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};
