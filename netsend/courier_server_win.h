// The courier's pipe server: listens on the pipe of courier_pipe_win.h for
// as long as the burst is open, on one thread, with every connection a few
// overlapped steps on one completion port: a copy's job read (with the same
// parsers as a command line and a Netsend.ini), admitted into the burst and
// answered "accepted", then started. A group's copy leaves then; a single
// send's stays connected, holding no thread, until its outcome is written
// to it. A few instances always listen, so a copy never finds the pipe
// busy for long.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "netsend/burst_runner_win.h"
#include "netsend/courier_pipe_win.h"
#include "win/owners_win.h"

namespace netsend {

class CourierServer {
public:
    CourierServer(UniqueHandle firstInstance, std::wstring pipeName, BurstRunner& runner);
    ~CourierServer();
    CourierServer(const CourierServer&) = delete;
    CourierServer& operator=(const CourierServer&) = delete;

    // Starts listening, when there is a pipe to listen on and a thread to
    // spare; without, the courier serves its own job only.
    void Start();
    // Listens no more and lets go of every connection; returns once the
    // server's thread has ended (or, should it hang, after a bound).
    void Stop();

private:
    struct Connection;

    void Serve();
    void Listen(Connection& connection);
    void OnCompleted(Connection& connection, bool ok, DWORD bytes);
    void OnJob(Connection& connection);
    void OnReplied(Connection& connection, bool ok);
    void Tell(Connection& connection);
    void Drain(Connection& connection);
    void Recycle(Connection& connection);
    bool Begin(Connection& connection, BOOL started, DWORD boundMs);
    void AddListening();
    void CancelOverdue(std::uint64_t now);
    DWORD NextWakeMs(std::uint64_t now) const;

    UniqueHandle first_;  // the listening instance the courier came with
    std::wstring pipeName_;
    PipeSecurity security_;
    BurstRunner& runner_;
    UniqueHandle port_;  // the completion port
    UniqueHandle thread_;
    std::atomic<bool> stopping_{false};
    // The server thread's own. A connection with I/O in flight is the
    // platform's until its completion comes, so it is freed only then.
    std::list<std::unique_ptr<Connection>> connections_;
    int listening_ = 0;
};

}  // namespace netsend
