// The courier's pipe: its name, who may open it and who owns it, messages
// on it with a bound, and what a copy learns of the program serving it.
// Pipe names are the whole machine's: anybody may create this one first.
// The courier names this user as the pipe's owner, which on Windows nobody
// else can do without the restore privilege (an administrator's); a copy
// opens the pipe at identification level, so the server can learn who it
// is but not act as it, and reads the owner before it writes its job.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netsend/core/handover_plan.h"
#include "netsend/core/handover_wire.h"
#include "netsend/this_user_win.h"
#include "win/owners_win.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace netsend {

// A courier reads a job, and a copy hears whether it was taken, within these.
inline constexpr DWORD JobReadBoundMs = 3000;
inline constexpr DWORD ReplyBoundMs = 3000;

inline std::wstring PipeName(std::uint16_t port) {
    const std::uint32_t session = SessionOf(GetCurrentProcessId()).value_or(0);
    return L"\\\\.\\pipe\\Netsend.Courier." + std::to_wstring(session) + L"." + std::to_wstring(port);
}

// Owned by this user, who with the system alone may open it. Without an
// owner of its own the pipe would get the token's default owner: under Wine
// the primary group, for an elevated administrator BUILTIN\Administrators.
class PipeSecurity {
public:
    PipeSecurity() {
        const std::wstring sid = SidText(UserSid(ProcessUser(GetCurrentProcess())));
        if (sid.empty()) return;
        const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
            return;
        }
        descriptor_.reset(descriptor);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor;
        attributes_.bInheritHandle = FALSE;
    }
    // Null when the descriptor could not be made.
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    UniqueLocalMemory descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

// Null, too, without the descriptor: a pipe of the default security would
// be trusted by no copy, and might let others in.
inline UniqueHandle CreatePipeInstance(const std::wstring& name, bool first, PipeSecurity& security) {
    if (security.Attributes() == nullptr) return UniqueHandle();
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return UniqueHandle(CreateNamedPipeW(name.c_str(), openMode,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         PIPE_UNLIMITED_INSTANCES, 4096, static_cast<DWORD>(MaxJobBytes), 0,
                                         security.Attributes()));
}

// The pipe lets in this user alone; the session is the client's to show.
inline bool ClientOfThisSession(HANDLE pipe) {
    ULONG client = 0;
    return GetNamedPipeClientProcessId(pipe, &client) && InThisSession(client);
}

// When a process was made, as a FILETIME count; for a process that cannot
// be asked, now (it was made before it asked the courier anything).
inline std::uint64_t ProcessStartTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (process == nullptr || !GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        GetSystemTimeAsFileTime(&created);
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

inline std::uint64_t ClientStartTime(HANDLE pipe) {
    ULONG client = 0;
    if (!GetNamedPipeClientProcessId(pipe, &client)) return ProcessStartTime(nullptr);
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, client));
    return ProcessStartTime(process.get());
}

// The copy's end, in message mode; null with the error when it cannot be opened.
inline UniqueHandle OpenCourierPipe(const std::wstring& name, DWORD& error) {
    UniqueHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    error = pipe ? 0 : GetLastError();
    if (pipe) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
    }
    return pipe;
}

// What the platform tells of the server end, measured against `user`.
inline PipeServer ServerOf(HANDLE pipe, PSID user) {
    PipeServer server;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &rawDescriptor) == ERROR_SUCCESS) {
        const UniqueLocalMemory descriptor(rawDescriptor);
        if (owner != nullptr && user != nullptr) server.ownerIsThisUser = EqualSid(owner, user) != FALSE;
    }
    // Another user's process is usually not ours to open: then only the
    // owner speaks for it.
    ULONG processId = 0;
    if (user != nullptr && GetNamedPipeServerProcessId(pipe, &processId)) {
        server.processIsThisUser = StandingOf(processId, user).thisUser;
    }
    // Windows tells the session of the serving process. Wine 8 answers with
    // the caller's own whoever serves the pipe, and runs every process as
    // one user in one session: there the owner alone tells a stranger.
    ULONG session = 0;
    if (GetNamedPipeServerSessionId(pipe, &session)) server.session = static_cast<std::uint32_t>(session);
    return server;
}

// Overlapped pipe I/O with a bound: the other end may hang or go away.
enum class PipeResult { Done, Broken, TimedOut };

inline PipeResult FinishIo(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD boundMs, DWORD& bytes) {
    if (!started) {
        // ERROR_MORE_DATA among the rest: longer than any message we take.
        if (GetLastError() != ERROR_IO_PENDING) return PipeResult::Broken;
        if (WaitForSingleObject(overlapped.hEvent, boundMs) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
            return PipeResult::TimedOut;
        }
    }
    if (!GetOverlappedResult(pipe, &overlapped, &bytes, TRUE)) return PipeResult::Broken;
    return PipeResult::Done;
}

inline PipeResult WriteMessage(HANDLE pipe, const std::string& bytes, DWORD boundMs) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return PipeResult::Broken;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD written = 0;
    const BOOL started = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    const PipeResult result = FinishIo(pipe, overlapped, started, boundMs, written);
    if (result == PipeResult::Done && written != bytes.size()) return PipeResult::Broken;
    return result;
}

// `bytes` keeps its room between calls: a read of a short answer into the
// room a job took allocates nothing.
inline PipeResult ReadMessage(HANDLE pipe, std::string& bytes, std::size_t most, DWORD boundMs) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return PipeResult::Broken;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    bytes.resize(most + 1);
    DWORD got = 0;
    const BOOL started = ReadFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    const PipeResult result = FinishIo(pipe, overlapped, started, boundMs, got);
    bytes.resize(result == PipeResult::Done ? got : 0);
    if (result == PipeResult::Done && got > most) return PipeResult::Broken;
    return result;
}

}  // namespace netsend
