// The section queue: order, auto-delete, exceptions, and a shutdown that never waits for a
// request inside its platform call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/LogFile.h"
#include "si/SectionCallback.h"
#include "si/SectionRequest.h"
#include "si/WorkItem.h"
#include "si/WorkQueue.h"

using namespace std::chrono_literals;

namespace {

// Records its id when run and counts its own destruction, which shows whether the queue deleted
// it. The order list has no lock, so it needs a queue with one worker and may be read only once
// that worker is done with the jobs.
struct Counting : CWorkItem {
    std::vector<int>* order;
    std::atomic<int>* destroyed;
    int id;
    bool throws = false;
    Counting(std::vector<int>* o, std::atomic<int>* d, int i) : order(o), destroyed(d), id(i) {}
    ~Counting() override { ++*destroyed; }
    void Run() override {
        order->push_back(id);
        // Thrown after the id is recorded, so a failing job still shows in the order.
        if (throws) throw std::runtime_error("job failed");
    }
};

// A section element stand-in: answers after `delay`, or blocks until released.
struct FakeSource : ISectionSource {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::chrono::milliseconds delay{0};
    bool block = false;
    HRESULT result = S_OK;
    std::optional<std::uint16_t> lastExtension;
    HRESULT ReadSections(std::uint16_t, std::uint8_t tableId, std::optional<std::uint16_t> ext,
                         std::uint32_t, bool,
                         std::vector<std::vector<std::uint8_t>>& sections) override {
        // The count and the extension are stored before `inside` turns true, so a test that has
        // seen `inside` can rely on both.
        ++calls;
        lastExtension = ext;
        inside = true;
        if (block) {
            std::unique_lock<std::mutex> l(m);
            // The predicate covers a Release that comes before the wait.
            cv.wait(l, [&] { return release; });
        } else {
            std::this_thread::sleep_for(delay);
        }
        inside = false;
        if (FAILED(result)) return result;
        // Sections of 4, 5 and 2 bytes: the first sits exactly at the smallest size that is
        // delivered, the last below it.
        sections = {{tableId, 0xB0, 0x01, 0x00}, {tableId, 0xB0, 0x02, 0x01, 0x02}, {tableId, 1}};
        return S_OK;
    }
    void Release() {
        std::lock_guard<std::mutex> l(m);
        release = true;
        cv.notify_all();
    }
};

struct Host : ISectionRequestHost {
    std::shared_ptr<ISectionSource> source;
    HRESULT hr = S_OK;
    std::vector<std::uint16_t> lent;
    std::mutex m;
    HRESULT GetSectionSource(std::shared_ptr<ISectionSource>* out) override {
        *out = FAILED(hr) ? nullptr : source;
        // No source and no error is answered with S_FALSE, so a request can tell a missing section
        // element from a failed query.
        if (!source && SUCCEEDED(hr)) return S_FALSE;
        return hr;
    }
    void LendPidSlot(std::uint16_t pid) override {
        std::lock_guard<std::mutex> l(m);
        lent.push_back(pid);
    }
};

struct Collector : ISectionCallback {
    std::mutex m;
    std::vector<std::pair<std::size_t, std::uint16_t>> got;
    bool keepGoing = true;
    bool OnSection(const std::uint8_t*, std::uint32_t size, std::uint16_t ext) override {
        std::lock_guard<std::mutex> l(m);
        got.emplace_back(size, ext);
        return keepGoing;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return got.size();
    }
};

// Polls every millisecond and gives up after the limit, so a condition that never comes true fails
// the test instead of hanging it.
template <typename Pred>
bool WaitFor(Pred p, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!p()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(WorkQueue, RunsJobsInOrderDeletesThemAndSurvivesExceptions) {
    std::vector<int> order;
    std::atomic<int> destroyed{0};
    {
        CWorkQueue queue(1, true);
        for (int i = 0; i < 20; ++i) {
            auto* job = new Counting(&order, &destroyed, i);
            // The fourth job throws; the sixteen behind it must still run on the same worker.
            job->throws = (i == 3);
            queue.Post(job);
        }
        // A job is destroyed after its Run, so 20 destructions mean the order is complete and the
        // throwing job was deleted too.
        ASSERT_TRUE(WaitFor([&] { return destroyed.load() == 20; }));
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(WorkQueue, PostAfterShutdownDestroysTheJob) {
    std::vector<int> order;
    std::atomic<int> destroyed{0};
    CWorkQueue queue;
    queue.Shutdown();
    // Post still answers true and destroys the job before it returns, hence the check without
    // waiting.
    EXPECT_TRUE(queue.Post(new Counting(&order, &destroyed, 1)));
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(order.empty());
}

TEST(SectionRequest, DeliversSectionsOfAtLeastFourBytesWithTheFilterExtension) {
    auto source = std::make_shared<FakeSource>();
    Host host;
    host.source = source;
    Collector callback;
    SectionFilter filter;
    filter.useTableIdExtension = true;
    filter.tableIdExtension = 0x1234;
    CSectionRequest request(true, 0x12, 0x4E, &filter, 10000, &callback, &host);
    request.Run();
    ASSERT_EQ(callback.got.size(), 2u);  // the 2-byte one is not delivered
    EXPECT_EQ(callback.got[0], (std::pair<std::size_t, std::uint16_t>{4, 0x1234}));
    EXPECT_EQ(source->lastExtension, std::optional<std::uint16_t>(0x1234));
    // The request names its PID first and hands in 0 when the read is over.
    EXPECT_EQ(host.lent, (std::vector<std::uint16_t>{0x12, 0}));

    // A callback answering false ends delivery: of the two sections long enough, only the first
    // arrives. Without a filter the callback gets extension 0, while the source gets no extension
    // at all.
    Collector stopper;
    stopper.keepGoing = false;
    CSectionRequest once(true, 0x14, 0x73, nullptr, 10000, &stopper, &host);
    once.Run();
    ASSERT_EQ(stopper.got.size(), 1u);
    EXPECT_EQ(stopper.got[0].second, 0);
    EXPECT_EQ(source->lastExtension, std::nullopt);
}

TEST(SectionRequest, NoSectionElementDoesNothingAndInterfaceFailureIsReported) {
    std::string shown;
    CSectionRequest* showing = nullptr;
    bool cancelReturned = false;
    std::future<void> cancel;  // outlives the message, so a blocked cancel fails the test
    SetMessagePresenter([&](const std::string& text) {
        shown = text;
        // The message waits for the user-interface thread, which may be in Shutdown cancelling
        // this very request: the cancel must not wait for the message.
        if (showing) {
            // Destroying a future from std::async waits for its task. Held inside the presenter,
            // it would block there and undo the 5 s limit.
            cancel = std::async(std::launch::async, [&] { showing->Cancel(); });
            cancelReturned = cancel.wait_for(5s) == std::future_status::ready;
        }
        return 1;
    });
    Host host;
    Collector callback;
    CSectionRequest none(true, 0x12, 0x4E, nullptr, 100, &callback, &host);
    none.Run();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(host.lent.empty());
    host.source = std::make_shared<FakeSource>();
    // A source is present but the query fails: unlike S_FALSE above, this has to be shown.
    host.hr = E_NOINTERFACE;
    CSectionRequest failing(true, 0x12, 0x4E, nullptr, 100, &callback, &host);
    showing = &failing;
    failing.Run();
    EXPECT_TRUE(cancelReturned);
    EXPECT_EQ(shown,
              "FAILED(hr=0x80004002) in pSectionFilter->QueryInterface(IID_IMpeg2Data, "
              "(void**)&pIMpeg2Data)\n");
    EXPECT_EQ(callback.Count(), 0u);
    // The presenter refers to locals of this test, so it must be removed before they go.
    SetMessagePresenter(nullptr);
}

TEST(SectionRequest, FailedPlatformCallDeliversNothing) {
    auto source = std::make_shared<FakeSource>();
    source->result = E_FAIL;
    Host host;
    host.source = source;
    Collector callback;
    CSectionRequest request(true, 0x12, 0x4E, nullptr, 100, &callback, &host);
    request.Run();
    EXPECT_EQ(callback.Count(), 0u);
    // The trailing 0 is expected after a failed read as well.
    EXPECT_EQ(host.lent, (std::vector<std::uint16_t>{0x12, 0}));
}

// Shutdown while a request sits in its platform call: returns at once, the request delivers
// nothing and does not touch the host afterwards; pending requests are destroyed unrun.
TEST(WorkQueue, ShutdownDoesNotWaitForRunningRequestWhichThenDeliversNothing) {
    auto source = std::make_shared<FakeSource>();
    source->block = true;
    auto host = std::make_unique<Host>();
    host->source = source;
    Collector callback;
    auto queue = std::make_unique<CWorkQueue>(1, true);
    queue->Post(new CSectionRequest(true, 0x12, 0x4E, nullptr, 10000, &callback, host.get()));
    queue->Post(new CSectionRequest(true, 0x14, 0x73, nullptr, 10000, &callback, host.get()));
    ASSERT_TRUE(WaitFor([&] { return source->inside.load(); }));
    const auto t0 = std::chrono::steady_clock::now();
    queue->Shutdown();
    queue.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    const auto lentBefore = host->lent;
    host.reset();  // the section service may go away now
    source->Release();
    ASSERT_TRUE(WaitFor([&] { return !source->inside.load(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callback.Count(), 0u);
    EXPECT_EQ(source->calls.load(), 1);
    EXPECT_EQ(lentBefore, (std::vector<std::uint16_t>{0x12}));
    // The worker still holds the source while it finishes; afterwards only we do.
    ASSERT_TRUE(WaitFor([&] { return source.use_count() == 1; }));
}
