// How many copies of one Windows program run under one Wine prefix, and how
// much memory they hold together, sampled from /proc:
//   copies_sampler --prefix WINEPREFIX --program Netsend.exe --every-ms 100 --out FILE
// A copy is a process whose first argument is <program>, or ends in
// \<program> or /<program> (any case), and whose environment names the
// prefix. Its memory is the Pss line of /proc/<pid>/smaps_rollup: the pages
// it shares with the other copies and with Wine's own processes are split
// among them, not counted again for each. Until SIGTERM; then FILE gets the
// peaks and the number of samples, and the largest single copy seen (in a
// group send, the courier) with the most threads any copy had and the
// largest address space (VmSize) any copy took; and, once the copies were
// more than one, what the one left alone (the courier, its window up)
// held at most and at its last sample: its Pss, threads and address space,
// over how many samples.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

volatile sig_atomic_t stopping = 0;

// A process may end while its files are read: what was read is returned.
std::string ReadAll(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's start time (field 22 of stat) tells a reused pid apart.
std::string StartTime(const std::string& pid) {
    const std::string stat = ReadAll("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::size_t field = 2, at = close + 1;
    while (field < 22 && at != std::string::npos) {
        at = stat.find(' ', at + 1);
        ++field;
    }
    return at == std::string::npos ? std::string() : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string prefix, program, out;
    long everyMs = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--prefix") prefix = argv[i + 1];
        if (option == "--program") program = argv[i + 1];
        if (option == "--every-ms") everyMs = std::atol(argv[i + 1]);
        if (option == "--out") out = argv[i + 1];
    }
    if (prefix.empty() || program.empty() || out.empty() || everyMs <= 0) {
        std::fprintf(stderr, "usage: copies_sampler --prefix DIR --program NAME --every-ms N --out FILE\n");
        return 2;
    }
    signal(SIGTERM, [](int) { stopping = 1; });
    signal(SIGINT, [](int) { stopping = 1; });
    const std::string wanted = Lower(program);
    const std::string prefixEntry = "WINEPREFIX=" + prefix;

    // A process is taken for a copy once its command line names the program
    // (while Wine starts it, it names Wine's loader); the answer is kept.
    std::map<std::string, bool> copiesKnown;
    long samples = 0, peakCopies = 0, peakPssKb = 0, largestPssKb = 0, mostThreads = 0, largestVmKb = 0;
    long aloneSamples = 0, alonePssKb = 0, aloneThreads = 0, aloneVmKb = 0, lastPssKb = 0, lastThreads = 0;
    double slowestMs = 0;
    while (!stopping) {
        const double began = NowMs();
        long copies = 0, pssKb = 0, threadsNow = 0, vmNow = 0;
        std::map<std::string, bool> stillThere;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                const std::string pid = entry->d_name;
                if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
                const std::string key = pid + "/" + StartTime(pid);
                bool isCopy = copiesKnown.count(key) != 0;
                if (!isCopy) {
                    const std::string cmdline = ReadAll("/proc/" + pid + "/cmdline");
                    const std::string first = Lower(cmdline.substr(0, cmdline.find('\0')));
                    const bool named =
                        first == wanted ||
                        (first.size() > wanted.size() &&
                         first.compare(first.size() - wanted.size(), wanted.size(), wanted) == 0 &&
                         (first[first.size() - wanted.size() - 1] == '\\' ||
                          first[first.size() - wanted.size() - 1] == '/'));
                    if (named) {
                        const std::string environment = ReadAll("/proc/" + pid + "/environ");
                        std::size_t at = 0;
                        while (at < environment.size()) {
                            const std::size_t end = environment.find('\0', at);
                            if (environment.compare(at, end - at, prefixEntry) == 0) isCopy = true;
                            if (end == std::string::npos) break;
                            at = end + 1;
                        }
                    }
                }
                if (!isCopy) continue;
                stillThere[key] = true;
                const std::string rollup = ReadAll("/proc/" + pid + "/smaps_rollup");
                const auto line = rollup.find("\nPss:");
                if (line == std::string::npos) continue;
                ++copies;
                const long own = std::atol(rollup.c_str() + line + 5);
                pssKb += own;
                largestPssKb = std::max(largestPssKb, own);
                const std::string status = ReadAll("/proc/" + pid + "/status");
                if (const auto threads = status.find("\nThreads:"); threads != std::string::npos) {
                    threadsNow = std::atol(status.c_str() + threads + 9);
                    mostThreads = std::max(mostThreads, threadsNow);
                }
                // A 32-bit copy's address space is what its threads' stacks fill.
                if (const auto size = status.find("\nVmSize:"); size != std::string::npos) {
                    vmNow = std::atol(status.c_str() + size + 8);
                    largestVmKb = std::max(largestVmKb, vmNow);
                }
            }
            closedir(proc);
        }
        copiesKnown.swap(stillThere);
        ++samples;
        if (copies == 1 && peakCopies > 1) {
            ++aloneSamples;
            alonePssKb = std::max(alonePssKb, pssKb);
            aloneThreads = std::max(aloneThreads, threadsNow);
            aloneVmKb = std::max(aloneVmKb, vmNow);
            lastPssKb = pssKb;
            lastThreads = threadsNow;
        }
        peakCopies = std::max(peakCopies, copies);
        peakPssKb = std::max(peakPssKb, pssKb);
        const double took = NowMs() - began;
        slowestMs = std::max(slowestMs, took);
        if (took < static_cast<double>(everyMs)) {
            const long rest = everyMs - static_cast<long>(took);
            timespec pause{rest / 1000, (rest % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    FILE* result = std::fopen(out.c_str(), "w");
    if (result == nullptr) return 1;
    std::fprintf(result,
                 "samples=%ld\npeak_copies=%ld\npeak_pss_kb=%ld\nlargest_copy_pss_kb=%ld\nmost_threads=%ld\n"
                 "largest_address_space_kb=%ld\nslowest_sample_ms=%.0f\nalone_samples=%ld\nalone_pss_kb=%ld\n"
                 "alone_threads=%ld\nalone_address_space_kb=%ld\nalone_last_pss_kb=%ld\nalone_last_threads=%ld\n",
                 samples, peakCopies, peakPssKb, largestPssKb, mostThreads, largestVmKb, slowestMs, aloneSamples,
                 alonePssKb, aloneThreads, aloneVmKb, lastPssKb, lastThreads);
    std::fclose(result);
    return 0;
}
