// The single-instance guard over a local socket endpoint.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "TestEnv.h"
#include "app/InstanceChecker.h"
#include "ui/WindowRaise.h"

namespace {
// Plays a first and a second start against one socket endpoint within a single process.
// StartSecond() asks from another thread while the calling thread processes events, because the
// first checker answers through that event loop. MakeStaleEndpoint() leaves a socket file without
// a listener, which a new instance must not take for a running one. Each test creates its TestEnv
// before it asks for an endpoint.
struct ClientResult {
    bool running = false;
    quintptr window = 0;
};

// A second start: its own checker on another thread, while this thread serves the first.
ClientResult StartSecond(const QString& endpoint) {
    ClientResult result;
    // Only this flag is read while the thread runs; `result` is read after join(), so it needs no
    // lock.
    std::atomic<bool> done{false};
    std::thread second([&] {
        CInstanceChecker checker(endpoint);
        result.running = checker.IsRunning();
        if (result.running) result.window = checker.ActivateRunning();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    QCoreApplication::processEvents();
    return result;
}

// What an instance that crashed leaves behind: a socket file nobody listens on.
void MakeStaleEndpoint(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // Strictly less leaves room for the terminating zero, which the zeroed `addr` already holds.
    ASSERT_LT(static_cast<std::size_t>(p.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
    // Binding creates the file and fails if the path exists, so the caller's earlier instance must
    // have removed its own. Closing the descriptor leaves the file in place.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}
}  // namespace

TEST(InstanceChecker, EndpointIsInstanceCheckPlusNameInTheRuntimeFolder) {
    TestEnv env;
    EXPECT_EQ(CInstanceChecker::EndpointFor("VornTV"), env.Runtime("InstanceCheckVornTV"));
    EXPECT_NE(CInstanceChecker::EndpointFor("VornTV"), CInstanceChecker::EndpointFor("Copy"));
}

TEST(InstanceChecker, SecondStartRestoresAndRaisesTheFirstWindow) {
    TestEnv env;
    const QString endpoint = CInstanceChecker::EndpointFor(env.Unique("VornTV"));
    QWidget window;
    window.show();
    window.showMinimized();
    CInstanceChecker first(endpoint);
    EXPECT_FALSE(first.IsRunning());
    ASSERT_TRUE(first.Register(RaiseActivator(&window)));
    EXPECT_TRUE(first.IsRegistered());

    const ClientResult second = StartSecond(endpoint);
    EXPECT_TRUE(second.running);
    EXPECT_EQ(second.window, static_cast<quintptr>(window.winId()));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    // A later registration finds the first one and stores nothing.
    CInstanceChecker late(endpoint);
    EXPECT_FALSE(late.Register(RaiseActivator(&window)));
    EXPECT_FALSE(late.IsRegistered());
}

TEST(InstanceChecker, HiddenWindowStaysHiddenButTheSecondStartStillSeesTheFirst) {
    TestEnv env;
    const QString endpoint = CInstanceChecker::EndpointFor(env.Unique("VornTV"));
    QWidget window;  // never shown: in the tray
    CInstanceChecker first(endpoint);
    ASSERT_TRUE(first.Register(RaiseActivator(&window)));
    const ClientResult second = StartSecond(endpoint);
    EXPECT_TRUE(second.running);
    EXPECT_NE(second.window, 0u);
    EXPECT_FALSE(window.isVisible());
}

TEST(InstanceChecker, EndedOrCrashedInstanceLeavesNoRunningOne) {
    TestEnv env;
    const QString endpoint = CInstanceChecker::EndpointFor(env.Unique("VornTV"));
    {
        CInstanceChecker first(endpoint);
        ASSERT_TRUE(first.Register(CInstanceChecker::Activator([] { return quintptr(7); })));
        // Asked while `first` is still alive; the end of this scope destroys it and must free the
        // endpoint.
        EXPECT_EQ(StartSecond(endpoint).window, 7u);
    }
    EXPECT_FALSE(StartSecond(endpoint).running);

    MakeStaleEndpoint(endpoint);
    CInstanceChecker next(endpoint);
    EXPECT_FALSE(next.IsRunning());
    EXPECT_EQ(next.ActivateRunning(), 0u);
    // Registration has to succeed although the stale socket file is still in the way.
    ASSERT_TRUE(next.Register(CInstanceChecker::Activator([] { return quintptr(9); })));
    EXPECT_EQ(StartSecond(endpoint).window, 9u);
}

// Two starts close together: the first passes the start-up check, the second, checking before
// the first has its window and listens, finds the claim taken, waits for it to listen and
// raises it; only one instance runs. A third checker meanwhile neither runs nor registers.
TEST(InstanceChecker, AStartWhileTheFirstIsStillStartingRaisesIt) {
    TestEnv env;
    const QString endpoint = CInstanceChecker::EndpointFor(env.Unique("VornTV"));
    CInstanceChecker first(endpoint);
    ASSERT_FALSE(first.IsRunning());  // its start-up check; no window yet

    ClientResult result;
    std::atomic<bool> checked{false}, done{false};
    std::thread second([&] {
        CInstanceChecker checker(endpoint);
        result.running = checker.IsRunning();
        checked = true;
        if (result.running) result.window = checker.ActivateRunning();
        done = true;
    });
    while (!checked) std::this_thread::yield();
    EXPECT_TRUE(result.running);
    CInstanceChecker third(endpoint);
    EXPECT_TRUE(third.IsRunning());
    EXPECT_FALSE(third.Register(CInstanceChecker::Activator([] { return quintptr(3); })));

    // The first instance's main window comes up and registers.
    EXPECT_FALSE(first.IsRunning());
    EXPECT_TRUE(first.Register(CInstanceChecker::Activator([] { return quintptr(11); })));
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    EXPECT_EQ(result.window, 11u);
    EXPECT_FALSE(third.IsRegistered());
}

// An instance that ends before it listens frees its claim: the start that waited for it gives
// up at once, and the next start runs.
TEST(InstanceChecker, AStartWaitingForAnInstanceThatEndsGivesUp) {
    TestEnv env;
    const QString endpoint = CInstanceChecker::EndpointFor(env.Unique("VornTV"));
    auto first = std::make_unique<CInstanceChecker>(endpoint);
    ASSERT_FALSE(first->IsRunning());
    CInstanceChecker second(endpoint);
    ASSERT_TRUE(second.IsRunning());
    std::thread ends([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.reset();
    });
    EXPECT_EQ(second.ActivateRunning(), 0u);
    ends.join();
    CInstanceChecker next(endpoint);
    EXPECT_FALSE(next.IsRunning());
}
