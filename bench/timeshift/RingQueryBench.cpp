// Position queries on the time-shift ring while its writer's file operations are slow: every
// write, create, close and delete of a backing file takes 100-300 ms (injected through the
// ring's file operations), the writer starts a new file every second of stream (fed unpaced), and a
// second thread asks GetAvailable and FindKeyPoint every millisecond, as the position slider does.
// Prints the queries' waits (min / median / max, and how many took over 5 ms); last, the longest
// wait against the 5 ms goal. With "system" as second argument the ring uses the system's calls,
// for slowing them down from outside, as in
//   strace -f -qq -o /dev/null -e trace=write,openat,close,unlink
//       -e inject=write,openat,close,unlink:delay_enter=200000 bench_timeshift_queries 10 system
// Usage: bench_timeshift_queries [seconds, default 10] [system]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter/streambuffer/StreamBufferRing.h"

namespace {

using Clock = std::chrono::steady_clock;

class CSlowFileOps : public IStreamBufferFileOps {
public:
    int Open(const std::string& path, int flags, mode_t mode) override {
        ++opens;
        Pause();
        return ::open(path.c_str(), flags, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        Pause();
        return ::write(fd, data, size);
    }
    int Close(int fd) override {
        ++closes;
        Pause();
        return ::close(fd);
    }
    int Unlink(const std::string& path) override {
        ++unlinks;
        Pause();
        return ::unlink(path.c_str());
    }
    std::atomic<int> operations{0}, opens{0}, closes{0}, unlinks{0};

private:
    void Pause() {
        int ms;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ms = std::uniform_int_distribution<int>(100, 300)(m_random);
        }
        ++operations;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::mutex m_lock;
    std::mt19937 m_random{23};
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    char pattern[] = "/tmp/bench-ring-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        std::perror("cannot make a folder in /tmp");
        return 1;
    }
    StreamBufferSettings settings;
    settings.minFiles = 2;
    settings.maxFiles = 3;
    // A new file every second of stream: a close, a delete and a create about every second.
    settings.durationSeconds = 1;
    settings.freeSpaceReserveMiB = 0;
    auto ring = CStreamBufferRing::Create(made, settings);
    auto ops = std::make_shared<CSlowFileOps>();
    const bool system = argc > 2 && std::string(argv[2]) == "system";
    if (!system) ring->SetFileOps(ops);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // 100 packets each 100 ms of stream, a key point each 500 ms.
        std::vector<std::uint8_t> packets(188 * 100, 0xFF);
        for (std::size_t at = 0; at < packets.size(); at += 188) {
            packets[at] = 0x47;
            packets[at + 1] = 0x01;
            packets[at + 2] = 0x00;
        }
        std::int64_t time = 0;
        while (!stop) {
            for (int step = 0; step < 20 && !stop; ++step, time += 1'000'000)
                ring->Write(packets.data(), packets.size(), time, step % 5 == 0, false);
        }
    });
    std::vector<double> waits;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        std::int64_t earliest = 0, latest = 0;
        CStreamBufferRing::KeyPoint point;
        ring->GetAvailable(&earliest, &latest);
        ring->FindKeyPoint((earliest + latest) / 2, &point);
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    writer.join();
    const int files = static_cast<int>(ring->BackingFiles().size());
    ring.reset();
    std::error_code ec;
    std::filesystem::remove_all(made, ec);

    std::sort(waits.begin(), waits.end());
    const auto over = std::count_if(waits.begin(), waits.end(), [](double w) { return w > 5; });
    if (system)
        std::printf("%zu position queries, the system's file operations, %d files at the end\n",
                    waits.size(), files);
    else
        std::printf(
            "%zu position queries during %d slow file operations (100-300 ms each: %d "
            "creates, %d closes, %d deletes, the rest writes), %d files at the end\n",
            waits.size(), ops->operations.load(), ops->opens.load(), ops->closes.load(),
            ops->unlinks.load(), files);
    std::printf("query wait: min %.3f / median %.3f / max %.3f ms; over 5 ms: %ld\n", waits.front(),
                waits[waits.size() / 2], waits.back(), static_cast<long>(over));
    std::printf("longest query wait / 5 ms goal: %.3f\n", waits.back() / 5.0);
    return 0;
}
