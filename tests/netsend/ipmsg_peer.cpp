// An IP Messenger receiver for the end-to-end run and the benchmark, written
// from the protocol's public description and sharing no code with the tool:
//   netsend_peer --dir DIR ADDRESS[:PORT][=MODE] ...
// listens on each address (port 2425 unless given) and, for every datagram,
// appends a line to DIR/log and keeps the datagram as DIR/<n>.bin and the
// message text (after the fifth ':', up to the NUL) as DIR/<n>.text. MODE:
//   ack          answers IPMSG_RECVMSG with the packet number (the default)
//   ack-retry    lets the first copy of a message go unanswered, answers a later one
//   decoy        answers only with what must not count: a wrong number, a
//                right number from another port, a right number in a
//                command other than RECVMSG
//   silent       never answers
//   ipmsg-win, iptux, command-key
//                as those receivers take a datagram (tests/support/receiver_modes.h)
// The first three answer to the address and port the datagram came from and
// show a message the first time its number comes from that address. The log
// line says whether the receiver showed the datagram (shown=1: a message it
// would put in front of its user). DIR/ready is written once every socket
// is bound; SIGTERM ends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    int decoySocket = -1;  // for answers from a port the tool did not send to
    std::set<std::string> seen;
    std::set<std::string> shown;                  // the numbers the first three modes showed
    std::unique_ptr<receivers::Receiver> rules;  // the modes of another client's make
};

bool IsOwnMode(const std::string& mode) { return mode == "ack" || mode == "ack-retry" || mode == "decoy"; }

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
        if (!IsOwnMode(listener.mode)) {
            listener.rules = receivers::MakeReceiver(listener.mode, "peer-" + address);
            if (!listener.rules) {
                std::fprintf(stderr, "netsend_peer: no such mode: %s\n", listener.mode.c_str());
                return 2;
            }
        }
        listeners.push_back(std::move(listener));
    }
    if (dir.empty() || listeners.empty()) {
        std::fprintf(stderr, "usage: netsend_peer --dir DIR ADDRESS[:PORT][=MODE] ...\n");
        return 2;
    }
    for (Listener& listener : listeners) {
        listener.socket = BoundSocket(listener.address, listener.port);
        if (listener.mode == "decoy") listener.decoySocket = BoundSocket(listener.address, 0);
    }
    signal(SIGTERM, [](int) { stopping = 1; });
    signal(SIGINT, [](int) { stopping = 1; });
    WriteFile(dir + "/ready", "ready\n");

    unsigned count = 0;
    std::vector<pollfd> polls;
    for (const Listener& listener : listeners) polls.push_back({listener.socket, POLLIN, 0});
    while (!stopping) {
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
            const bool isMessage = read.fields == 5 && (command & 0xFF) == 0x20;
            receivers::Taken taken;
            if (listener.rules) {
                taken = listener.rules->Take(datagram, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
            } else {
                taken.shown = isMessage && listener.shown.insert(std::string(fromText) + " " + packet).second;
            }

            ++count;
            const std::string base = dir + "/" + std::to_string(count);
            WriteFile(base + ".bin", datagram);
            WriteFile(base + ".text", text);
            std::ofstream(dir + "/log", std::ios::app)
                << count << " to=" << listener.address << " from=" << fromText << ':' << ntohs(from.sin_port)
                << " packet=" << packet << " command=" << command << " bytes=" << datagram.size()
                << " shown=" << (taken.shown ? 1 : 0) << '\n';

            if (listener.rules) {
                for (const receivers::Answer& answer : taken.answers) {
                    sockaddr_in to = from;
                    to.sin_port = htons(answer.port);
                    Reply(listener.socket, to, answer.datagram);
                }
                continue;
            }
            const bool wantsAnswer = isMessage && (command & 0x100) != 0;
            if (!wantsAnswer) continue;
            const std::string ack = "1_peer:" + std::to_string(count) + ":peer:peerhost:33:" + packet;
            if (listener.mode == "ack") {
                Reply(listener.socket, from, ack);
            } else if (listener.mode == "ack-retry") {
                if (!listener.seen.insert(packet).second) Reply(listener.socket, from, ack);
            } else if (listener.mode == "decoy") {
                Reply(listener.socket, from, ack + "7");
                Reply(listener.decoySocket, from, ack);
                Reply(listener.socket, from, "1_peer:1:peer:peerhost:48:" + packet);
                Reply(listener.socket, from, ack + std::string(1, '\0') + std::string(9000, 'x'));
            }
        }
    }
    return 0;
}
