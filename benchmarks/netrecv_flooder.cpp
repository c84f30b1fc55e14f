// The flood of netrecv-flood-bench.sh: datagrams at a steady rate from
// several loopback addresses at one receiver, for a while, mixed as a bad
// day on a LAN would mix them:
//   10 %  a new message (SENDMSG | SENDCHECKOPT | UTF8OPT), a number of its own
//   30 %  a copy of one of the last new messages of the same source, sent again
//   50 %  garbage: bytes at random, or a header that is almost right
//   10 %  oversize: 40,000 bytes, more than a receiver takes
// and every acknowledgement (RECVMSG) that comes back is counted by the
// number it names. Afterwards it waits a little for late answers and writes
//     sent=… new=… copies=… garbage=… oversize=… acknowledged_new=… acknowledgements=…
//     send_errors=… behind_ms=…  (how far the sender fell behind its rate at worst)
// and the numbers of the new messages, one a line, to <out>.numbers.
//   netrecv_flooder <port> <rate per second> <seconds> <sources> <out>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

struct Source {
    int socket = -1;
    std::deque<std::string> recent;  // its last new messages, to send again
};

std::mutex answersLock;
std::set<std::uint32_t> acknowledged;
std::atomic<std::uint64_t> acknowledgements{0};
std::atomic<bool> stop{false};

// "1:<packet>:<user>:<host>:33:<our number>"
void Count(const char* bytes, std::size_t length) {
    const std::string datagram(bytes, length);
    std::size_t at = 0;
    for (int colon = 0; colon < 4 && at != std::string::npos; ++colon) {
        at = datagram.find(':', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return;
    const std::size_t end = datagram.find(':', at);
    if (end == std::string::npos || datagram.substr(at, end - at) != "33") return;
    ++acknowledgements;
    const std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(datagram.c_str() + end + 1, nullptr, 10));
    std::lock_guard<std::mutex> lock(answersLock);
    acknowledged.insert(number);
}

void Listen(const std::vector<Source>& sources) {
    std::vector<pollfd> polls;
    for (const Source& source : sources) polls.push_back({source.socket, POLLIN, 0});
    char buffer[65536];
    while (!stop) {
        if (poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (pollfd& p : polls) {
            if (!(p.revents & POLLIN)) continue;
            while (true) {
                const ssize_t got = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got < 0) break;
                Count(buffer, static_cast<std::size_t>(got));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <port> <rate> <seconds> <sources> <out>\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::uint64_t rate = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seconds = std::strtoull(argv[3], nullptr, 10);
    const int sourceCount = std::atoi(argv[4]);
    const std::string out = argv[5];

    std::vector<Source> sources(static_cast<std::size_t>(sourceCount));
    for (int i = 0; i < sourceCount; ++i) {
        sources[i].socket = socket(AF_INET, SOCK_DGRAM, 0);
        int size = 4 << 20;
        setsockopt(sources[i].socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        setsockopt(sources[i].socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F000002u + static_cast<std::uint32_t>(i));  // 127.0.0.2 …
        if (bind(sources[i].socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("bind");
            return 1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::thread listener(Listen, std::cref(sources));
    std::mt19937 random(2425);
    std::uniform_int_distribution<int> percent(0, 99);
    const std::string oversize(40000, 'x');
    std::vector<std::uint32_t> numbers;
    std::uint64_t sent = 0, news = 0, copies = 0, garbage = 0, large = 0, errors = 0, behindNs = 0;
    std::uint32_t nextNumber = 1000;
    const std::uint64_t total = rate * seconds;
    const std::uint64_t start = NowNs();
    for (std::uint64_t i = 0; i < total; ++i) {
        // Paced against the clock, a millisecond's worth at a time.
        const std::uint64_t due = start + i * 1000000000ull / rate;
        std::uint64_t now = NowNs();
        if (now < due) {
            if (due - now > 200000) {
                timespec wait{0, static_cast<long>(due - now)};
                nanosleep(&wait, nullptr);
            }
        } else {
            behindNs = std::max(behindNs, now - due);
        }
        Source& source = sources[i % sources.size()];
        const int kind = percent(random);
        std::string datagram;
        if (kind < 10 || (kind < 40 && source.recent.empty())) {
            const std::uint32_t number = nextNumber++;
            datagram = "1:" + std::to_string(number) + ":flood" + std::to_string(i % sources.size()) +
                       ":FLOOD-PC:8388896:Сообщение потока № " + std::to_string(number) + std::string(1, '\0');
            source.recent.push_back(datagram);
            if (source.recent.size() > 8) source.recent.pop_front();
            numbers.push_back(number);
            ++news;
        } else if (kind < 40) {
            datagram = source.recent[static_cast<std::size_t>(random()) % source.recent.size()];
            ++copies;
        } else if (kind < 90) {
            if (kind < 65) {
                datagram.resize(static_cast<std::size_t>(random() % 200) + 1);
                for (char& c : datagram) c = static_cast<char>(random());
            } else {
                datagram = "1:" + std::to_string(random()) + "x:u:h:288:almost";  // a bad number token
            }
            ++garbage;
        } else {
            datagram = oversize;
            ++large;
        }
        if (sendto(source.socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            ++errors;
        }
        ++sent;
    }
    // Late answers: the receiver may still be working through its queue.
    std::size_t last = 0;
    for (int quiet = 0; quiet < 20;) {
        usleep(250000);
        std::size_t now;
        {
            std::lock_guard<std::mutex> lock(answersLock);
            now = acknowledged.size();
        }
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    stop = true;
    listener.join();

    std::size_t acknowledgedNew = 0;
    {
        std::lock_guard<std::mutex> lock(answersLock);
        for (std::uint32_t number : numbers) acknowledgedNew += acknowledged.count(number);
    }
    FILE* result = std::fopen(out.c_str(), "w");
    if (!result) return 1;
    std::fprintf(result,
                 "sent=%llu\nnew=%llu\ncopies=%llu\ngarbage=%llu\noversize=%llu\nacknowledged_new=%zu\n"
                 "acknowledgements=%llu\nsend_errors=%llu\nbehind_ms=%.1f\nelapsed_s=%.2f\n",
                 static_cast<unsigned long long>(sent), static_cast<unsigned long long>(news),
                 static_cast<unsigned long long>(copies), static_cast<unsigned long long>(garbage),
                 static_cast<unsigned long long>(large), acknowledgedNew,
                 static_cast<unsigned long long>(acknowledgements.load()), static_cast<unsigned long long>(errors),
                 static_cast<double>(behindNs) / 1e6, static_cast<double>(NowNs() - start) / 1e9);
    std::fclose(result);
    FILE* list = std::fopen((out + ".numbers").c_str(), "w");
    if (!list) return 1;
    for (std::uint32_t number : numbers) std::fprintf(list, "%u\n", number);
    std::fclose(list);
    return 0;
}
