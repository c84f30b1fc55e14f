// Owners of what the platform hands out: one small move-only type per kind,
// released where it was acquired. Copying is deleted, so a handle has one
// owner.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

template <typename Resource, typename Release>
class UniqueOwner {
public:
    UniqueOwner() = default;
    explicit UniqueOwner(Resource resource) : resource_(Adopt(resource)) {}
    UniqueOwner(UniqueOwner&& other) noexcept : resource_(other.release()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    ~UniqueOwner() { reset(); }

    Resource get() const { return resource_; }
    bool valid() const { return resource_ != nullptr; }
    explicit operator bool() const { return valid(); }
    Resource release() { return std::exchange(resource_, nullptr); }
    void reset(Resource resource = nullptr) {
        if (resource_) Release{}(resource_);
        resource_ = Adopt(resource);
    }

private:
    // CreateFile answers a failure with INVALID_HANDLE_VALUE, most other
    // calls with null; an owner holds null for both.
    static Resource Adopt(Resource resource) {
        if constexpr (std::is_same_v<Resource, HANDLE>) {
            if (resource == INVALID_HANDLE_VALUE) return nullptr;
        }
        return resource;
    }

    Resource resource_ = nullptr;
};

struct CloseHandleRelease {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct DeleteObjectRelease {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct DeleteDcRelease {
    void operator()(HDC dc) const { DeleteDC(dc); }
};

struct LocalFreeRelease {
    void operator()(HLOCAL memory) const { LocalFree(memory); }
};
struct RegCloseKeyRelease {
    void operator()(HKEY key) const { RegCloseKey(key); }
};

using UniqueHandle = UniqueOwner<HANDLE, CloseHandleRelease>;
using UniqueRegistryKey = UniqueOwner<HKEY, RegCloseKeyRelease>;
using UniqueLocalMemory = UniqueOwner<HLOCAL, LocalFreeRelease>;  // what LocalAlloc (and the calls that use it) hand out
using UniqueBitmap = UniqueOwner<HBITMAP, DeleteObjectRelease>;
using UniqueBrush = UniqueOwner<HBRUSH, DeleteObjectRelease>;
using UniqueDc = UniqueOwner<HDC, DeleteDcRelease>;  // a DC of CreateCompatibleDC

// The two handles CreateProcess gives back, closed together.
class UniqueProcessInformation {
public:
    UniqueProcessInformation() = default;
    UniqueProcessInformation(UniqueProcessInformation&& other) noexcept
        : info_(std::exchange(other.info_, PROCESS_INFORMATION{})) {}
    UniqueProcessInformation& operator=(UniqueProcessInformation&& other) noexcept {
        if (this != &other) {
            reset();
            info_ = std::exchange(other.info_, PROCESS_INFORMATION{});
        }
        return *this;
    }
    UniqueProcessInformation(const UniqueProcessInformation&) = delete;
    UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;
    ~UniqueProcessInformation() { reset(); }

    const PROCESS_INFORMATION& get() const { return info_; }
    // For CreateProcess to fill; whatever was held is closed first.
    PROCESS_INFORMATION* receive() {
        reset();
        return &info_;
    }
    void reset() {
        if (info_.hThread) CloseHandle(info_.hThread);
        if (info_.hProcess) CloseHandle(info_.hProcess);
        info_ = PROCESS_INFORMATION{};
    }

private:
    PROCESS_INFORMATION info_{};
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
