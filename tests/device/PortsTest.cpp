// The driver ports: the Linux character-device port over stand-in nodes, the composite order,
// and the system port that finds the emulated module through $VORN_EMULATOR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "device/CharDevicePort.h"
#include "device/CompositeDriverPort.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "tests/emu/EmuTestSupport.h"

using emu_test::CTempDir;
using emu_test::WriteText;

namespace {

// A node is listed when its name starts with vorn and it is a character device; a link counts as
// what it points to.
TEST(CharDevicePortTest, EnumeratesVornCharacterDevicesInNameOrder) {
    CTempDir dir;
    // Character devices stand in through links to /dev/null; plain files are not devices.
    std::filesystem::create_symlink("/dev/null", dir.Path() / "vorn1");
    // Made after vorn1, so a list in order of creation would fail the checks below.
    std::filesystem::create_symlink("/dev/null", dir.Path() / "vorn0");
    // This one is a device with the wrong name, the next one has a fitting name but is no device;
    // each fails just one of the two conditions.
    std::filesystem::create_symlink("/dev/null", dir.Path() / "other");
    WriteText(dir.File("vorn2"), "not a device");
    CCharDevicePort port(dir.Path().string(), dir.File("version"));
    const auto devices = port.EnumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], dir.File("vorn0"));
    EXPECT_EQ(devices[1], dir.File("vorn1"));
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_EQ(CCharDevicePort("/nonexistent-dir").EnumerateDevices().size(), 0u);

    // A node that answers no ioctl: the open succeeds, every request fails.
    auto handle = port.OpenDevice(devices[0]);
    ASSERT_NE(handle, nullptr);
    std::uint8_t out[2] = {};
    // Starts at 99 so that the 0 below shows that a failed request sets the returned length too.
    std::uint32_t returned = 99;
    EXPECT_FALSE(handle->Transact(vorn_ioctl::kReadStatusFlag, nullptr, 0, out, 2, &returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(port.OpenDevice(dir.File("missing")), nullptr);
}

TEST(CharDevicePortTest, DriverVersionFromTheModuleFile) {
    CTempDir dir;
    CCharDevicePort port(dir.Path().string(), dir.File("version"));
    // The missing file gives an empty version. The same port object then finds the file, so the
    // empty answer is not remembered, and the line end is cut off.
    EXPECT_EQ(port.DriverVersion(), "");
    WriteText(dir.File("version"), "2.0.8\n");
    EXPECT_EQ(port.DriverVersion(), "2.0.8");
}

TEST(CharDevicePortTest, DeviceOverUnansweringNodeOpensButRequestsFail) {
    CTempDir dir;
    std::filesystem::create_symlink("/dev/null", dir.Path() / "vorn0");
    CDeviceIo device(std::make_shared<CCharDevicePort>(dir.Path().string(), dir.File("v")));
    device.SetSleepFunction([](int) {});
    EXPECT_EQ(device.Open(), 1);  // the open sequence's results do not count
    EXPECT_NE(device.Tuner(), nullptr);
    // The read fails, the device re-opens the node, and the repeated read fails too. The answer is
    // 0, but the device stays open.
    EXPECT_EQ(device.ReadDemodRegister(0x06), 0);
    EXPECT_TRUE(device.IsOpen());  // the re-open found the node again
}

TEST(CompositePortTest, RealNodesComeBeforeTheEmulatedModule) {
    CTempDir dir;
    std::filesystem::create_symlink("/dev/null", dir.Path() / "vorn0");
    auto real = std::make_shared<CCharDevicePort>(dir.Path().string(), dir.File("v"));
    auto emulated = MakeEmulatedModule(emu_test::Config(EmuTunerChip::TDA8274));
    // The null entry has to be skipped. The order of this list is the order in which the devices
    // are returned.
    CCompositeDriverPort port({real, nullptr, emulated});
    const auto devices = port.EnumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], dir.File("vorn0"));
    EXPECT_EQ(devices[1], CEmulatedModule::kDevicePath);
    // The composite finds the port that can open a path; a path that none of them knows gives
    // null.
    EXPECT_NE(port.OpenDevice(devices[1]), nullptr);
    EXPECT_EQ(port.OpenDevice("elsewhere"), nullptr);
    // No real driver version: the emulated module's.
    EXPECT_EQ(port.DriverVersion(), "2.0.8");
}

class SystemPortTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the variable is removed after each test,
    // also when an ASSERT has ended it early.
    void TearDown() override { ::unsetenv("VORN_EMULATOR"); }
    CTempDir m_dir;
};

TEST_F(SystemPortTest, DefaultDeviceOpensTheEmulatedModuleOfTheBroadcastFile) {
    const std::string path = m_dir.File("broadcast.ini");
    WriteText(path,
              "[module]\ntuner = TDA8274\ndescriptor = Test Module\ndriver_version = 2.1.0\n"
              "[mux a]\nfrequency_khz = 474000\n");
    ::setenv("VORN_EMULATOR", path.c_str(), 1);
    // Built without a port, the device uses the system port, so the variable must be set before
    // this line.
    CDeviceIo device;
    device.SetSleepFunction([](int) {});
    EXPECT_EQ(device.DriverVersion(), "2.1.0");
    ASSERT_EQ(device.Open(), 1);
    std::uint8_t reply[64];
    ASSERT_EQ(device.ReadI2cIndexed(0xA0, 0x7F, 0x41, reply), 1);
    // The first letter of "Test Module", the descriptor in the file written above.
    EXPECT_EQ(reply[0], 'T');
    // The same process-wide module is reachable for fault injection.
    auto module = EmulatedModuleFromEnvironment();
    ASSERT_NE(module, nullptr);
    // The device's descriptor read shows up in this module's log, so both reach the same object.
    EXPECT_GT(module->CountRequests(vorn_ioctl::kReadI2cIndexed), 0u);
}

TEST_F(SystemPortTest, MissingBroadcastFileMeansNoModule) {
    ::setenv("VORN_EMULATOR", m_dir.File("absent.ini").c_str(), 1);
    CDeviceIo device;
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.DriverVersion(), "");
    ::unsetenv("VORN_EMULATOR");
    // With the variable unset the result is the same as with a file that is missing.
    CDeviceIo plain;
    EXPECT_EQ(plain.Open(), 0);
}

}  // namespace
