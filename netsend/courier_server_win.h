// The courier's pipe server: listens on the pipe of courier_pipe_win.h for
// as long as the burst is open, and serves each copy on a thread of its
// own: reads its job (with the same parsers as a command line and a
// Netsend.ini), admits it into the burst, runs it, and writes the outcome.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "netsend/burst_runner_win.h"
#include "netsend/courier_pipe_win.h"
#include "win/owners_win.h"

namespace netsend {

class CourierServer {
public:
    CourierServer(UniqueHandle firstInstance, std::wstring pipeName, BurstRunner& runner);
    CourierServer(const CourierServer&) = delete;
    CourierServer& operator=(const CourierServer&) = delete;

    // Starts listening, when there is a pipe to listen on and a thread to
    // spare; without, the courier serves its own job only.
    void Start();
    // Listens no more; returns once the listening has ended. Copies still
    // being answered go on.
    void Stop();
    // Waits for those copies until `deadline` (GetTickCount64); false if one
    // is still being answered then, so the server must not go away.
    bool WaitForClients(ULONGLONG deadline);

private:
    struct Client {
        CourierServer* server;
        UniqueHandle pipe;
    };

    void Accept();
    void ServeOnThreadOfItsOwn(UniqueHandle pipe);
    void Serve(UniqueHandle pipe);

    static DWORD WINAPI AcceptThread(LPVOID parameter);
    static DWORD WINAPI ClientThread(LPVOID parameter);

    UniqueHandle pipe_;  // the listening instance, until Accept() takes it
    std::wstring pipeName_;
    PipeSecurity security_;
    BurstRunner& runner_;
    UniqueHandle stop_;  // manual-reset: listen no more
    UniqueHandle acceptThread_;
    std::mutex mutex_;                         // guards clientThreads_
    std::vector<UniqueHandle> clientThreads_;  // the server must outlive them
};

}  // namespace netsend
