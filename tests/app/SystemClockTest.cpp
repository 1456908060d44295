// The clock that follows the broadcast, against a fake timedate1 service on a private bus.
// The machine's clock is never touched: the direct fallback is a recorder here too.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/TimedatedSystemClock.h"
#include "tests/common/PrivateBus.h"

namespace {

// org.freedesktop.timedate1 as far as SetTime goes: records each call, then accepts it or
// answers with an access error.
class FakeTimedated : public QDBusVirtualObject {
public:
    struct Call {
        qint64 usec;
        bool relative;
        bool interactive;
    };
    // Read anew for each SetTime, so a test can switch the answer while the service stays
    // registered.
    std::atomic<bool> refuse{false};

    QString introspect(const QString&) const override { return {}; }
    // Returning false marks the message as not handled, so a call with another name or argument
    // count is not recorded. A valid one is recorded before the reply goes out, so it is already
    // in Calls() when the caller has its answer.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("SetTime") || message.arguments().size() != 3)
            return false;
        const QList<QVariant> args = message.arguments();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The order follows the SetTime signature: microseconds, relative flag, interactive
            // flag.
            m_calls.push_back({args[0].toLongLong(), args[1].toBool(), args[2].toBool()});
        }
        connection.send(refuse ? message.createErrorReply(
                                     QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                     QStringLiteral("Permission denied"))
                               : message.createReply());
        return true;
    }
    // Hands out a copy made under the lock, so the caller can inspect it while further calls
    // arrive.
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Stands in for setting the real clock: it notes the requested time and returns a chosen result, 0
// for success.
struct FallbackRecorder {
    std::mutex mutex;
    std::vector<timespec> calls;
    int answer = -1;  // EPERM-like refusal unless a test says otherwise

    // The function holds a pointer to this recorder, which must therefore outlive the clock using
    // it. The answer is read at call time, so changing it affects a clock that already exists.
    CTimedatedSystemClock::SetRealtimeFunction Function() {
        return [this](const timespec& ts) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(ts);
            return answer;
        };
    }
};

// Runs SetUtc on a thread of its own (as the section worker does) while this thread serves
// the fake service's connection.
bool SetOnWorker(CTimedatedSystemClock& clock, const ISystemClock::UtcDateTime& utc) {
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    // Capturing by reference is sound because the thread is joined before this function returns.
    std::thread worker([&] { done.set_value(clock.SetUtc(utc)); });
    QDeadlineTimer deadline(30000);
    // Alternates between waiting 5 ms for the result and up to 5 ms of event handling. Without the
    // event handling the fake could not reply while the worker waits for it. The deadline ends the
    // event handling, not the worker; join still waits for that.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    return result.get();
}

constexpr ISystemClock::UtcDateTime k19931013{1993, 10, 13, 12, 45, 0};
// 1993-10-13 is day 8686 after 1970-01-01: 8686 * 86400 + 45900 seconds for 12:45 gives 750516300.
// The LL suffix keeps the product in 64 bits.
constexpr qint64 k19931013Usec = 750516300LL * 1000000;

class SystemClockTest : public ::testing::Test {
protected:
    // A skip here also skips the test body, but TearDown still runs, which is why it checks
    // m_service first.
    void SetUp() override {
        if (m_bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        m_service.emplace(
            QDBusConnection::connectToBus(m_bus.Address(), QStringLiteral("fake-timedated")));
        ASSERT_TRUE(m_service->isConnected());
    }
    void TearDown() override {
        if (!m_service) return;
        // The connection closes only when its last reference is gone, so our own handle is dropped
        // before the named one. The next test can then reuse the name for its own bus.
        m_service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-timedated"));
    }
    // The object is registered before the name, so whoever sees the name on the bus finds the
    // object already answering.
    void Serve() {
        ASSERT_TRUE(m_service->registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"),
                                                     &m_fake));
        ASSERT_TRUE(m_service->registerService(QStringLiteral("org.freedesktop.timedate1")));
    }

    vorn_test::CPrivateBus m_bus;
    std::optional<QDBusConnection> m_service;
    FakeTimedated m_fake;
    FallbackRecorder m_fallback;
};

}  // namespace

TEST_F(SystemClockTest, AsksTimedatedForAnAbsoluteNonInteractiveUtcTime) {
    Serve();
    CTimedatedSystemClock clock(m_bus.Address(), m_fallback.Function());
    EXPECT_TRUE(SetOnWorker(clock, k19931013));
    const auto calls = m_fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].usec, k19931013Usec);
    EXPECT_FALSE(calls[0].relative);
    EXPECT_FALSE(calls[0].interactive);
    // An accepted SetTime ends the matter: the direct setting must not run as well.
    EXPECT_TRUE(m_fallback.calls.empty());
}

TEST_F(SystemClockTest, FallsBackToTheRealtimeClockWhenRefusedOrAbsentAndStaysSilent) {
    {  // timedated refuses: the direct setting is tried, and its refusal answers false
        Serve();
        m_fake.refuse = true;
        CTimedatedSystemClock clock(m_bus.Address(), m_fallback.Function());
        EXPECT_FALSE(SetOnWorker(clock, k19931013));
        ASSERT_EQ(m_fallback.calls.size(), 1u);
        // The same moment as in the request to timedated, now as whole seconds with no nanosecond
        // part.
        EXPECT_EQ(m_fallback.calls[0].tv_sec, 750516300);
        EXPECT_EQ(m_fallback.calls[0].tv_nsec, 0);
        // The same clock object now sees the direct setting succeed, so SetUtc answers true
        // although timedated still refuses.
        m_fallback.answer = 0;
        EXPECT_TRUE(SetOnWorker(clock, k19931013));
        // One request per SetUtc: an earlier refusal does not stop the clock from asking timedated
        // again.
        EXPECT_EQ(m_fake.Calls().size(), 2u);
    }
    {  // no timedated on the bus at all, or no bus
        m_fallback.calls.clear();
        // Gives up only the name; calls addressed to it no longer reach the fake. The recorder
        // still answers 0 from the block above, so both calls below expect true.
        m_service->unregisterService(QStringLiteral("org.freedesktop.timedate1"));
        CTimedatedSystemClock clock(m_bus.Address(), m_fallback.Function());
        EXPECT_TRUE(SetOnWorker(clock, k19931013));
        CTimedatedSystemClock noBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                    m_fallback.Function());
        EXPECT_TRUE(SetOnWorker(noBus, k19931013));
        // One call from the clock without a service and one from the clock without a bus.
        EXPECT_EQ(m_fallback.calls.size(), 2u);
    }
}

TEST(SystemClock, ImpossibleDatesAreNotSet) {
    FallbackRecorder fallback;
    CTimedatedSystemClock clock(QStringLiteral("unix:path=/nonexistent/bus"), fallback.Function());
    // The first five entries each break one field: day, month, hour, minute, second. The last is a
    // real date, but one second before the epoch.
    const ISystemClock::UtcDateTime bad[] = {{1993, 2, 30, 12, 0, 0},   {1993, 13, 1, 0, 0, 0},
                                             {1993, 10, 13, 24, 0, 0},  {1993, 10, 13, 12, 60, 0},
                                             {1993, 10, 13, 12, 0, 60}, {1969, 12, 31, 23, 59, 59}};
    for (const auto& utc : bad) EXPECT_FALSE(clock.SetUtc(utc));
    // This is the telling check: the recorder answers -1 by default, so SetUtc would be false even
    // if a bad date had got through to it.
    EXPECT_TRUE(fallback.calls.empty());
    // 10957 days * 86400 = 946684800 seconds. An empty result becomes 0 and fails the comparison.
    EXPECT_EQ(CTimedatedSystemClock::UtcMicroseconds({2000, 1, 1, 0, 0, 0}).value_or(0),
              946684800LL * 1000000);
    // The system-bus clock is only built here, never asked: a test must not set the time.
    CTimedatedSystemClock real;
}
