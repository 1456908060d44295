// The Linux DVB device on the real system calls, against the preloaded stand-in playing a demo
// multiplex: tuning and the figures, the PID filters and the whole multiplex, a frontend that
// never locks, an overflow, an unplug and the device's return, and a frontend another program
// holds. main() runs the tests in a child process with the stand-in preloaded and a private
// folder of its own, which it removes afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "device/linuxdvb/LinuxDvbFrontEnd.h"
#include "tests/common/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

DvbFrontEndInfo StandinInfo() {
    DvbFrontEndInfo info;
    const std::string adapter = Env("VORN_DVB_STANDIN_ROOT") + "/adapter0/";
    info.frontendPath = adapter + "frontend0";
    info.demuxPath = adapter + "demux0";
    info.dvrPath = adapter + "dvr0";
    info.systems = {DeliverySystem::DvbT, DeliverySystem::DvbT2};
    return info;
}

void Control(const std::string& text) {
    // Written aside and renamed, so the stand-in never reads half a file.
    const std::string path = Env("VORN_DVB_STANDIN_CONTROL");
    std::ofstream(path + ".new") << text;
    std::rename((path + ".new").c_str(), path.c_str());
}

// True once `condition` holds, checked every 20 ms for at most 5 s.
bool Eventually(const std::function<bool()>& condition) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

std::uint16_t PidOf(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
}

class StandinDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Control("");
        device = std::make_unique<CLinuxDvbFrontEnd>(StandinInfo(), RealDvbSysCalls());
        device->SetLockTimeoutMs(1500);
    }
    void TearDown() override { Control(""); }
    // The PIDs of the packets of about `ms` of stream, and their bytes.
    std::set<std::uint16_t> Pids(int ms, std::size_t* bytes = nullptr) {
        std::set<std::uint16_t> pids;
        std::vector<std::uint8_t> buffer(188 * 100);
        std::size_t total = 0;
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const std::uint32_t n =
                device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            EXPECT_EQ(n % 188, 0u);
            for (std::uint32_t i = 0; i < n; i += 188) {
                EXPECT_EQ(buffer[i], 0x47);
                pids.insert(PidOf(&buffer[i]));
            }
            total += n;
        }
        if (bytes) *bytes = total;
        return pids;
    }
    std::unique_ptr<CLinuxDvbFrontEnd> device;
};

TEST_F(StandinDeviceTest, TunesOnlyWhatTheBroadcastNamesAndFiltersPids) {
    ASSERT_EQ(device->Open(), 1);
    TuneRequest t2;
    t2.frequencyKHz = 474000;
    t2.system = DeliverySystem::DvbT2;
    EXPECT_EQ(device->Tune(t2), 0);
    EXPECT_EQ(device->Tune(482000, 22, 8), 0);
    ASSERT_EQ(device->Tune(474000, 21, 8), 1);
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    const FrontEndStatus s = device->Status();
    EXPECT_TRUE(s.locked);
    EXPECT_NEAR(s.level, 200, 1);  // the broadcast file's signal_level
    EXPECT_EQ(s.quality, 25);
    EXPECT_EQ(s.bitErrors, 0u);

    ASSERT_EQ(device->SetPidSet({IFrontEnd::kWholeMultiplex}), 1);
    ASSERT_EQ(device->StartStream(), 1);
    std::size_t bytes = 0;
    const std::set<std::uint16_t> all = Pids(1000, &bytes);
    EXPECT_GT(bytes, 188u * 500);  // 5 Mbit/s: about 3300 packets a second
    ASSERT_GE(all.size(), 4u);
    ASSERT_TRUE(all.count(0));
    const std::uint16_t one = *std::next(all.begin(), 2);
    ASSERT_EQ(device->SetPidSet({one}), 1);
    device->FlushStream();
    Pids(200);  // what the pipe held before the change
    EXPECT_EQ(Pids(800), (std::set<std::uint16_t>{0, one}));
    device->StopStream();
}

TEST_F(StandinDeviceTest, NeverLockingCostsTheLockTimeOut) {
    Control("no_lock = 1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(device->Open(), 1);
    device->SetLockTimeoutMs(400);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(device->Tune(474000, 21, 8), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(device->UpdateSignalStatus(), 1);
    EXPECT_FALSE(device->Status().locked);
    EXPECT_GT(device->Status().bitErrors, 600u);
}

TEST_F(StandinDeviceTest, LockLostAndRegained) {
    ASSERT_EQ(device->Open(), 1);
    ASSERT_EQ(device->Tune(474000, 21, 8), 1);
    device->SetPidSet({IFrontEnd::kWholeMultiplex});
    ASSERT_EQ(device->StartStream(), 1);
    Control("no_lock = 1\n");
    EXPECT_TRUE(
        Eventually([&] { return device->UpdateSignalStatus() == 1 && !device->Status().locked; }));
    EXPECT_GT(device->Status().bitErrors, 600u);
    Pids(300);  // what was on its way
    std::size_t bytes = 1;
    Pids(300, &bytes);
    EXPECT_EQ(bytes, 0u);
    Control("");
    EXPECT_TRUE(
        Eventually([&] { return device->UpdateSignalStatus() == 1 && device->Status().locked; }));
    EXPECT_TRUE(Eventually([&] {
        Pids(100, &bytes);
        return bytes > 0;
    }));
}

TEST_F(StandinDeviceTest, OverflowIsRecoveredFrom) {
    ASSERT_EQ(device->Open(), 1);
    ASSERT_EQ(device->Tune(474000, 21, 8), 1);
    device->SetPidSet({IFrontEnd::kWholeMultiplex});
    ASSERT_EQ(device->StartStream(), 1);
    Pids(300);
    Control("overflow = 1\n");
    EXPECT_TRUE(Eventually([&] {
        Pids(50);
        return device->Overflows() == 1;
    }));
    std::size_t bytes = 0;
    Pids(500, &bytes);
    EXPECT_GT(bytes, 188u * 100);
}

TEST_F(StandinDeviceTest, UnplugShowsNoSignalAndTheDeviceComesBack) {
    ASSERT_EQ(device->Open(), 1);
    ASSERT_EQ(device->Tune(474000, 21, 8), 1);
    device->SetPidSet({IFrontEnd::kWholeMultiplex});
    ASSERT_EQ(device->StartStream(), 1);
    std::size_t bytes = 0;
    Pids(300, &bytes);
    ASSERT_GT(bytes, 0u);

    Control("unplugged = 1\n");
    // The reader finds out by itself: the blocked read wakes when the pipe ends.
    EXPECT_TRUE(Eventually([&] {
        Pids(50);
        return !device->NodesPresent();
    }));
    EXPECT_EQ(device->UpdateSignalStatus(), 0);
    EXPECT_FALSE(device->Status().locked);
    EXPECT_TRUE(device->IsOpen());

    Control("unplugged = 0\n");
    EXPECT_TRUE(
        Eventually([&] { return device->UpdateSignalStatus() == 1 && device->Status().locked; }));
    Pids(100, &bytes);
    EXPECT_TRUE(Eventually([&] {
        Pids(100, &bytes);
        return bytes > 0;
    }));
}

TEST_F(StandinDeviceTest, BusyAfterAnUnplugAtASwitchThenBack) {
    // Unplugged, and taken by another program as it comes back: a switch meanwhile fails at
    // once (no lock time-out) and says busy; once free, the next switch tunes and streams.
    ASSERT_EQ(device->Open(), 1);
    ASSERT_EQ(device->Tune(474000, 21, 8), 1);
    device->SetPidSet({IFrontEnd::kWholeMultiplex});
    ASSERT_EQ(device->StartStream(), 1);
    Control("unplugged = 1\n");
    EXPECT_TRUE(
        Eventually([&] { return device->UpdateSignalStatus() == 0 && !device->NodesPresent(); }));
    Control("unplugged = 0\nbusy = 1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(device->Tune(474000, 21, 8), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(device->OpenProblem(), DvbOpenProblem::Busy);
    EXPECT_FALSE(device->Status().locked);
    EXPECT_TRUE(device->IsOpen());
    std::vector<std::uint8_t> buffer(188 * 10);
    EXPECT_EQ(device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size())), 0u);
    Control("");
    EXPECT_TRUE(Eventually([&] { return device->Tune(474000, 21, 8) == 1; }));
    EXPECT_EQ(device->OpenProblem(), DvbOpenProblem::None);
    std::size_t bytes = 0;
    EXPECT_TRUE(Eventually([&] {
        Pids(100, &bytes);
        return bytes > 0;
    }));
}

TEST_F(StandinDeviceTest, BusyFrontendNamesItsHolder) {
    const std::string frontend = StandinInfo().frontendPath;
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::setpgid(0, 0);  // flock and the sleep it starts end together
        ::unsetenv("LD_PRELOAD");
        ::execlp("flock", "flock", frontend.c_str(), "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(holder, holder);
    // Once the holder has its lock, the open fails as busy. (The lock file is opened relative
    // to its folder: the stand-in answers for its full path.)
    const int folder = ::open((Env("VORN_DVB_STANDIN_ROOT") + "/adapter0").c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(Eventually([&] {
        const int fd = ::openat(folder, "frontend0", O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        return held;
    }));
    ::close(folder);
    EXPECT_EQ(device->Open(), 0);
    std::string name;
    EXPECT_EQ(device->OpenProblem(&name), DvbOpenProblem::Busy);
    EXPECT_TRUE(name == "flock" || name == "sleep") << name;
    EXPECT_FALSE(device->IsOpen());
    ::kill(-holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(Eventually([&] { return device->Open() == 1; }));
}

}  // namespace

int main(int argc, char** argv) {
    // The child gets the arguments as given, gtest's own among them.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    if (!Env("VORN_DVB_STANDIN_CONTROL").empty() || ::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // The parent: a private folder, a broadcast of one demo multiplex, and the tests in a child
    // with the stand-in preloaded.
    vorn_test::CTempFolder folder("vorn-standin");
    std::ofstream(folder.File("broadcast.ini"))
        << "[mux ch21]\nfrequency_khz = 474000\nbandwidth_mhz = 8\nfile = " VORN_DEMO_DIR
           "/ch21.ts\nbitrate = 5000000\nsignal_level = 200\nquality = 25\nbit_errors = 0\n";
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::setenv("VORN_DVB_STANDIN_ROOT", folder.File("dvb").c_str(), 1);
        ::setenv("VORN_DVB_STANDIN_BROADCAST", folder.File("broadcast.ini").c_str(), 1);
        ::setenv("VORN_DVB_STANDIN_CONTROL", folder.File("control").c_str(), 1);
        ::setenv("VORN_DVB_STANDIN_LOCK_DELAY_MS", "50", 1);
        ::setenv("LD_PRELOAD", VORN_DVB_STANDIN_LIB, 1);
        ::execv("/proc/self/exe", arguments.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
