// How fast the group list reader goes through a big list, next to the
// plainest possible scan (memchr for CR over the same blocks), and how much
// memory it takes for a 10 MB and a 100 MB list, and for a gigabyte of zero
// bytes (one line no command can carry) under the group send's line limit.
//
// Build: the group_list_reader_bench target (tests/native/CMakeLists.txt).
// Run:   build/native/bin/group_list_reader_bench [repetitions]
// The lists are written to the temp directory and removed at the end.
#include "dispatch/core/group_list_reader.h"
#include "dispatch/core/message_rules.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t BlockSize = GroupListReader::DefaultBlockSize;
constexpr double Megabyte = 1e6;

// Reads a file in blocks through stdio, as the program reads its list.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const std::filesystem::path& path)
        : file_(std::fopen(path.c_str(), "rb")) {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(1);
        }
        // The reader already works in blocks; a second stdio buffer in
        // between would only add a copy.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~FileByteSource() override { std::fclose(file_); }
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity) override {
        return std::fread(buffer, 1, capacity, file_);
    }

private:
    std::FILE* file_;
};

// Removes the list files however main returns.
class TempFiles {
public:
    ~TempFiles() {
        for (const auto& path : paths_) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
    std::filesystem::path Make(const std::string& name) {
        paths_.push_back(std::filesystem::temp_directory_path() /
                         ("tavrix_bench_" + std::to_string(::getpid()) + "_" + name + ".lst"));
        return paths_.back();
    }

private:
    std::vector<std::filesystem::path> paths_;
};

struct ListInfo {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
};

// Writes machine names one per line, CR LF after each, until about
// `targetBytes`. Names vary in prefix and in the width of their number, so
// lines are of different lengths. Written through a small buffer: the
// generator must not itself make the process big.
ListInfo WriteList(const std::filesystem::path& path, std::uint64_t targetBytes) {
    static const char* const prefixes[] = {"PC-",   "WS-",    "BUH-",      "SKLAD-",
                                           "KASSA-", "SRV-",  "OFFICE-PC-", "NOTEBOOK-"};
    std::mt19937 random(12345u);
    std::uniform_int_distribution<int> pickPrefix(0, std::size(prefixes) - 1);
    std::uniform_int_distribution<int> pickWidth(3, 9);
    std::uniform_int_distribution<std::uint32_t> pickNumber(0, 999999999u);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<char> buffer;
    buffer.reserve(1 << 20);
    ListInfo info;
    char line[64];
    while (info.bytes < targetBytes) {
        const int width = pickWidth(random);
        std::uint32_t number = pickNumber(random);
        std::uint32_t limit = 1;
        for (int i = 0; i < width; ++i) limit *= 10;
        number %= limit;
        const int length = std::snprintf(line, sizeof line, "%s%0*u\r\n", prefixes[pickPrefix(random)],
                                         width, static_cast<unsigned>(number));
        buffer.insert(buffer.end(), line, line + length);
        info.bytes += static_cast<std::uint64_t>(length);
        ++info.lines;
        if (buffer.size() >= (1u << 20) - sizeof line) {
            std::fwrite(buffer.data(), 1, buffer.size(), file);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), file);
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return info;
}

struct PassResult {
    double seconds = 0;
    std::uint64_t lines = 0;
    std::uint64_t payload = 0;  // bytes of the lines, so no work is optimised away
};

PassResult ReaderPass(const std::filesystem::path& path, std::size_t lineLimit = GroupListReader::NoLineLimit) {
    const auto start = std::chrono::steady_clock::now();
    FileByteSource source(path);
    GroupListReader reader(source, BlockSize, lineLimit);
    PassResult result;
    while (!reader.AtEnd()) {
        const std::string_view line = reader.ReadLine();
        result.payload += line.size();
        ++result.lines;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

PassResult MemchrPass(const std::filesystem::path& path) {
    const auto start = std::chrono::steady_clock::now();
    FileByteSource source(path);
    const auto block = std::make_unique<char[]>(BlockSize);
    PassResult result;
    for (;;) {
        const std::size_t length = source.Read(block.get(), BlockSize);
        if (length == 0) break;
        const char* at = block.get();
        const char* const end = at + length;
        while (const void* found = std::memchr(at, '\r', static_cast<std::size_t>(end - at))) {
            ++result.lines;
            at = static_cast<const char*>(found) + 1;
        }
        result.payload += length;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

long PeakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// Reads the list once in a child process and reports the child's peak RSS,
// so each size is measured on its own. The parent stays small (it only ever
// held the generator's 1 MiB buffer), so what the child inherits is little.
void ReportPeakRss(const char* label, const std::filesystem::path& path,
                   std::size_t lineLimit = GroupListReader::NoLineLimit) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return;
    }
    if (child == 0) {
        const long before = PeakRssKib();
        const PassResult pass = ReaderPass(path, lineLimit);
        std::printf("peak RSS, %-12s %7.1f MiB (before reading %.1f MiB), %llu lines\n", label,
                    PeakRssKib() / 1024.0, before / 1024.0,
                    static_cast<unsigned long long>(pass.lines));
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TempFiles temp;

    const auto smallPath = temp.Make("10MB");
    const auto bigPath = temp.Make("100MB");
    const ListInfo small = WriteList(smallPath, 10'000'000);
    const ListInfo big = WriteList(bigPath, 100'000'000);
    std::printf("lists: %.1f MB (%llu lines), %.1f MB (%llu lines); block %zu bytes\n",
                small.bytes / Megabyte, static_cast<unsigned long long>(small.lines),
                big.bytes / Megabyte, static_cast<unsigned long long>(big.lines), BlockSize);
    std::printf("peak RSS, parent after writing: %.1f MiB\n", PeakRssKib() / 1024.0);

    ReportPeakRss("10 MB list:", smallPath);
    ReportPeakRss("100 MB list:", bigPath);
    // Sparse: a gigabyte of zero bytes that takes no room on the disk.
    const auto zerosPath = temp.Make("1GB-zeros");
    if (std::FILE* file = std::fopen(zerosPath.c_str(), "wb")) std::fclose(file);
    std::filesystem::resize_file(zerosPath, 1ull << 30);
    ReportPeakRss("1 GB zeros:", zerosPath, LongestRecipient(SendGroupPrefix));

    // Warm the page cache so both scans read from memory, then alternate them.
    ReaderPass(bigPath);
    MemchrPass(bigPath);
    std::vector<double> readerTimes, memchrTimes;
    for (int i = 0; i < repetitions; ++i) {
        const PassResult r = ReaderPass(bigPath);
        const PassResult m = MemchrPass(bigPath);
        if (r.lines != big.lines || m.lines != big.lines) {
            std::fprintf(stderr, "line counts differ: written %llu, reader %llu, memchr %llu\n",
                         static_cast<unsigned long long>(big.lines),
                         static_cast<unsigned long long>(r.lines),
                         static_cast<unsigned long long>(m.lines));
            return 1;
        }
        readerTimes.push_back(r.seconds);
        memchrTimes.push_back(m.seconds);
    }

    const double mb = big.bytes / Megabyte;
    const double readerBest = *std::min_element(readerTimes.begin(), readerTimes.end());
    const double memchrBest = *std::min_element(memchrTimes.begin(), memchrTimes.end());
    const double readerMedian = Median(readerTimes);
    const double memchrMedian = Median(memchrTimes);
    std::printf("%d repetitions over the %.1f MB list (MB = 10^6 bytes)\n", repetitions, mb);
    std::printf("reader: best %.3f s (%.0f MB/s), median %.3f s (%.0f MB/s)\n", readerBest,
                mb / readerBest, readerMedian, mb / readerMedian);
    std::printf("memchr: best %.3f s (%.0f MB/s), median %.3f s (%.0f MB/s)\n", memchrBest,
                mb / memchrBest, memchrMedian, mb / memchrMedian);
    std::printf("ratio reader/memchr: best %.2f, median %.2f\n", readerBest / memchrBest,
                readerMedian / memchrMedian);
    return 0;
}
