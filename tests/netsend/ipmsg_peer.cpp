// An IP Messenger receiver for the end-to-end run and the benchmark, written
// from the protocol's public description and sharing no code with the tool:
//   netsend_peer --dir DIR ADDRESS[:PORT][=MODE] ...
// listens on each address (port 2425 unless given) and, for every datagram,
// appends a line to DIR/log and keeps the datagram as DIR/<n>.bin and the
// message text (after the fifth ':', up to the NUL) as DIR/<n>.text. MODE is
// one of the test receivers' (tests/support/receiver_modes.h), ack unless
// given. The log line says whether the receiver showed the datagram
// (shown=1: a message it would put in front of its user). DIR/ready is
// written once every socket is bound; SIGTERM ends it. A file DIR/open-ADDRESS
// holding a number n has the person at ADDRESS open the nth sealed message
// shown there (from 0), as the mode does: its read receipt goes, and the
// file goes. DIR/answered-ADDRESS then holds how many ANSREADMSGs came.
// While a file DIR/hold-ADDRESS is there, the answers from ADDRESS wait; they
// go, in order, once it is gone (an answer that comes late).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ipmsg_datagram.h"
#include "tests/support/receiver_modes.h"

namespace {

volatile sig_atomic_t stopping = 0;

struct Listener {
    std::string address;
    unsigned port = 2425;
    std::string mode = "ack";
    int socket = -1;
    int otherSocket = -1;  // for answers from a port the tool did not send to, bound when first needed
    std::unique_ptr<receivers::Receiver> rules;
    struct Held {
        int socket;
        sockaddr_in to;
        std::string datagram;
    };
    std::vector<Held> held;  // while DIR/hold-ADDRESS is there
};

int BoundSocket(const std::string& address, unsigned port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror(address.c_str());
        std::exit(1);
    }
    return fd;
}

void Reply(int fd, const sockaddr_in& to, const std::string& datagram) {
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every open file the test left: the receipts go, and the files with them.
void OpenAsTold(const std::string& dir, std::vector<Listener>& listeners) {
    for (Listener& listener : listeners) {
        const std::string path = dir + "/open-" + listener.address;
        std::ifstream file(path);
        std::size_t index = 0;
        if (!(file >> index)) continue;
        file.close();
        std::filesystem::remove(path);
        const auto receipt = listener.rules->Open(index);
        if (!receipt) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(receipt->to.address);
        to.sin_port = htons(receipt->answer.port);
        Reply(listener.socket, to, receipt->answer.datagram);
    }
}

bool Holding(const std::string& dir, const Listener& listener) {
    return std::filesystem::exists(dir + "/hold-" + listener.address);
}

void SendHeldOnceLet(const std::string& dir, std::vector<Listener>& listeners) {
    for (Listener& listener : listeners) {
        if (listener.held.empty() || Holding(dir, listener)) continue;
        for (const Listener::Held& answer : listener.held) Reply(answer.socket, answer.to, answer.datagram);
        listener.held.clear();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::vector<Listener> listeners;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
            continue;
        }
        Listener listener;
        std::string address = arg;
        if (const auto equals = address.find('='); equals != std::string::npos) {
            listener.mode = address.substr(equals + 1);
            address = address.substr(0, equals);
        }
        if (const auto colon = address.find(':'); colon != std::string::npos) {
            listener.port = static_cast<unsigned>(std::atoi(address.c_str() + colon + 1));
            address = address.substr(0, colon);
        }
        listener.address = address;
        listener.rules = receivers::MakeReceiver(listener.mode, "peer-" + address);
        if (!listener.rules) {
            std::fprintf(stderr, "netsend_peer: no such mode: %s\n", listener.mode.c_str());
            return 2;
        }
        listeners.push_back(std::move(listener));
    }
    if (dir.empty() || listeners.empty()) {
        std::fprintf(stderr, "usage: netsend_peer --dir DIR ADDRESS[:PORT][=MODE] ...\n");
        return 2;
    }
    for (Listener& listener : listeners) listener.socket = BoundSocket(listener.address, listener.port);
    signal(SIGTERM, [](int) { stopping = 1; });
    signal(SIGINT, [](int) { stopping = 1; });
    WriteFile(dir + "/ready", "ready\n");

    unsigned count = 0;
    std::vector<pollfd> polls;
    for (const Listener& listener : listeners) polls.push_back({listener.socket, POLLIN, 0});
    while (!stopping) {
        OpenAsTold(dir, listeners);
        SendHeldOnceLet(dir, listeners);
        if (poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (!(polls[i].revents & POLLIN)) continue;
            Listener& listener = listeners[i];
            char buffer[65536];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = recvfrom(listener.socket, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &size);
            if (got < 0) continue;
            const std::string datagram(buffer, static_cast<std::size_t>(got));

            const receivers::Fields read = receivers::SplitDatagram(datagram);
            const std::string& text = read.text;
            const unsigned long command = receivers::StrtoulOf32Bits(read.command);
            const std::string& packet = read.packet;

            char fromText[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
            const receivers::Taken taken =
                listener.rules->Take(datagram, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});

            ++count;
            const std::string base = dir + "/" + std::to_string(count);
            WriteFile(base + ".bin", datagram);
            WriteFile(base + ".text", text);
            std::ofstream(dir + "/log", std::ios::app)
                << count << " to=" << listener.address << " from=" << fromText << ':' << ntohs(from.sin_port)
                << " packet=" << packet << " command=" << command << " bytes=" << datagram.size()
                << " shown=" << (taken.shown ? 1 : 0) << '\n';

            for (const receivers::Answer& answer : taken.answers) {
                sockaddr_in to = from;
                to.sin_port = htons(answer.port);
                if (answer.fromAnotherPort && listener.otherSocket < 0) {
                    listener.otherSocket = BoundSocket(listener.address, 0);
                }
                const int socket = answer.fromAnotherPort ? listener.otherSocket : listener.socket;
                if (Holding(dir, listener)) {
                    listener.held.push_back({socket, to, answer.datagram});
                } else {
                    Reply(socket, to, answer.datagram);
                }
            }
            WriteFile(dir + "/answered-" + listener.address, std::to_string(listener.rules->ReceiptsAnswered()));
        }
    }
    return 0;
}
