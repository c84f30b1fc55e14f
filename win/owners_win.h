// Owners of what the platform hands out: one small move-only type per kind,
// released where it was acquired. Copying is deleted, so a handle has one
// owner.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

// `Empty` is what the kind calls "none": null for most, INVALID_SOCKET for
// a socket.
template <typename Resource, typename Release, auto Empty = nullptr>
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
    bool valid() const { return resource_ != None(); }
    explicit operator bool() const { return valid(); }
    Resource release() { return std::exchange(resource_, None()); }
    void reset(Resource resource = None()) {
        if (valid()) Release{}(resource_);
        resource_ = Adopt(resource);
    }

private:
    static constexpr Resource None() { return static_cast<Resource>(Empty); }
    // CreateFile answers a failure with INVALID_HANDLE_VALUE, most other
    // calls with null; an owner holds null for both.
    static Resource Adopt(Resource resource) {
        if constexpr (std::is_same_v<Resource, HANDLE>) {
            if (resource == INVALID_HANDLE_VALUE) return nullptr;
        }
        return resource;
    }

    Resource resource_ = None();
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
struct DestroyMenuRelease {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};

using UniqueHandle = UniqueOwner<HANDLE, CloseHandleRelease>;
using UniqueRegistryKey = UniqueOwner<HKEY, RegCloseKeyRelease>;
using UniqueLocalMemory = UniqueOwner<HLOCAL, LocalFreeRelease>;  // what LocalAlloc (and the calls that use it) hand out
using UniqueBitmap = UniqueOwner<HBITMAP, DeleteObjectRelease>;
using UniqueBrush = UniqueOwner<HBRUSH, DeleteObjectRelease>;
using UniqueDc = UniqueOwner<HDC, DeleteDcRelease>;  // a DC of CreateCompatibleDC
using UniqueFont = UniqueOwner<HFONT, DeleteObjectRelease>;
using UniqueMenu = UniqueOwner<HMENU, DestroyMenuRelease>;  // a menu no window owns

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

// A mutex waited for and got (or found abandoned by a process that ended
// holding it), released on leaving. A mutex belongs to the thread that took
// it: the hold ends on that thread.
class MutexHold {
public:
    MutexHold() = default;
    MutexHold(HANDLE mutex, DWORD boundMs) {
        const DWORD waited = mutex != nullptr ? WaitForSingleObject(mutex, boundMs) : WAIT_FAILED;
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) mutex_ = mutex;
    }
    MutexHold(MutexHold&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    MutexHold& operator=(MutexHold&& other) noexcept {
        if (this != &other) {
            reset();
            mutex_ = std::exchange(other.mutex_, nullptr);
        }
        return *this;
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    ~MutexHold() { reset(); }

    bool held() const { return mutex_ != nullptr; }
    void reset() {
        if (mutex_ != nullptr) ReleaseMutex(std::exchange(mutex_, nullptr));
    }

private:
    HANDLE mutex_ = nullptr;
};
