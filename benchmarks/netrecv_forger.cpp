// The forged sources of netrecv-flood-bench.sh: datagrams from loopback
// addresses of its choosing (any 127.x.y.z is this host's), as a host of the
// LAN that makes up its source addresses would send them.
//   netrecv_forger answer  <port> <address>
//       a peer answering the receiver's entry (ANSENTRY), twice a second for 3 s
//   netrecv_forger entries <port> <addresses> <rate> <out>
//       one entry (BR_ENTRY) with names as long as a datagram takes from each
//       of that many addresses, at that rate; then a 16 KB message from an
//       address of its own, sent until acknowledged (at most 10 s). Writes
//           entries=… big_acknowledged=0|1 behind_ms=…
//   netrecv_forger unread  <port> <addresses> <each> <genuine> <out>
//       that many messages from each forged address, then one from the
//       genuine address (a peer that answered the entry). Writes
//           forged=… forged_acknowledged=… genuine_acknowledged=0|1
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

std::uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// A socket bound to the address (host order), or -1.
int BoundTo(std::uint32_t address) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return socket;
}

void SendTo(int socket, int port, const std::string& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Whether the acknowledgement of `number` (RECVMSG, 33) comes within the bound.
bool HearsAcknowledgement(int socket, std::uint32_t number, int boundMs) {
    const std::string wanted = ":33:" + std::to_string(number);
    const std::uint64_t until = NowMs() + static_cast<std::uint64_t>(boundMs);
    char buffer[65536];
    for (std::uint64_t now = NowMs(); now < until; now = NowMs()) {
        pollfd p{socket, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(until - now)) <= 0) return false;
        const ssize_t got = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0 && std::string(buffer, static_cast<std::size_t>(got)).find(wanted) != std::string::npos) return true;
    }
    return false;
}

std::string Message(std::uint32_t number, const std::string& user, const std::string& text) {
    return "1:" + std::to_string(number) + ":" + user + ":FORGED:288:" + text + std::string(1, '\0');  // SENDCHECKOPT
}

int Answer(int port, std::uint32_t address) {
    const int socket = BoundTo(address);
    for (int i = 0; i < 6; ++i) {
        SendTo(socket, port, "1:" + std::to_string(9000 + i) + ":ivanova:BUH-01:3:Ivanova" + std::string(2, '\0'));
        usleep(500000);
    }
    return 0;
}

int Entries(int port, std::uint32_t count, std::uint64_t rate, FILE* out) {
    constexpr std::size_t MaxAccepted = 32767;
    const std::string user(8000, 'u');
    const std::string entry = "1:7:" + user + ":FORGED:1:" + std::string(MaxAccepted - user.size() - 64, 'n') +
                              std::string(2, '\0');
    const std::uint64_t start = NowMs();
    std::uint64_t behindMs = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t due = start + i * 1000ull / rate;
        const std::uint64_t now = NowMs();
        if (now < due) usleep(static_cast<useconds_t>((due - now) * 1000));
        else if (now - due > behindMs) behindMs = now - due;
        const int socket = BoundTo(0x7F010000u + i);  // 127.1.0.0 and on
        SendTo(socket, port, entry);
        close(socket);
    }
    const int socket = BoundTo(0x7F00003Cu);  // 127.0.0.60
    const std::string big = Message(4242, "big", std::string(16 * 1024, 'b'));
    bool acknowledged = false;
    for (int copy = 0; copy < 5 && !acknowledged; ++copy) {
        SendTo(socket, port, big);
        acknowledged = HearsAcknowledgement(socket, 4242, 2000);
    }
    std::fprintf(out, "entries=%u\nbig_acknowledged=%d\nbehind_ms=%llu\n", count, acknowledged ? 1 : 0,
                 static_cast<unsigned long long>(behindMs));
    return 0;
}

// Every acknowledgement (RECVMSG) that comes to the sockets until none has
// come for 2 s, at most 20 s: the numbers it names.
std::set<std::uint32_t> Acknowledged(const std::vector<int>& sockets) {
    std::set<std::uint32_t> numbers;
    std::vector<pollfd> polls;
    for (int socket : sockets) polls.push_back({socket, POLLIN, 0});
    char buffer[65536];
    const std::uint64_t until = NowMs() + 20000;
    while (NowMs() < until && poll(polls.data(), polls.size(), 2000) > 0) {
        for (pollfd& p : polls) {
            if (!(p.revents & POLLIN)) continue;
            const ssize_t got = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) continue;
            const std::string datagram(buffer, static_cast<std::size_t>(got));
            const std::size_t at = datagram.find(":33:");
            if (at != std::string::npos) numbers.insert(static_cast<std::uint32_t>(std::strtoul(datagram.c_str() + at + 4, nullptr, 10)));
        }
    }
    return numbers;
}

int Unread(int port, std::uint32_t addresses, std::uint32_t each, std::uint32_t genuine, FILE* out) {
    std::vector<int> sockets;
    for (std::uint32_t i = 0; i < addresses; ++i) sockets.push_back(BoundTo(0x7F020000u + i));  // 127.2.0.0 and on
    std::uint32_t number = 100;
    for (std::uint32_t round = 0; round < each; ++round) {
        for (int socket : sockets) {
            SendTo(socket, port, Message(++number, "forged", "forged"));
            usleep(1000);
        }
    }
    const std::size_t forgedAcknowledged = Acknowledged(sockets).size();
    const int socket = BoundTo(genuine);
    bool genuineAcknowledged = false;
    for (int copy = 0; copy < 3 && !genuineAcknowledged; ++copy) {
        SendTo(socket, port, Message(++number, "ivanova", "genuine"));
        genuineAcknowledged = HearsAcknowledgement(socket, number, 2000);
    }
    std::fprintf(out, "forged=%u\nforged_acknowledged=%zu\ngenuine_acknowledged=%d\n", addresses * each,
                 forgedAcknowledged, genuineAcknowledged ? 1 : 0);
    return 0;
}

std::uint32_t Address(const char* text) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) std::exit(2);
    return ntohl(address.s_addr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "answer" && argc == 4) return Answer(std::atoi(argv[2]), Address(argv[3]));
    FILE* out = argc > 2 ? std::fopen(argv[argc - 1], "w") : nullptr;
    if (mode == "entries" && argc == 6 && out) {
        return Entries(std::atoi(argv[2]), static_cast<std::uint32_t>(std::atoi(argv[3])), std::strtoull(argv[4], nullptr, 10),
                       out);
    }
    if (mode == "unread" && argc == 7 && out) {
        return Unread(std::atoi(argv[2]), static_cast<std::uint32_t>(std::atoi(argv[3])),
                      static_cast<std::uint32_t>(std::atoi(argv[4])), Address(argv[5]), out);
    }
    std::fprintf(stderr,
                 "usage: %s answer <port> <address> | entries <port> <addresses> <rate> <out> |"
                 " unread <port> <addresses> <each> <genuine> <out>\n",
                 argv[0]);
    return 2;
}
