// CDeviceIo against the emulated module: request codes and buffers, the open sequence, the
// request rule with its single retry after a re-open, and the closed-device behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceIo.h"
#include "device/Tuner.h"
#include "device/TunerTDA8274.h"
#include "device/TunerTDA8275.h"
#include "emu/EmulatedModule.h"
#include "tests/emu/EmuTestSupport.h"

namespace io = vorn_ioctl;
using emu_test::Config;
using emu_test::Mux;

namespace {

// Keeps the order of the log, so element i is the i-th request of that code.
std::vector<EmuRequest> OfCode(const std::vector<EmuRequest>& log, std::uint32_t code) {
    std::vector<EmuRequest> out;
    for (const EmuRequest& r : log)
        if (r.code == code) out.push_back(r);
    return out;
}

// The request data of a register write is two bytes, the register and then the value; a write
// counts wherever it stands in the log.
bool HasRegisterWrite(const std::vector<EmuRequest>& log, std::uint8_t reg, std::uint8_t value) {
    for (const EmuRequest& r : OfCode(log, io::kWriteDemodRegister))
        if (r.input.size() == 2 && r.input[0] == reg && r.input[1] == value) return true;
    return false;
}

// The device is built but not opened, so each test chooses between an explicit Open and the
// implicit one that the first request performs.
class DeviceIoTest : public ::testing::Test {
protected:
    void SetUp() override { MakeDevice(EmuTunerChip::TDA8275); }
    void MakeDevice(EmuTunerChip chip) {
        // A test may call this a second time: the old device goes first, before its module is
        // replaced.
        m_device.reset();
        m_module = MakeEmulatedModule(Config(chip, {Mux(474000)}));
        m_device = std::make_unique<CDeviceIo>(m_module);
        // The pauses of the open and tuning procedures become no-ops, so the tests do not wait for
        // them.
        m_device->SetSleepFunction([](int) {});
    }
    std::shared_ptr<CEmulatedModule> m_module;
    std::unique_ptr<CDeviceIo> m_device;
};

TEST(CodesTest, BuiltFromDeviceTypeFunctionAndMethod) {
    EXPECT_EQ(io::Code(0x801, 0), io::kStartStream);
    EXPECT_EQ(io::Code(0x803, 0), io::kSetPidFilter);
    EXPECT_EQ(io::Code(0x812, 0), io::kWriteI2c);
    EXPECT_EQ(io::Code(0x817, 3), io::kReadStream);
}

TEST_F(DeviceIoTest, OpenSequenceAndTunerChoice) {
    ASSERT_EQ(m_device->Open(), 1);
    const std::vector<EmuRequest> log = m_module->Requests();
    // The checks below read fixed positions up to log[7], so a shorter log has to end the test
    // here.
    ASSERT_GE(log.size(), 8u);
    const std::uint32_t expected[] = {
        io::kResetDemodulator,   io::kStopStream, io::kInitDevice,        io::kFlushStream,
        io::kWriteDemodRegister, io::kProbeI2c,   io::kWriteDemodRegister};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(log[i].code, expected[i]) << i;
    EXPECT_EQ(log[4].input, (std::vector<std::uint8_t>{0x07, 0x02}));
    // The probe of address 0xC2 stands between 07=02 and 07=00, the writes that open and close the
    // path to the tuner. Without the closing write the path would stay open after the probe.
    EXPECT_EQ(log[5].input, (std::vector<std::uint8_t>{0xC2}));
    EXPECT_EQ(log[6].input, (std::vector<std::uint8_t>{0x07, 0x00}));
    // Then the decoder's 8 MHz set (whose first write is 07=00) and the chip's Init.
    EXPECT_EQ(log[7].input, (std::vector<std::uint8_t>{0x07, 0x00}));
    EXPECT_EQ(m_module->DecoderBandwidthMHz(), 8);
    EXPECT_NE(dynamic_cast<CTunerTDA8275*>(m_device->Tuner().get()), nullptr);
    EXPECT_NE(m_device->Handle(), 0u);
    EXPECT_TRUE(m_device->IsOpen());
    // TDA8275 Init: three writes of the 13-byte block at 0xC2.
    EXPECT_EQ(OfCode(log, io::kWriteI2c).size(), 3u);

    // Only the chip differs from the first module, so the other tuner class shows that the choice
    // follows what the module answers.
    MakeDevice(EmuTunerChip::TDA8274);
    ASSERT_EQ(m_device->Open(), 1);
    EXPECT_NE(dynamic_cast<CTunerTDA8274*>(m_device->Tuner().get()), nullptr);
}

TEST_F(DeviceIoTest, FailedProbeSelectsTDA8274WithoutReopening) {
    // A request issued by Open itself fails: no nested re-open, and the TDA8274 is chosen.
    m_module->FailRequest(io::kProbeI2c);
    ASSERT_EQ(m_device->Open(), 1);
    EXPECT_NE(dynamic_cast<CTunerTDA8274*>(m_device->Tuner().get()), nullptr);
    // A nested re-open would have sent the reset a second time, and a retry would have repeated
    // the probe.
    EXPECT_EQ(m_module->CountRequests(io::kResetDemodulator), 1u);
    EXPECT_EQ(m_module->CountRequests(io::kProbeI2c), 1u);
}

TEST_F(DeviceIoTest, FailuresInsideOpenNeverRecurse) {
    // Every request of the open sequence fails: Open still ends with a handle and a tuner,
    // each request was sent exactly once.
    for (std::uint32_t code :
         {io::kResetDemodulator, io::kStopStream, io::kInitDevice, io::kFlushStream, io::kProbeI2c})
        m_module->FailRequest(code, 1, 1);
    // The numbers after the code are the first matching request to fail, counted from here, and
    // how many fail from there on. Open writes many decoder registers, so 1000 covers them all,
    // while 1, 1 above fails just the first request of each code.
    m_module->FailRequest(io::kWriteDemodRegister, 1, 1000);
    ASSERT_EQ(m_device->Open(), 1);
    EXPECT_NE(m_device->Tuner(), nullptr);
    EXPECT_EQ(m_module->CountRequests(io::kResetDemodulator), 1u);
    EXPECT_EQ(m_module->CountRequests(io::kStopStream), 1u);
}

TEST_F(DeviceIoTest, OpenOnOpenDeviceClosesFirstAndMakesANewTuner) {
    ASSERT_EQ(m_device->Open(), 1);
    const auto handle = m_device->Handle();
    // A weak pointer does not keep the tuner alive, so expired() below proves that the device has
    // let go of the old one. A shared pointer here would make that check fail.
    std::weak_ptr<CTuner> first = m_device->Tuner();
    ASSERT_EQ(m_device->Open(), 1);
    EXPECT_NE(m_device->Handle(), handle);
    EXPECT_TRUE(first.expired());
    EXPECT_NE(m_device->Tuner(), nullptr);
    // The log is not cleared between the two calls, so two resets mean one complete open sequence
    // for each Open.
    EXPECT_EQ(m_module->CountRequests(io::kResetDemodulator), 2u);
}

TEST_F(DeviceIoTest, PidTableEntriesFromTheLimitUpBecomeZero) {
    // The limit is 8191 (0x1FFF). 8190 stays, 8191 itself, 9000 and 0xFFFF become 0, and the last
    // entry, 0x1FFE, is 8190 again and stays.
    std::uint16_t pids[8] = {0, 8190, 8191, 9000, 0x100, 0xFFFF, 0, 0x1FFE};
    ASSERT_EQ(m_device->SetPidFilter(pids), 1);
    const std::uint16_t expected[8] = {0, 8190, 0, 0, 0x100, 0, 0, 0x1FFE};
    // The caller's own array is corrected in place, so it must match what the module received.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pids[i], expected[i]) << i;
    const auto table = m_module->PidTable();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(table[i], expected[i]) << i;
    const auto sent = OfCode(m_module->Requests(), io::kSetPidFilter);
    ASSERT_EQ(sent.size(), 1u);
    // Eight entries of 16 bits make 16 bytes. Entry 1 lies in bytes 2 and 3, low byte first: 8190
    // is 0x1FFE, sent as FE 1F.
    ASSERT_EQ(sent[0].input.size(), 16u);
    EXPECT_EQ(sent[0].input[2], 0xFE);  // 8190 little-endian
    EXPECT_EQ(sent[0].input[3], 0x1F);
    EXPECT_EQ(m_device->SetPidFilter(nullptr), 0);
    // The null table is turned down before a request is made, so the count stays at the one sent
    // above.
    EXPECT_EQ(m_module->CountRequests(io::kSetPidFilter), 1u);
}

TEST_F(DeviceIoTest, WriteI2cSendsLengthPlusThreeBytes) {
    ASSERT_EQ(m_device->Open(), 1);
    // Open leaves the path to the tuner closed, and the emulated module does not accept tuner
    // writes then. Opening it by hand lets the writes below succeed on the first try, without a
    // re-open that would add more writes to the log.
    m_device->WriteDemodRegister(0x07, 0x02);
    m_module->ClearRequests();
    std::uint8_t data[30];
    // Every byte differs from its neighbours, so a block shifted by one position would be noticed.
    for (int i = 0; i < 30; ++i) data[i] = static_cast<std::uint8_t>(0x10 + i);

    EXPECT_EQ(m_device->WriteI2c(0xC2, 0x00, 13, data), 1);
    EXPECT_EQ(m_device->WriteI2cByte(0xC2, 0x50, 0x9B), 1);
    // 29 data bytes are the most one write takes: with the address, sub-address and length in
    // front they make 32 bytes.
    EXPECT_EQ(m_device->WriteI2c(0xC2, 0x00, 29, data), 1);
    EXPECT_EQ(m_device->WriteI2c(0xC2, 0x00, 30, data), 0);  // rejected without a request
    const auto sent = OfCode(m_module->Requests(), io::kWriteI2c);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].input.size(), 16u);
    EXPECT_EQ(sent[0].input[0], 0xC2);
    EXPECT_EQ(sent[0].input[1], 0x00);
    EXPECT_EQ(sent[0].input[2], 13);
    // 13 data bytes and the three in front make 16, so index 15 holds the last one, data[12].
    EXPECT_EQ(sent[0].input[15], data[12]);
    EXPECT_EQ(sent[1].input, (std::vector<std::uint8_t>{0xC2, 0x50, 0x01, 0x9B}));
    EXPECT_EQ(sent[2].input.size(), 32u);
}

TEST_F(DeviceIoTest, ReadStreamWithoutBufferOrSizeSendsNothing) {
    std::uint8_t buffer[188];
    EXPECT_EQ(m_device->ReadStream(nullptr, 188), 0u);
    EXPECT_EQ(m_device->ReadStream(buffer, 0), 0u);
    // The size is signed, so a negative one has to be refused before it can turn into a huge
    // unsigned length.
    EXPECT_EQ(m_device->ReadStream(buffer, -188), 0u);
    EXPECT_TRUE(m_module->Requests().empty());  // not even the implicit open
    EXPECT_FALSE(m_device->IsOpen());
}

TEST_F(DeviceIoTest, FirstRequestOpensTheDevice) {
    EXPECT_FALSE(m_device->IsOpen());
    // Starts at 7 so that the 0 expected below can only come from the call.
    int flag = 7;
    EXPECT_EQ(m_device->ReadStatusFlag(&flag), 1);
    EXPECT_TRUE(m_device->IsOpen());
    EXPECT_EQ(flag, 0);
    const auto log = m_module->Requests();
    // The implicit open sends its whole sequence first and the caller's request goes last, so the
    // two ends of the log show the order.
    EXPECT_EQ(log.front().code, io::kResetDemodulator);
    EXPECT_EQ(log.back().code, io::kReadStatusFlag);
    // On an open device EnsureOpen answers 1 and sends nothing, so the count of resets stays at 1.
    EXPECT_EQ(m_device->EnsureOpen(), 1);
    EXPECT_EQ(m_module->CountRequests(io::kResetDemodulator), 1u);
}

TEST_F(DeviceIoTest, DescriptorReadPassesIndexBytesUnchanged) {
    std::uint8_t buffer[64];
    // The text starts at index 0x41, so 0x41 + 2 = 0x43 starts the reply at its third character.
    // The request carries the three arguments as they are: A0 7F 43.
    ASSERT_EQ(m_device->ReadI2cIndexed(0xA0, 0x7F, 0x41 + 2, buffer), 1);
    EXPECT_EQ(buffer[0], 'R');  // "VORN DVB-T Module"[2]
    const auto sent = OfCode(m_module->Requests(), io::kReadI2cIndexed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input, (std::vector<std::uint8_t>{0xA0, 0x7F, 0x43}));
    EXPECT_EQ(m_device->ReadI2cIndexed(0xA0, 0x7F, 0x41, nullptr), 0);
}

TEST_F(DeviceIoTest, FailedRequestSucceedsAfterReopen) {
    ASSERT_EQ(m_device->Open(), 1);
    const auto handle = m_device->Handle();
    std::weak_ptr<CTuner> before = m_device->Tuner();
    // Drops the requests of the first Open, so that the log starts with the failed write and the
    // one reset counted below belongs to the re-open.
    m_module->ClearRequests();
    m_module->FailRequest(io::kWriteDemodRegister);

    EXPECT_EQ(m_device->WriteDemodRegister(0x44, 0x5A), 1);
    EXPECT_EQ(m_module->DemodRegister(0x44), 0x5A);

    const auto log = m_module->Requests();
    ASSERT_FALSE(log.empty());
    // The log holds the failed write first, then the open sequence, then the same write again. The
    // caller sees only the final success.
    EXPECT_EQ(log.front().code, io::kWriteDemodRegister);
    EXPECT_FALSE(log.front().ok);
    EXPECT_EQ(log.back().code, io::kWriteDemodRegister);
    EXPECT_TRUE(log.back().ok);
    EXPECT_EQ(log.back().input, (std::vector<std::uint8_t>{0x44, 0x5A}));
    // A re-open gives a new handle and a new tuner, so callers must not keep either across a
    // request that may fail.
    EXPECT_NE(m_device->Handle(), handle);
    EXPECT_TRUE(before.expired());
    EXPECT_NE(m_device->Tuner(), nullptr);
    EXPECT_EQ(m_module->CountRequests(io::kResetDemodulator), 1u);
    // The re-open re-sent the 8 MHz decoder set: timing registers, 0C=FF, 01=C7.
    EXPECT_TRUE(HasRegisterWrite(log, 0x31, 0x60));
    EXPECT_TRUE(HasRegisterWrite(log, 0x35, 0xBD));
    EXPECT_TRUE(HasRegisterWrite(log, 0x0C, 0xFF));
    EXPECT_TRUE(HasRegisterWrite(log, 0x01, 0xC7));
    EXPECT_EQ(m_module->DecoderBandwidthMHz(), 8);
}

TEST_F(DeviceIoTest, FailedRequestWhoseReopenFailsIsSentOnce) {
    ASSERT_EQ(m_device->Open(), 1);
    m_module->ClearRequests();
    m_module->Unplug();
    // The read fails, the re-open finds no module, and so there is no second try. The handle and
    // the tuner are dropped with the failed open.
    EXPECT_EQ(m_device->ReadDemodRegister(0x06), 0);
    EXPECT_EQ(m_module->CountRequests(io::kReadDemodRegister), 1u);
    EXPECT_EQ(m_device->Handle(), 0u);
    EXPECT_EQ(m_device->Tuner(), nullptr);

    // Back again: the next request opens afresh.
    m_module->Replug();
    EXPECT_EQ(m_device->WriteDemodRegister(0x44, 1), 1);
    EXPECT_NE(m_device->Tuner(), nullptr);
}

TEST_F(DeviceIoTest, ReopenFailingAtOpenLeavesTheRequestSentOnce) {
    ASSERT_EQ(m_device->Open(), 1);
    m_module->ClearRequests();
    m_module->FailRequest(io::kStartStream);
    // One start request fails and so does the open that follows it. With no handle there is
    // nothing to repeat the request on, hence the count of 1.
    m_module->FailOpen();
    EXPECT_EQ(m_device->StartStream(), 0);
    EXPECT_EQ(m_module->CountRequests(io::kStartStream), 1u);
    EXPECT_FALSE(m_device->IsOpen());
}

TEST(NoModuleTest, EveryOperationAnswersZero) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275, {Mux(474000)}));
    CDeviceIo device(module);
    device.SetSleepFunction([](int) {});
    // A tuning request from before the module went away stays in the status.
    device.Tune(522000, 27, 7);
    device.Close();
    module->SetPresent(false);
    module->ClearRequests();
    std::uint8_t buffer[188] = {};
    std::uint16_t pids[8] = {0, 9000};
    int flag = 5;
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.EnsureOpen(), 0);
    EXPECT_EQ(device.StartStream(), 0);
    EXPECT_EQ(device.StopStream(), 0);
    EXPECT_EQ(device.FlushStream(), 0);
    EXPECT_EQ(device.InitDevice(), 0);
    EXPECT_EQ(device.ResetDemodulator(), 0);
    EXPECT_EQ(device.SetPidFilter(pids), 0);
    EXPECT_EQ(device.ReadStatusFlag(&flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(device.WriteDemodRegister(0x07, 0x02), 0);
    EXPECT_EQ(device.ReadDemodRegister(0x06), 0);
    EXPECT_EQ(device.ReadI2c(0xC2, 3, buffer), 0);
    EXPECT_EQ(device.WriteI2c(0xC2, 0, 1, buffer), 0);
    EXPECT_EQ(device.WriteI2cByte(0xC2, 0, 1), 0);
    EXPECT_EQ(device.ProbeI2c(0xA0), 0);
    EXPECT_EQ(device.ReadI2cIndexed(0xA0, 0x7F, 0x41, buffer), 0);
    EXPECT_EQ(device.ReadStream(buffer, sizeof buffer), 0u);
    EXPECT_EQ(device.Tune(474000, 21, 8), 0);
    EXPECT_EQ(device.UpdateSignalStatus(), 0);
    EXPECT_EQ(device.Handle(), 0u);
    EXPECT_EQ(device.Tuner(), nullptr);
    EXPECT_TRUE(module->Requests().empty());
    // Without a module the status keeps its last values.
    EXPECT_EQ(device.Status().frequencyKHz, 522000);
    EXPECT_EQ(device.Status().channel, 27);
    EXPECT_EQ(device.Status().bandwidthMHz, 7);
}

TEST_F(DeviceIoTest, TunerOnAClosedDeviceStoresTheRequestAndAnswersZero) {
    ASSERT_EQ(m_device->Open(), 1);
    std::shared_ptr<CTuner> tuner = m_device->Tuner();
    m_module->Unplug();
    EXPECT_EQ(m_device->StartStream(), 0);  // the re-open fails: closed, no tuner
    ASSERT_FALSE(m_device->IsOpen());
    m_module->ClearRequests();
    EXPECT_EQ(tuner->Tune(546000, 30, 7), 0);
    EXPECT_EQ(m_device->Status().frequencyKHz, 546000);
    EXPECT_EQ(m_device->Status().channel, 30);
    EXPECT_EQ(m_device->Status().bandwidthMHz, 7);
    EXPECT_EQ(tuner->ReadSignalStatus(), 0);
    EXPECT_TRUE(m_module->Requests().empty());
}

// A module that vanished and came back while the device was closed: Tune opens it again and
// tunes, where the module, having lost its state, holds no tuning of its own.
TEST_F(DeviceIoTest, TuneOpensAClosedDeviceWhoseModuleCameBack) {
    ASSERT_EQ(m_device->Tune(474000, 21, 8), 1);  // the first request opens the device
    ASSERT_TRUE(m_device->IsOpen());
    m_module->Unplug();
    EXPECT_EQ(m_device->Tune(474000, 21, 8), 0);
    ASSERT_FALSE(m_device->IsOpen());
    m_module->Replug();
    EXPECT_FALSE(m_module->Locked());
    EXPECT_EQ(m_device->Tune(474000, 21, 8), 1);
    EXPECT_TRUE(m_device->IsOpen());
    EXPECT_TRUE(m_module->Locked());
}

// Counts enumerations: Open looks for the module again on every call.
class CCountingPort : public IDriverPort {
public:
    // An empty list ends Open at once, so one enumeration stands for one attempt to open.
    std::vector<std::string> EnumerateDevices() override {
        ++enumerations;
        return {};
    }
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string&) override { return nullptr; }
    std::string DriverVersion() override { return {}; }
    int enumerations = 0;
};

TEST(NoModuleTest, OpenEnumeratesAgainEachTime) {
    auto port = std::make_shared<CCountingPort>();
    CDeviceIo device(port);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.WriteDemodRegister(1, 1), 0);
    // Two come from the calls of Open and the third from the implicit open of the register write,
    // which does not try again after it fails.
    EXPECT_EQ(port->enumerations, 3);
    EXPECT_EQ(device.DriverVersion(), "");
    // A device without a port answers 0 just like one whose port finds no module.
    CDeviceIo portless(nullptr);
    EXPECT_EQ(portless.Open(), 0);
}

TEST_F(DeviceIoTest, RunningTunerSurvivesAReopenInsideItsOwnOperation) {
    ASSERT_EQ(m_device->Open(), 1);
    std::weak_ptr<CTuner> original = m_device->Tuner();
    // The chip's status read inside Tune fails once: the device re-opens and replaces the tuner
    // while the original object is still running its procedure.
    m_module->FailRequest(io::kReadI2c);
    // The result is left unchecked, since the call is interrupted by the re-open; the point is
    // that it returns and leaves a usable device.
    m_device->Tune(474000, 21, 8);
    EXPECT_TRUE(original.expired());
    ASSERT_NE(m_device->Tuner(), nullptr);
    // The log has not been cleared since the first Open, so its reset is one of the three.
    EXPECT_EQ(m_module->CountRequests(io::kResetDemodulator), 3u);  // open, tune, re-open
    // The new tuner works for the next tuning.
    EXPECT_EQ(m_device->Tune(474000, 21, 8), 1);
}

TEST_F(DeviceIoTest, StreamingThreadReopenWhileTuning) {
    ASSERT_EQ(m_device->Open(), 1);
    std::atomic<bool> stop{false};
    // Reads without a pause, so the re-opens it causes fall at varying points of the tuning calls
    // on the main thread.
    std::thread reader([&] {
        std::uint8_t buffer[188 * 10];
        while (!stop) m_device->ReadStream(buffer, sizeof buffer);
    });
    // Stream reads fail now and then: each failure re-opens from the reader's thread.
    m_module->FailRequest(io::kReadStream, 3, 1);
    m_module->FailRequest(io::kReadStream, 20, 1);
    for (int i = 0; i < 3; ++i) m_device->Tune(474000, 21, 8);
    stop = true;
    // The reader has to end before the checks: a re-open still running could replace the tuner
    // under them, and the thread uses locals of this test.
    reader.join();
    EXPECT_NE(m_device->Tuner(), nullptr);
    EXPECT_EQ(m_device->Tune(474000, 21, 8), 1);
}

// A module whose register reads all fail: a status read re-opens it once and answers 0; later
// status reads re-open nothing while it does not answer.
TEST_F(DeviceIoTest, StatusReadOfAModuleThatStopsAnsweringReopensOnce) {
    ASSERT_EQ(m_device->Open(), 1);
    // A successful reading first, so the module is known to answer before its register reads begin
    // to fail.
    ASSERT_EQ(m_device->UpdateSignalStatus(), 1);
    m_module->ClearRequests();
    m_module->FailRequest(io::kReadDemodRegister, 1, 1000000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_device->UpdateSignalStatus(), 0) << i;
    // kInitDevice belongs to the open sequence and not to a status read, so its count since the
    // log was cleared is the number of re-opens: one for three failed readings.
    EXPECT_EQ(m_module->CountRequests(io::kInitDevice), 1u);
    // Other requests keep the request rule: a failure re-opens.
    m_module->FailRequest(io::kStartStream);
    // The register reads still fail, yet the re-open and the repeated start succeed, because the
    // open sequence does not depend on those reads.
    EXPECT_EQ(m_device->StartStream(), 1);
    EXPECT_EQ(m_module->CountRequests(io::kInitDevice), 2u);
}

// A status read counts only the failures of its own requests, and its re-open allowance binds
// no one else. The module first leaves a status read unanswered, which spends the allowance of
// the next one; in the middle of that next read (in its 50 ms pause) another thread's request
// fails once: it re-opens the module and goes through, and the status read still answers.
TEST_F(DeviceIoTest, AStatusReadCountsOnlyItsOwnFailures) {
    ASSERT_EQ(m_device->Open(), 1);
    m_module->FailRequest(io::kReadDemodRegister, 1, 2);  // a register read and its retry
    ASSERT_EQ(m_device->UpdateSignalStatus(), 0);
    ASSERT_EQ(m_module->CountRequests(io::kInitDevice), 2u);
    m_module->FailRequest(io::kStartStream);
    int other = -1;
    bool ran = false;  // the re-open's own pauses come here too
    m_device->SetSleepFunction([&](int) {
        if (ran) return;
        ran = true;
        std::thread([&] { other = m_device->StartStream(); }).join();
    });
    EXPECT_EQ(m_device->UpdateSignalStatus(), 1);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(m_module->CountRequests(io::kInitDevice), 3u);
}

// The module's front end takes DVB-T requests only; the stream id means nothing to it.
TEST_F(DeviceIoTest, FrontEndTuneRequestsOfAnotherSystemAreRefused) {
    IFrontEnd& frontEnd = *m_device;
    ASSERT_EQ(frontEnd.Open(), 1);
    ASSERT_EQ(frontEnd.Tune(474000, 21, 8), 1);
    m_module->ClearRequests();
    for (DeliverySystem system : {DeliverySystem::DvbT2, DeliverySystem::DvbC, DeliverySystem::DvbS,
                                  DeliverySystem::DvbS2}) {
        TuneRequest request;
        request.frequencyKHz = 546000;
        request.channel = 30;
        request.bandwidthMHz = 7;
        request.system = system;
        EXPECT_EQ(frontEnd.Tune(request), 0);
    }
    EXPECT_TRUE(m_module->Requests().empty());
    const FrontEndStatus status = frontEnd.Status();
    EXPECT_EQ(status.frequencyKHz, 474000);
    EXPECT_EQ(status.channel, 21);
    EXPECT_EQ(status.bandwidthMHz, 8);
    EXPECT_TRUE(status.locked);

    TuneRequest withStream;
    withStream.frequencyKHz = 474000;
    withStream.channel = 21;
    withStream.streamId = 3;
    EXPECT_EQ(frontEnd.Tune(withStream), 1);
}

// While a reader loops on ReadStream, a register read of another thread waits for at most the
// stream read that is running when it asks. Counted from the module's log: just before each
// register read a marker request goes to the module on a handle of its own, past the device's
// lock; the stream reads logged between the marker and the register read are the ones it waited
// for. A thread descheduled between the two may let a few more pass now and then, so the bound
// holds for the median and for most of the reads.
TEST_F(DeviceIoTest, ARegisterReadWaitsForAtMostOneStreamRead) {
    ASSERT_EQ(m_device->Open(), 1);
    ASSERT_EQ(m_device->StartStream(), 1);
    std::unique_ptr<IDriverHandle> marker = m_module->OpenDevice(CEmulatedModule::kDevicePath);
    ASSERT_NE(marker, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> streamReads{0};
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(188 * 1000);
        while (!stop) {
            m_device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            ++streamReads;
        }
    });
    while (streamReads < 5) std::this_thread::yield();
    m_module->ClearRequests();
    constexpr int kReads = 40;
    for (int i = 0; i < kReads; ++i) {
        std::uint8_t flag[2] = {};
        std::uint32_t returned = 0;
        marker->Transact(io::kReadStatusFlag, nullptr, 0, flag, sizeof flag, &returned);
        m_device->ReadDemodRegister(0x06);
        // The reader has the device to itself for a while, as between two status ticks.
        const int before = streamReads;
        while (streamReads < before + 3) std::this_thread::yield();
    }
    stop = true;
    reader.join();

    std::vector<int> waited;  // per register read: the stream reads since its marker
    int streams = -1;         // -1: outside a marker's span
    for (const EmuRequest& r : m_module->Requests()) {
        if (r.code == io::kReadStatusFlag) {
            streams = 0;
        } else if (r.code == io::kReadDemodRegister && streams >= 0) {
            waited.push_back(streams);
            streams = -1;
        } else if (r.code == io::kReadStream && streams >= 0) {
            ++streams;
        }
    }
    ASSERT_EQ(waited.size(), static_cast<std::size_t>(kReads));
    std::vector<int> sorted = waited;
    std::sort(sorted.begin(), sorted.end());
    std::string counts;
    for (int n : waited) counts += std::to_string(n) + " ";
    EXPECT_LE(sorted[sorted.size() / 2], 1) << counts;
    const auto more = std::count_if(waited.begin(), waited.end(), [](int n) { return n > 1; });
    EXPECT_LE(more, static_cast<long>(waited.size() / 4)) << counts;
}

}  // namespace
