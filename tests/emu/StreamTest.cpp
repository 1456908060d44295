// Stream delivery of the emulated module: PID filter, whole packets, pacing at the bit rate,
// looping, bounded backlog, stop and flush, and the unpaced mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "emu/MuxStream.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/emu/EmuTestSupport.h"

namespace io = vorn_ioctl;
using emu_test::Append;
using emu_test::Config;
using emu_test::CTempDir;
using emu_test::MakePacket;
using emu_test::Mux;
using emu_test::PidOf;
using emu_test::WriteBytes;

namespace {

using Clock = std::chrono::steady_clock;

// A stream of `count` packets cycling through PIDs 0 (PAT), 0x100 and 0x200; packet i carries
// i in its first payload byte so order and looping can be checked.
std::vector<std::uint8_t> CyclingStream(int count) {
    std::vector<std::uint8_t> bytes;
    const std::uint16_t pids[3] = {0x000, 0x100, 0x200};
    for (int i = 0; i < count; ++i) {
        auto p = MakePacket(pids[i % 3], static_cast<std::uint8_t>(i));
        p[4] = static_cast<std::uint8_t>(i);
        Append(bytes, p);
    }
    return bytes;
}

struct StreamRig {
    StreamRig(const std::vector<std::uint8_t>& stream, std::uint64_t bitrate,
              std::size_t backlog = 16384) {
        WriteBytes(dir.File("mux.ts"), stream);
        EmuConfig config =
            Config(EmuTunerChip::TDA8275, {Mux(474000, 8, dir.File("mux.ts"), bitrate)});
        config.backlogPackets = backlog;
        module = MakeEmulatedModule(config);
        device = std::make_unique<CDeviceIo>(module);
        device->SetSleepFunction([](int) {});
        EXPECT_EQ(device->Open(), 1);
        EXPECT_EQ(device->Tune(474000, 21, 8), 1);
    }
    void Pids(std::uint16_t a, std::uint16_t b = 0) {
        std::uint16_t pids[8] = {0, a, b, 0, 0, 0, 0, 0};
        device->SetPidFilter(pids);
    }
    CTempDir dir;
    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CDeviceIo> device;
};

TEST(MuxStreamTest, KeepsWholeSyncedPacketsAndDerivesTheBitrateFromPcr) {
    std::vector<std::uint8_t> bytes = {0x00, 0x12};  // leading garbage is skipped
    // PCR on PID 0x100 every 10 packets, 1 ms apart: 10 x 188 x 8 bits per ms = 15.04 Mbit/s.
    for (int i = 0; i <= 40; ++i) {
        if (i % 10 == 0)
            Append(bytes, MakePacket(0x100, 0, std::uint64_t{27000} * (i / 10) + 5000));
        else
            Append(bytes, MakePacket(0x200));
    }
    bytes.resize(bytes.size() + 100, 0x47);  // a trailing partial packet is dropped
    CMuxStream stream;
    stream.Assign(bytes.data(), bytes.size(), 0);
    ASSERT_TRUE(stream.HasPackets());
    // 41 packets, PCR on every tenth; then the stream starts over.
    for (int i = 0; i < 43; ++i) {
        const std::uint8_t* p = stream.Next();
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(PidOf(p), i % 41 % 10 == 0 ? 0x100 : 0x200) << i;
    }
    EXPECT_EQ(stream.Bitrate(), 15040000u);

    CMuxStream given;
    given.Assign(bytes.data(), bytes.size(), 1234567);
    EXPECT_EQ(given.Bitrate(), 1234567u);
    CMuxStream noPcr;
    auto plain = MakePacket(0x200);
    noPcr.Assign(plain.data(), plain.size(), 0);
    EXPECT_EQ(noPcr.Bitrate(), CMuxStream::kFallbackBitrate);
    CMuxStream missing;
    EXPECT_FALSE(missing.Load("/nonexistent/file.ts", 0));
    EXPECT_FALSE(missing.HasPackets());
    EXPECT_EQ(missing.Next(), nullptr);
    CTempDir dir;
    EXPECT_FALSE(missing.Load(dir.Path().string(), 0));  // a folder
    EXPECT_FALSE(missing.Load("/dev/zero", 0));          // endless, and no file
    EXPECT_FALSE(missing.HasPackets());
    // A named pipe leaves the stream empty at once: the open does not wait for a writer.
    const std::string fifo = dir.File("pipe.ts");
    ASSERT_TRUE(vorn_test::MakeFifo(fifo));
    bool loaded = true;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(fifo, [&] {
        loaded = missing.Load(fifo, 0);
        missing.Next();
    }));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(missing.HasPackets());
}

// Packets of PID 0x100 carrying their index (32-bit, big-endian) at payload bytes 4..7.
std::vector<std::uint8_t> NumberedPackets(std::uint32_t count, std::uint16_t pid = 0x100) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{count} * 188);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto p = MakePacket(pid, static_cast<std::uint8_t>(i));
        for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<std::uint8_t>(i >> (24 - 8 * k));
        Append(bytes, p);
    }
    return bytes;
}
std::uint32_t IndexOf(const std::uint8_t* p) {
    return std::uint32_t{p[4]} << 24 | std::uint32_t{p[5]} << 16 | std::uint32_t{p[6]} << 8 | p[7];
}

// A file longer than the chunks it is read in, its packets straddling the chunk edges (three
// bytes of garbage in front): every packet arrives once per pass, in order, across the loop.
TEST(MuxStreamTest, AFileIsReadInChunksInOrderAndLooped) {
    CTempDir dir;
    const std::uint32_t count = CMuxStream::kChunkBytes / 188 * 3 + 17;
    std::vector<std::uint8_t> bytes = {0x00, 0x12, 0x00};
    Append(bytes, NumberedPackets(count));
    WriteBytes(dir.File("mux.ts"), bytes);
    CMuxStream stream;
    ASSERT_TRUE(stream.Load(dir.File("mux.ts"), 1000000));
    ASSERT_TRUE(stream.HasPackets());
    EXPECT_EQ(stream.PassBytes(), bytes.size());
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < count * 2 + 5; ++i) {
        const std::uint8_t* p = stream.Next();
        if (!p || PidOf(p) != 0x100 || IndexOf(p) != i % count) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // Skipped packets are stepped over without being read.
    stream.Skip(count - 10);
    const std::uint8_t* p = stream.Next();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(IndexOf(p), (5 + count - 10) % count);
}

// A file that shrinks while it plays is read as it is then: no stale or torn packet, the loop
// goes on over what is left; emptied, it delivers nothing and never hangs.
TEST(MuxStreamTest, AFileCutWhileItPlaysGoesOnWithWhatIsLeft) {
    CTempDir dir;
    const std::string file = dir.File("mux.ts");
    WriteBytes(file, NumberedPackets(20000));
    CMuxStream stream;
    ASSERT_TRUE(stream.Load(file, 1000000));
    for (int i = 0; i < 100; ++i) ASSERT_NE(stream.Next(), nullptr);
    ASSERT_EQ(::truncate(file.c_str(), 188 * 500 + 50), 0);
    std::uint32_t bad = 0;
    // The rest of the chunk read before the cut, then the 500 packets left, looped.
    for (int i = 0; i < 20000; ++i) {
        const std::uint8_t* p = stream.Next();
        if (!p || p[0] != 0x47 || PidOf(p) != 0x100) ++bad;
    }
    EXPECT_EQ(bad, 0u);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(IndexOf(stream.Next()));
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_EQ(*seen.rbegin(), 499u);
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    for (std::size_t i = 0; i < CMuxStream::kChunkBytes / 188 + 10; ++i) stream.Next();
    EXPECT_EQ(stream.Next(), nullptr);
}

TEST(StreamTest, DeliversFilteredWholePacketsInOrderAndLooped) {
    StreamRig rig(CyclingStream(9), 0);
    rig.module->SetUnpaced(true);
    rig.Pids(0x200);
    ASSERT_EQ(rig.device->StartStream(), 1);
    std::uint8_t buffer[188 * 8 + 100];
    // Only whole packets, never more than asked.
    EXPECT_EQ(rig.device->ReadStream(buffer, 187), 0u);
    const std::uint32_t got = rig.device->ReadStream(buffer, sizeof buffer);
    ASSERT_EQ(got, 188u * 8);
    // PIDs 0 and 0x200 pass: packets 0, 2, 3, 5, 6, 8, then the file loops: 0, 2.
    const int expect[8] = {0, 2, 3, 5, 6, 8, 0, 2};
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = buffer + i * 188;
        EXPECT_EQ(p[0], 0x47);
        EXPECT_NE(PidOf(p), 0x100);
        EXPECT_EQ(p[4], expect[i]) << i;
    }
    rig.device->StopStream();
    EXPECT_EQ(rig.device->ReadStream(buffer, sizeof buffer), 0u);
}

// A multiplex file far beyond what could be held in memory (sparse: ten packets at its start,
// ten of another PID 1.25 GiB further on) plays to its end: it is streamed, not loaded whole.
TEST(StreamTest, AHugeFileIsStreamedToItsEnd) {
    CTempDir dir;
    const std::string file = dir.File("huge.ts");
    WriteBytes(file, NumberedPackets(10, 0x100));
    const std::uint64_t far = (std::uint64_t{5} << 28) / 188 * 188;
    {
        std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(far));
        const auto tail = NumberedPackets(10, 0x200);
        out.write(reinterpret_cast<const char*>(tail.data()),
                  static_cast<std::streamsize>(tail.size()));
    }
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275, {Mux(474000, 8, file, 0)}));
    ASSERT_TRUE(module->MuxHasPackets(0));
    CDeviceIo device(module);
    device.SetSleepFunction([](int) {});
    ASSERT_EQ(device.Open(), 1);
    ASSERT_EQ(device.Tune(474000, 21, 8), 1);
    std::uint16_t pids[8] = {0, 0x200, 0, 0, 0, 0, 0, 0};
    device.SetPidFilter(pids);
    module->SetUnpaced(true);
    ASSERT_EQ(device.StartStream(), 1);
    std::vector<std::uint8_t> buffer(188 * 10);
    ASSERT_EQ(device.ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size())),
              188u * 10);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(PidOf(&buffer[i * 188]), 0x200);
        EXPECT_EQ(IndexOf(&buffer[i * 188]), i);
    }
}

TEST(StreamTest, NothingBeforeStartOrWithoutLock) {
    StreamRig rig(CyclingStream(9), 0);
    rig.module->SetUnpaced(true);
    std::uint8_t buffer[188 * 4];
    EXPECT_EQ(rig.device->ReadStream(buffer, sizeof buffer), 0u);
    rig.device->StartStream();
    EXPECT_GT(rig.device->ReadStream(buffer, sizeof buffer), 0u);
    rig.device->Tune(482000, 22, 8);  // nothing there
    rig.device->StartStream();
    EXPECT_EQ(rig.device->ReadStream(buffer, sizeof buffer), 0u);
    // A filter that passes nothing but the PAT of a stream without one: no endless scan.
    StreamRig noPat(std::vector<std::uint8_t>(MakePacket(0x300)), 0);
    noPat.module->SetUnpaced(true);
    noPat.device->StartStream();
    EXPECT_EQ(noPat.device->ReadStream(buffer, sizeof buffer), 0u);
}

TEST(StreamTest, PacedAtTheBitRate) {
    // 1000 packets per second.
    StreamRig rig(CyclingStream(30), 188 * 8 * 1000);
    rig.Pids(0x100, 0x200);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(rig.device->StartStream(), 1);
    std::vector<std::uint8_t> buffer(188 * 1000);
    std::size_t total = 0;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        total +=
            rig.device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size())) / 188;
    }
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Never more than the bit rate allows; something arrives once time has passed.
    EXPECT_LE(total, static_cast<std::size_t>(elapsedMs) + 1);
    EXPECT_GT(total, 0u);
}

// The driver hands the stream over in transfers: a reader that reads back to back (no pause
// here) finds the packets due over at least one transfer period each time, not the few of a
// moment; the first read after a start does not wait.
TEST(StreamTest, ReadsComeAtTheDriversTransferCadence) {
    // 10000 packets per second, all passing the filter: 100 per 10 ms transfer period.
    StreamRig rig(CyclingStream(30), 188ull * 8 * 10000);
    rig.Pids(0x100, 0x200);
    ASSERT_EQ(rig.device->StartStream(), 1);
    const auto perPeriod = static_cast<std::size_t>(CEmulatedModule::kTransferPeriod.count()) * 10;
    std::vector<std::uint8_t> buffer(188 * 2000);
    rig.device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    for (int i = 0; i < 5; ++i) {
        const std::size_t got =
            rig.device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size())) / 188;
        EXPECT_GE(got, perPeriod - 2) << "read " << i;
    }
    // Stopped: no wait, nothing delivered.
    rig.device->StopStream();
    EXPECT_EQ(rig.device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size())), 0u);
}

TEST(StreamTest, BacklogIsBoundedStopHoldsItFlushDropsIt) {
    // 100000 packets per second into a backlog of 16: it overflows at once.
    StreamRig rig(CyclingStream(30), 188ull * 8 * 100000, 16);
    rig.Pids(0x100, 0x200);
    rig.device->StartStream();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.device->StopStream();
    EXPECT_EQ(rig.module->BacklogPackets(), 16u);
    EXPECT_GT(rig.module->DroppedPackets(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rig.module->BacklogPackets(), 16u) << "nothing new after StopStream";

    std::uint8_t buffer[188 * 10];
    EXPECT_EQ(rig.device->ReadStream(buffer, sizeof buffer), 0u) << "no delivery while stopped";
    EXPECT_EQ(rig.module->BacklogPackets(), 16u);
    // Started again: what was held comes first.
    rig.device->StartStream();
    EXPECT_EQ(rig.device->ReadStream(buffer, sizeof buffer), 188u * 10);
    rig.device->StopStream();
    EXPECT_GE(rig.module->BacklogPackets(), 6u);
    rig.device->FlushStream();
    EXPECT_EQ(rig.module->BacklogPackets(), 0u);
    EXPECT_EQ(rig.device->ReadStream(buffer, sizeof buffer), 0u);
}

TEST(StreamTest, PidFilterChangeAppliesToLaterPackets) {
    StreamRig rig(CyclingStream(30), 188ull * 8 * 100000, 64);
    rig.Pids(0x100);
    rig.device->StartStream();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::uint8_t buffer[188 * 64];
    std::uint32_t got = rig.device->ReadStream(buffer, sizeof buffer);
    ASSERT_GT(got, 0u);
    for (std::uint32_t off = 0; off < got; off += 188) EXPECT_NE(PidOf(buffer + off), 0x200);
    rig.device->StopStream();
    rig.device->FlushStream();
    rig.Pids(0x200);
    rig.device->StartStream();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    got = rig.device->ReadStream(buffer, sizeof buffer);
    ASSERT_GT(got, 0u);
    for (std::uint32_t off = 0; off < got; off += 188) EXPECT_NE(PidOf(buffer + off), 0x100);
}

TEST(StreamTest, BitrateZeroUsesThePcr) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i <= 20; ++i)
        Append(bytes, i % 10 == 0 ? MakePacket(0x100, 0, std::uint64_t{2700000} * (i / 10))
                                  : MakePacket(0x200));
    StreamRig rig(bytes, 0);
    // 10 packets (15040 bits) per 100 ms of PCR: 150400 bit/s.
    EXPECT_EQ(rig.module->MuxBitrate(0), 150400u);
    // A PCR that steps back (still above the first) ends the measured span there.
    Append(bytes, MakePacket(0x100, 0, std::uint64_t{2700000} * 1 + 27000));
    EXPECT_EQ(CMuxStream::BitrateFromPcr(bytes.data(), bytes.size() / 188), 150400u);
}

}  // namespace
