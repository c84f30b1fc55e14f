// The receiving PCs of the group-scale and office benchmarks: one process
// answering for every address of its network namespace, written from the
// protocol's public description and sharing no code with the tool.
//   group_responder --log FILE --ready FILE [--modes FILE] [--reads FILE]
// One UDP socket on port 2425 of every local address; IP_PKTINFO tells which
// address a datagram was sent to, and the answer leaves from that address.
// Each address is a PC running one receiver, as the modes file says, a line
// "<address> <mode>" each (tests/support/receiver_modes.h):
//   iptux        (every address the file does not name) answers a SENDMSG
//                with the send-check option by RECVMSG and an entry by
//                ANSENTRY, both to port 2425 of the sender's address, and
//                shows a message only above the last number it showed from
//                that address, forgotten on an entry
//   ipmsg-win    answers to the source port, the number as "%d"; duplicates
//                by address, port and number among the last 16
//   command-key  duplicates by user, host, number and the whole command
//   silent       takes every datagram, answers none, shows none
// A line may end with "read=<ms>": that PC's person opens the first sealed
// message it shows that long after it came (ipmsg-win sends its READMSG
// then); each READMSG sent is a line of the reads file, tab-separated:
//   monotonic-raw ms  address
// (CLOCK_MONOTONIC_RAW, the clock Wine's GetTickCount64 counts by).
// Every datagram becomes one line of the log, tab-separated:
//   ms  to  from:port  packet  command  text  shown
// (text escaped: \t \r \n \\; cut at the first NUL; shown is 1 when that
// PC's receiver would show it to its user, else 0). SIGTERM ends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/escaped_line.h"
#include "tests/support/ipmsg_datagram.h"
#include "tests/support/receiver_modes.h"

namespace {

volatile sig_atomic_t stopping = 0;

constexpr unsigned Port = 2425;

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double RawMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A person who opens a sealed message at `dueMs`.
struct Reading {
    double dueMs;
    std::string address;
    in_addr local;
};


std::string AddressText(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// One datagram to or from `peer`, with room for the address it was sent to.
msghdr Message(sockaddr_in& peer, iovec& part, char* control, std::size_t controlSize) {
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = controlSize;
    return message;
}

// Sent from `local` (one of this namespace's addresses) to `port` of `peer`.
void Answer(int fd, in_addr local, in_addr peer, unsigned port, const std::string& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = peer;
    to.sin_port = htons(static_cast<uint16_t>(port));
    char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec part{const_cast<char*>(datagram.data()), datagram.size()};
    msghdr message = Message(to, part, control, sizeof control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst = local;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    sendmsg(fd, &message, 0);
}

// "<address> <mode> [read=<ms>]" a line; false (and a word on stderr) on a line it cannot read.
bool ReadModes(const std::string& path, std::map<std::string, std::string>& modes, std::map<std::string, double>& readAfter) {
    std::ifstream file(path);
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string address, mode;
        if (!(fields >> address)) continue;
        in_addr parsed{};
        if (!(fields >> mode) || inet_pton(AF_INET, address.c_str(), &parsed) != 1 ||
            !receivers::MakeReceiver(mode, "")) {
            std::fprintf(stderr, "%s: not \"<address> <mode>\": %s\n", path.c_str(), line.c_str());
            return false;
        }
        modes[address] = mode;
        std::string read;
        if (fields >> read && read.rfind("read=", 0) == 0) readAfter[address] = std::atof(read.c_str() + 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string logPath, readyPath, modesPath, readsPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--log") logPath = argv[i + 1];
        if (option == "--ready") readyPath = argv[i + 1];
        if (option == "--modes") modesPath = argv[i + 1];
        if (option == "--reads") readsPath = argv[i + 1];
    }
    if (logPath.empty() || readyPath.empty()) {
        std::fprintf(stderr, "usage: group_responder --log FILE --ready FILE [--modes FILE]\n");
        return 2;
    }
    std::map<std::string, std::string> modes;
    std::map<std::string, double> readAfter;
    if (!modesPath.empty() && !ReadModes(modesPath, modes, readAfter)) return 2;
    FILE* reads = readsPath.empty() ? nullptr : std::fopen(readsPath.c_str(), "a");
    FILE* log = std::fopen(logPath.c_str(), "a");
    if (log == nullptr) {
        std::perror(logPath.c_str());
        return 1;
    }

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // Hundreds of copies send within a few milliseconds of each other.
    const int buffer = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(Port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind to port 2425");
        return 1;
    }
    signal(SIGTERM, [](int) { stopping = 1; });
    signal(SIGINT, [](int) { stopping = 1; });
    if (FILE* ready = std::fopen(readyPath.c_str(), "w")) {
        std::fputs("ready\n", ready);
        std::fclose(ready);
    }

    const double start = NowMs();
    // Each PC's receiver, made when its first datagram comes.
    std::map<std::string, std::unique_ptr<receivers::Receiver>> pcs;
    std::vector<Reading> readings;  // at most one a PC
    pollfd wait{fd, POLLIN, 0};
    while (!stopping) {
        int waitMs = 200;
        for (const Reading& reading : readings) waitMs = std::min(waitMs, std::max(0, static_cast<int>(reading.dueMs - NowMs())));
        for (auto it = readings.begin(); it != readings.end();) {
            if (it->dueMs > NowMs()) {
                ++it;
                continue;
            }
            if (const auto receipt = pcs[it->address]->Open(0)) {
                Answer(fd, it->local, in_addr{htonl(receipt->to.address)}, receipt->answer.port, receipt->answer.datagram);
                if (reads != nullptr) {
                    std::fprintf(reads, "%.1f\t%s\n", RawMs(), it->address.c_str());
                    std::fflush(reads);
                }
            }
            it = readings.erase(it);
        }
        if (poll(&wait, 1, waitMs) <= 0) continue;
        static char bytes[65536];
        sockaddr_in from{};
        char control[256];
        iovec part{bytes, sizeof bytes};
        msghdr message = Message(from, part, control, sizeof control);
        const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT);
        if (got < 0) continue;
        in_addr to{};
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                to = info.ipi_addr;
            }
        }
        const std::string datagram(bytes, static_cast<std::size_t>(got));
        const receivers::Fields read = receivers::SplitDatagram(datagram);

        const std::string toText = AddressText(to);
        std::unique_ptr<receivers::Receiver>& pc = pcs[toText];
        if (!pc) {
            std::string host = "pc-" + toText;
            for (char& c : host) c = c == '.' ? '-' : c;
            const auto mode = modes.find(toText);
            pc = receivers::MakeReceiver(mode == modes.end() ? "iptux" : mode->second, host);
        }
        const receivers::Taken taken = pc->Take(datagram, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
        const auto reader = readAfter.find(toText);
        if (taken.shown && reader != readAfter.end() && pc->Open(0)) {
            readings.push_back({NowMs() + reader->second, toText, to});
            readAfter.erase(reader);
        }

        std::fprintf(log, "%.1f\t%s\t%s:%u\t%s\t%lu\t%s\t%d\n", NowMs() - start, toText.c_str(),
                     AddressText(from.sin_addr).c_str(), ntohs(from.sin_port), EscapedLine(read.packet).c_str(),
                     static_cast<unsigned long>(receivers::StrtoulOf32Bits(read.command)),
                     EscapedLine(read.text).c_str(), taken.shown ? 1 : 0);
        std::fflush(log);
        for (const receivers::Answer& answer : taken.answers) {
            Answer(fd, to, from.sin_addr, answer.port, answer.datagram);
        }
    }
    std::fclose(log);
    if (reads != nullptr) std::fclose(reads);
    return 0;
}
