#pragma once
// Tests of opening a named pipe: MakeFifo makes one in a test's folder, and EndsWithoutWaiting
// runs the call under test on its own thread and waits a bounded time for it. A call still
// held then (in the open, or a read, of the pipe that has no writer) is released by opening
// the pipe for writing once and closing it, and the answer is false: a fault fails the test
// instead of hanging it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace vorn_test {

inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

inline bool EndsWithoutWaiting(const std::string& fifo, const std::function<void()>& call,
                               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread worker([&] {
        call();
        done.set_value();
    });
    const bool inTime = ended.wait_for(bound) == std::future_status::ready;
    while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Succeeds only while a reader has the pipe open or waits in its open.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        // Lets a writer waiting in its open go on.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0) ::close(reader);
    }
    worker.join();
    return inTime;
}

}  // namespace vorn_test
