// Programs that attack the courier's pipe, for tests/netsend/handover_exe_test.cpp:
//
//   courier_impostor liar   <pipe> <log> <owner>   serves the pipe under another
//       owner (an SDDL SID such as S-1-5-32-544, or "none" for no owner, which
//       gives the token's default); any local client may open it. Every job is
//       "accepted", then answered "delivered" (exit code 0).
//   courier_impostor silent <pipe> <log>           serves it as the courier does
//       (this user the owner, this user and the system alone let in), answers
//       "accepted" and then nothing, holding the connection open.
//   courier_impostor flood  <pipe> <log> <count> [holdMs]   keeps `count`
//       connections at the pipe at once: each opens it, writes nothing and,
//       once the server has dropped it (or after holdMs), opens it again.
//   courier_impostor crowd  <pipe> <log> <count> <port>   `count` clients at
//       once, each handing the courier a real job as a copy would (to
//       127.0.0.1 on that port, text "crowd <n>"), each trying until it is
//       taken and leaving then, as a group's copy does; logs "accepted" for each.
//
// The log, in UTF-8, a line each: "listening" once the first instance is up,
// "connected" for each client, "job <bytes> <arguments>" for each job read,
// "impersonated <level>" when the client could be impersonated (the
// SECURITY_IMPERSONATION_LEVEL its token gave). The flood writes instead,
// over and over, one line: "held <now> peak <most at once> opened <in all>".
// The crowd ends once each of its clients has had its job taken; the rest run
// until they are ended.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netsend/core/handover_wire.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "unicode/decimal.h"
#include "win/owners_win.h"

namespace {

std::wstring LogPath;
std::mutex LogMutex;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(LogMutex);
    const UniqueHandle file(CreateFileW(LogPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string text = line + "\n";
    DWORD written = 0;
    if (file) WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::wstring OwnSid() {
    HANDLE rawToken = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken);
    const UniqueHandle token(rawToken);
    BYTE buffer[256];
    DWORD size = 0;
    wchar_t* sid = nullptr;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        return L"";
    }
    const UniqueLocalMemory owned(sid);
    return std::wstring(sid);
}

// The job's arguments (" /recipient /text"), from "NSJ1" u32 n u32 m and n UTF-16 units.
std::string JobArguments(const std::string& job) {
    if (job.size() < 12) return "";
    std::uint32_t units = 0;
    for (int i = 3; i >= 0; --i) units = (units << 8) | static_cast<unsigned char>(job[4 + static_cast<std::size_t>(i)]);
    std::wstring arguments;
    for (std::size_t i = 0; i < units && 12 + 2 * i + 1 < job.size(); ++i) {
        arguments += static_cast<wchar_t>(static_cast<unsigned char>(job[12 + 2 * i]) |
                                          (static_cast<unsigned char>(job[13 + 2 * i]) << 8));
    }
    return toolkit::Utf8FromWide(arguments);
}

void WriteAll(HANDLE pipe, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

struct Server {
    bool answers = true;  // false: silent after "accepted"
};

void ServeClient(UniqueHandle pipe, Server server) {
    Log("connected");
    std::string job(64 * 1024, '\0');
    DWORD got = 0;
    if (!ReadFile(pipe.get(), job.data(), static_cast<DWORD>(job.size()), &got, nullptr)) return;
    job.resize(got);
    Log("job " + std::to_string(got) + " " + JobArguments(job));
    if (ImpersonateNamedPipeClient(pipe.get())) {
        HANDLE rawToken = nullptr;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &rawToken)) {
            const UniqueHandle token(rawToken);
            SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
            DWORD size = 0;
            GetTokenInformation(token.get(), TokenImpersonationLevel, &level, sizeof level, &size);
            Log("impersonated " + std::to_string(static_cast<int>(level)));
        }
        RevertToSelf();
    }
    WriteAll(pipe.get(), "NSA1");
    if (server.answers) WriteAll(pipe.get(), std::string("NSO1\0\0\0\0", 8));
    // Until the client lets go.
    char byte = 0;
    while (ReadFile(pipe.get(), &byte, 1, &got, nullptr) || GetLastError() == ERROR_MORE_DATA) {
    }
}

int Serve(const std::wstring& name, const std::wstring& sddl, Server server) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        Log("bad descriptor");
        return 2;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    bool first = true;
    while (true) {
        UniqueHandle pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                           PIPE_UNLIMITED_INSTANCES, 4096, 64 * 1024, 0, &attributes));
        if (!pipe) {
            Log("cannot create " + std::to_string(GetLastError()));
            return 3;
        }
        if (first) Log("listening");
        first = false;
        if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) continue;
        std::thread([pipe = std::move(pipe), server]() mutable { ServeClient(std::move(pipe), server); }).detach();
    }
}

std::atomic<int> Held{0}, Peak{0}, Opened{0};

// One try at the pipe as a client; on failure, waits a little before the
// next: for a free instance when all are taken, else a moment.
UniqueHandle OpenPipeOnce(const std::wstring& name) {
    UniqueHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pipe) {
        if (GetLastError() == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(name.c_str(), 1000);
        } else {
            Sleep(1);  // the pace of the retries while the pipe is not there
        }
    }
    return pipe;
}

void FloodOne(const std::wstring& name, DWORD holdMs) {
    while (true) {
        UniqueHandle pipe = OpenPipeOnce(name);
        if (!pipe) continue;
        ++Opened;
        const int now = ++Held;
        int peak = Peak.load();
        while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
        }
        if (holdMs == INFINITE) {
            // Held, saying nothing, until the server drops it.
            char byte = 0;
            DWORD got = 0;
            while (ReadFile(pipe.get(), &byte, 1, &got, nullptr) || GetLastError() == ERROR_MORE_DATA) {
            }
        } else if (holdMs > 0) {
            Sleep(holdMs);  // the attack's own pace
        }
        --Held;
    }
}

int Flood(const std::wstring& name, int count, DWORD holdMs) {
    for (int i = 0; i < count; ++i) std::thread([name, holdMs] { FloodOne(name, holdMs); }).detach();
    while (true) {
        {
            std::lock_guard<std::mutex> lock(LogMutex);
            const std::string line = "held " + std::to_string(Held.load()) + " peak " + std::to_string(Peak.load()) +
                                     " opened " + std::to_string(Opened.load()) + "\n";
            // Written over the last, not after emptying the file: a reader
            // never finds it empty.
            const UniqueHandle file(CreateFileW(LogPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD written = 0;
            if (file && WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
                SetEndOfFile(file.get());
            }
        }
        Sleep(50);  // how often the figures are written
    }
}

void CrowdOne(const std::wstring& name, std::uint16_t port, int index) {
    netsend::Settings settings;
    settings.transports = {netsend::Transport::Ipmsg};
    settings.ipmsgPort = port;
    settings.ipmsgTimeoutMs = 1200;
    settings.ipmsgAttempts = 3;
    const std::u16string text = u"crowd " + unicode::DecimalText(static_cast<std::uint64_t>(index));
    const std::string job = netsend::EncodeJob(u"127.0.0.1", text, settings);
    while (true) {
        UniqueHandle pipe = OpenPipeOnce(name);
        if (!pipe) continue;
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
        WriteAll(pipe.get(), job);
        char answer[16];
        DWORD got = 0;
        if (!ReadFile(pipe.get(), answer, sizeof answer, &got, nullptr) || got < 4 || std::string(answer, 4) != "NSA1") {
            continue;
        }
        Log("accepted");
        return;
    }
}

int Crowd(const std::wstring& name, int count, std::uint16_t port) {
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) clients.emplace_back([name, port, i] { CrowdOne(name, port, i); });
    for (std::thread& client : clients) client.join();
    Log("done");
    return 0;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = toolkit::CommandLineArguments();
    if (arguments.size() < 4) {
        std::fputs("courier_impostor liar|silent|flood <pipe> <log> [owner|count]\n", stderr);
        return 1;
    }
    const std::wstring& mode = arguments[1];
    const std::wstring& name = arguments[2];
    LogPath = arguments[3];
    if (mode == L"flood") {
        return Flood(name, arguments.size() > 4 ? std::stoi(arguments[4]) : 200,
                     arguments.size() > 5 ? static_cast<DWORD>(std::stoul(arguments[5])) : INFINITE);
    }
    if (mode == L"crowd" && arguments.size() > 5) {
        return Crowd(name, std::stoi(arguments[4]), static_cast<std::uint16_t>(std::stoul(arguments[5])));
    }
    if (mode == L"silent") {
        const std::wstring self = OwnSid();
        return Serve(name, L"O:" + self + L"D:P(A;;GA;;;" + self + L")(A;;GA;;;SY)", Server{false});
    }
    if (mode == L"liar" && arguments.size() > 4) {
        const std::wstring owner = arguments[4] == L"none" ? L"" : L"O:" + arguments[4];
        return Serve(name, owner + L"D:P(A;;GA;;;WD)", Server{true});
    }
    std::fputs("unknown mode\n", stderr);
    return 1;
}
