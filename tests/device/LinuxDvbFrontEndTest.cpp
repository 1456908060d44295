// The Linux DVB device against a faked system-call seam: the property lists a tuning sends, the
// lock and its time-out, the signal figures in every scale, the PID filters, whole-packet reads
// whatever the dvr hands out, overflows, a stop during a blocked read, an unplug and the
// device's return, and why an open failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/LogFile.h"
#include "device/linuxdvb/DvbSignalFigures.h"
#include "device/linuxdvb/LinuxDvbFrontEnd.h"
#include "tests/common/TempFolder.h"
#include "tests/device/FakeDvbSysCalls.h"

using dvb_test::CFakeDvbSysCalls;
using Property = CFakeDvbSysCalls::Property;

namespace {

using Clock = std::chrono::steady_clock;

// `count` packets of PID 0x100 whose payload starts with their number (and holds 0x47 bytes here
// and there, which must not be taken for sync).
std::vector<std::uint8_t> Packets(int count, int first = 0) {
    std::vector<std::uint8_t> out;
    for (int i = first; i < first + count; ++i) {
        std::uint8_t p[188];
        for (int k = 0; k < 188; ++k) p[k] = static_cast<std::uint8_t>(k * 31 + i);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = static_cast<std::uint8_t>(0x10 | (i & 0x0F));
        p[4] = static_cast<std::uint8_t>(i >> 8);
        p[5] = static_cast<std::uint8_t>(i);
        out.insert(out.end(), p, p + 188);
    }
    return out;
}

class LinuxDvbFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls = std::make_shared<CFakeDvbSysCalls>();
        device = MakeLinuxDvbFrontEnd(dvb_test::FakeInfo(), calls);
        device->SetReadWaitMs(20);
    }
    void OpenAndStream() {
        ASSERT_EQ(device->Open(), 1);
        TuneRequest r;
        r.frequencyKHz = 474000;
        ASSERT_EQ(device->Tune(r), 1);
        std::uint16_t pids[8] = {0, 0x100, 0x101, 0x102, 0, 0, 0, 0};
        device->SetPidFilter(pids);
        ASSERT_EQ(device->StartStream(), 1);
    }
    // Reads until `bytes` came (or 200 reads passed) with reads of `size`.
    std::vector<std::uint8_t> ReadAll(std::size_t bytes, std::int32_t size) {
        std::vector<std::uint8_t> out, buffer(static_cast<std::size_t>(size));
        for (int i = 0; i < 200 && out.size() < bytes; ++i) {
            const std::uint32_t n = device->ReadStream(buffer.data(), size);
            EXPECT_EQ(n % 188, 0u);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }

    std::shared_ptr<CFakeDvbSysCalls> calls;
    std::unique_ptr<CLinuxDvbFrontEnd> device;
};

TEST_F(LinuxDvbFrontEndTest, TuneSendsOnePropertyListPerSystem) {
    struct Case {
        DeliverySystem system;
        std::int32_t frequencyKHz, bandwidthMHz, streamId;
        std::vector<Property> expected;
    };
    const std::vector<Case> cases = {
        {DeliverySystem::DvbT,
         474000,
         8,
         -1,
         {{DTV_CLEAR, 0},
          {DTV_DELIVERY_SYSTEM, SYS_DVBT},
          {DTV_FREQUENCY, 474000000},
          {DTV_BANDWIDTH_HZ, 8000000},
          {DTV_TUNE, 0}}},
        // DVB-T ignores a stream id.
        {DeliverySystem::DvbT,
         177500,
         7,
         3,
         {{DTV_CLEAR, 0},
          {DTV_DELIVERY_SYSTEM, SYS_DVBT},
          {DTV_FREQUENCY, 177500000},
          {DTV_BANDWIDTH_HZ, 7000000},
          {DTV_TUNE, 0}}},
        {DeliverySystem::DvbT2,
         690000,
         8,
         -1,
         {{DTV_CLEAR, 0},
          {DTV_DELIVERY_SYSTEM, SYS_DVBT2},
          {DTV_FREQUENCY, 690000000},
          {DTV_BANDWIDTH_HZ, 8000000},
          {DTV_STREAM_ID, 0},
          {DTV_TUNE, 0}}},
        {DeliverySystem::DvbT2,
         506000,
         6,
         2,
         {{DTV_CLEAR, 0},
          {DTV_DELIVERY_SYSTEM, SYS_DVBT2},
          {DTV_FREQUENCY, 506000000},
          {DTV_BANDWIDTH_HZ, 6000000},
          {DTV_STREAM_ID, 2},
          {DTV_TUNE, 0}}},
    };
    ASSERT_EQ(device->Open(), 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TuneRequest r;
        r.system = cases[i].system;
        r.frequencyKHz = cases[i].frequencyKHz;
        r.bandwidthMHz = cases[i].bandwidthMHz;
        r.streamId = cases[i].streamId;
        r.channel = 21;
        EXPECT_EQ(device->Tune(r), 1) << i;
        ASSERT_EQ(calls->Tunings().size(), i + 1);
        EXPECT_EQ(calls->Tunings().back(), cases[i].expected) << i;
        const FrontEndStatus s = device->Status();
        EXPECT_TRUE(s.locked);
        EXPECT_EQ(s.frequencyKHz, cases[i].frequencyKHz);
        EXPECT_EQ(s.bandwidthMHz, cases[i].bandwidthMHz);
    }
    // A system the frontend does not list: no request, the status as it was.
    TuneRequest cable;
    cable.system = DeliverySystem::DvbC;
    cable.frequencyKHz = 330000;
    EXPECT_EQ(device->Tune(cable), 0);
    EXPECT_EQ(calls->Tunings().size(), cases.size());
    EXPECT_EQ(device->Status().frequencyKHz, 506000);
    EXPECT_EQ(calls->DvrBufferSize(), CLinuxDvbFrontEnd::kDvrBufferBytes);
}

TEST_F(LinuxDvbFrontEndTest, LockComesByEventOrStatusAndTimesOut) {
    ASSERT_EQ(device->Open(), 1);
    // A lock after 60 ms, with and without frontend events: found either way.
    for (bool events : {true, false}) {
        calls->lockDelayMs = 60;
        calls->raisesEvents = events;
        EXPECT_EQ(device->Tune(474000, 21, 8), 1) << events;
        int flag = 0;
        EXPECT_EQ(device->ReadStatusFlag(&flag), 1);
        EXPECT_EQ(flag, 1);
    }
    // Never locked: Tune gives up after the lock time-out, not before, not much after.
    calls->lockDelayMs = -1;
    device->SetLockTimeoutMs(250);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(device->Tune(482000, 22, 8), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(took.count(), 250);
    EXPECT_LT(took.count(), 2000);
    EXPECT_FALSE(device->Status().locked);
    EXPECT_EQ(device->Status().frequencyKHz, 482000);
    int flag = 1;
    EXPECT_EQ(device->ReadStatusFlag(&flag), 1);
    EXPECT_EQ(flag, 0);
}

TEST_F(LinuxDvbFrontEndTest, AnotherServiceOfTheLockedMultiplexSendsNoTuning) {
    ASSERT_EQ(device->Open(), 1);
    calls->lockDelayMs = 200;
    TuneRequest first;
    first.system = DeliverySystem::DvbT2;
    first.frequencyKHz = 690000;
    first.channel = 48;
    ASSERT_EQ(device->Tune(first), 1);
    ASSERT_EQ(calls->Tunings().size(), 1u);
    // The same multiplex (PLP -1 and 0 are one for DVB-T2): no property list and no wait for a
    // lock, whatever the channel number says; the status follows the request.
    TuneRequest same = first;
    same.streamId = 0;
    same.channel = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(device->Tune(same), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(calls->Tunings().size(), 1u);
    EXPECT_TRUE(device->Status().locked);
    EXPECT_EQ(device->Status().channel, 0);
    // Any other PLP, system, bandwidth or frequency is tuned.
    struct Case {
        DeliverySystem system;
        std::int32_t frequencyKHz, bandwidthMHz, streamId;
    };
    const std::vector<Case> others = {{DeliverySystem::DvbT2, 690000, 8, 1},
                                      {DeliverySystem::DvbT, 690000, 8, 1},
                                      {DeliverySystem::DvbT, 690000, 7, 1},
                                      {DeliverySystem::DvbT, 698000, 7, 1}};
    calls->lockDelayMs = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        TuneRequest r;
        r.system = others[i].system;
        r.frequencyKHz = others[i].frequencyKHz;
        r.bandwidthMHz = others[i].bandwidthMHz;
        r.streamId = others[i].streamId;
        EXPECT_EQ(device->Tune(r), 1) << i;
        EXPECT_EQ(calls->Tunings().size(), i + 2) << i;
    }
    // DVB-T ignores the stream id: still the same tuning.
    TuneRequest t;
    t.frequencyKHz = 698000;
    t.bandwidthMHz = 7;
    EXPECT_EQ(device->Tune(t), 1);
    EXPECT_EQ(calls->Tunings().size(), others.size() + 1);
    // The lock lost: the same request is tuned again and waits for the lock.
    {
        std::lock_guard<std::mutex> lock(calls->Lock());
        calls->signalGone = true;
    }
    device->SetLockTimeoutMs(100);
    EXPECT_EQ(device->Tune(t), 0);
    EXPECT_EQ(calls->Tunings().size(), others.size() + 2);
    {
        std::lock_guard<std::mutex> lock(calls->Lock());
        calls->signalGone = false;
    }
    // The frontend has the lock back by itself: nothing is sent again.
    EXPECT_EQ(device->Tune(t), 1);
    EXPECT_EQ(calls->Tunings().size(), others.size() + 2);
    // A failed tuning is not taken for the locked one either.
    calls->lockDelayMs = -1;
    TuneRequest none;
    none.frequencyKHz = 506000;
    EXPECT_EQ(device->Tune(none), 0);
    EXPECT_EQ(device->Tune(none), 0);
    EXPECT_EQ(calls->Tunings().size(), others.size() + 4);
}

dtv_stats Stat(int scale, std::int64_t value) {
    dtv_stats s{};
    s.scale = static_cast<std::uint8_t>(scale);
    if (scale == FE_SCALE_DECIBEL)
        s.svalue = value;
    else
        s.uvalue = static_cast<std::uint64_t>(value);
    return s;
}

TEST(DvbSignalFiguresTest, LevelAndQualityInEveryScale) {
    struct Case {
        DvbStat strength, cnr;
        std::optional<std::uint16_t> legacyStrength, legacySnr;
        int level, quality;
    };
    const std::vector<Case> cases = {
        {{FE_SCALE_RELATIVE, 65535}, {FE_SCALE_RELATIVE, 65535}, {}, {}, 254, 31},
        {{FE_SCALE_RELATIVE, 32768}, {FE_SCALE_RELATIVE, 0}, {}, {}, 127, 0},
        {{FE_SCALE_DECIBEL, -60000}, {FE_SCALE_DECIBEL, 25400}, {}, {}, 127, 25},
        {{FE_SCALE_DECIBEL, -120000}, {FE_SCALE_DECIBEL, -3000}, {}, {}, 0, 0},
        {{FE_SCALE_DECIBEL, -5000}, {FE_SCALE_DECIBEL, 45000}, {}, {}, 254, 31},
        // No statistics: the legacy figures, taken as relative; none at all: 0.
        {{}, {}, 0xFFFF, 0x8000, 254, 15},
        {{}, {}, {}, {}, 0, 0},
        // Statistics win over legacy figures.
        {{FE_SCALE_RELATIVE, 0}, {FE_SCALE_DECIBEL, 10000}, 0xFFFF, 0xFFFF, 0, 10},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        DvbRawFigures raw;
        raw.strength = cases[i].strength;
        raw.cnr = cases[i].cnr;
        const bool legacy = cases[i].strength.scale == 0;
        raw.hasLegacyStrength = legacy && cases[i].legacyStrength.has_value();
        raw.legacyStrength = cases[i].legacyStrength.value_or(0);
        raw.hasLegacySnr = legacy && cases[i].legacySnr.has_value();
        raw.legacySnr = cases[i].legacySnr.value_or(0);
        CDvbSignalFigures figures;
        const CDvbSignalFigures::Figures f = figures.Apply(raw, true);
        EXPECT_EQ(f.level, cases[i].level) << i;
        EXPECT_EQ(f.quality, cases[i].quality) << i;
    }
}

TEST(DvbSignalFiguresTest, ErrorsFromCounterGrowth) {
    CDvbSignalFigures figures;
    DvbRawFigures raw;
    auto counters = [&](std::int64_t postErrors, std::int64_t postTotal) {
        raw.postErrors = {FE_SCALE_COUNTER, postErrors};
        raw.postTotal = {FE_SCALE_COUNTER, postTotal};
    };
    counters(300, 1'000'000);
    EXPECT_EQ(figures.Apply(raw, true).bitErrors, 300u);  // 3e-4 since the tuning
    counters(1000, 2'000'000);
    EXPECT_EQ(figures.Apply(raw, true).bitErrors, 700u);  // 7e-4 since the last reading
    counters(1000, 2'000'000);
    EXPECT_EQ(figures.Apply(raw, true).bitErrors, 700u);  // nothing new counted: kept
    EXPECT_EQ(figures.Apply(raw, false).bitErrors, CDvbSignalFigures::kNoLockErrors);
    counters(5, 1'000'000);  // the driver started its counters again
    EXPECT_EQ(figures.Apply(raw, true).bitErrors, 5u);
    // Broken blocks count where they say more: 10% of the blocks since the last reading.
    raw.blockErrors = {FE_SCALE_COUNTER, 10};
    raw.blockTotal = {FE_SCALE_COUNTER, 100};
    counters(5, 2'000'000);
    EXPECT_EQ(figures.Apply(raw, true).bitErrors, 1000u);

    // Without a post-Viterbi count, the pre-Viterbi rate times 10^4; without any counter the
    // legacy BER as it is, capped.
    CDvbSignalFigures pre;
    DvbRawFigures preRaw;
    preRaw.preErrors = {FE_SCALE_COUNTER, 2'000};
    preRaw.preTotal = {FE_SCALE_COUNTER, 100'000};
    EXPECT_EQ(pre.Apply(preRaw, true).bitErrors, 200u);
    CDvbSignalFigures legacy;
    DvbRawFigures legacyRaw;
    legacyRaw.hasLegacyBer = true;
    legacyRaw.legacyBer = 42;
    EXPECT_EQ(legacy.Apply(legacyRaw, true).bitErrors, 42u);
    legacyRaw.legacyBer = 0xFFFFFFFF;
    EXPECT_EQ(legacy.Apply(legacyRaw, true).bitErrors, CDvbSignalFigures::kNoLockErrors);
}

TEST_F(LinuxDvbFrontEndTest, StatusReadPutsFiguresIntoTheSnapshot) {
    calls->stats[DTV_STAT_SIGNAL_STRENGTH] = Stat(FE_SCALE_DECIBEL, -40000);
    calls->stats[DTV_STAT_CNR] = Stat(FE_SCALE_DECIBEL, 22000);
    calls->stats[DTV_STAT_POST_ERROR_BIT_COUNT] = Stat(FE_SCALE_COUNTER, 800);
    calls->stats[DTV_STAT_POST_TOTAL_BIT_COUNT] = Stat(FE_SCALE_COUNTER, 1'000'000);
    calls->legacyStrength = 1;  // not asked for: the statistics have it
    ASSERT_EQ(device->Open(), 1);
    ASSERT_EQ(device->Tune(474000, 21, 8), 1);
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    FrontEndStatus s = device->Status();
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.level, 190);
    EXPECT_EQ(s.quality, 22);
    EXPECT_EQ(s.bitErrors, 800u);  // above 600: a failing picture

    // A driver with the legacy calls only.
    calls->stats.clear();
    calls->legacyStrength = 0x8000;
    calls->legacySnr = 0xFFFF;
    calls->legacyBer = 12;
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    s = device->Status();
    EXPECT_EQ(s.level, 127);
    EXPECT_EQ(s.quality, 31);
    EXPECT_EQ(s.bitErrors, 12u);
}

TEST_F(LinuxDvbFrontEndTest, PidSetOfAnySizeOneFilterEach) {
    OpenAndStream();
    EXPECT_EQ(calls->FilteredPids(), (std::vector<std::uint16_t>{0, 0x100, 0x101, 0x102}));
    EXPECT_EQ(device->MaxPids(), 0);
    std::vector<std::uint16_t> many;
    for (std::uint16_t pid = 0x200; pid < 0x20C; ++pid) many.push_back(pid);
    ASSERT_EQ(device->SetPidSet(many), 1);
    std::vector<std::uint16_t> expected{0};
    expected.insert(expected.end(), many.begin(), many.end());
    EXPECT_EQ(calls->FilteredPids(), expected);
    ASSERT_EQ(device->SetPidSet({0x12, IFrontEnd::kWholeMultiplex}), 1);
    EXPECT_EQ(calls->FilteredPids(), (std::vector<std::uint16_t>{IFrontEnd::kWholeMultiplex}));
    // The module's table: entries of 0x1FFF and more become 0 in the caller's array.
    std::uint16_t table[8] = {0, 0x1FFF, 0x300, 0xFFFF, 0, 0, 0, 0};
    ASSERT_EQ(device->SetPidFilter(table), 1);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[3], 0);
    EXPECT_EQ(calls->FilteredPids(), (std::vector<std::uint16_t>{0, 0x300}));
    device->StopStream();
    EXPECT_TRUE(calls->FilteredPids().empty());
    EXPECT_EQ(calls->OpenCount(), 2);  // frontend and dvr
}

TEST_F(LinuxDvbFrontEndTest, WholePacketsAcrossOddReadSizesAndLostSync) {
    OpenAndStream();
    const std::vector<std::uint8_t> packets = Packets(60);
    // Handed out in pieces that split packets anywhere, with bytes out of sync (one of them a
    // 0x47) between packets 10 and 11 and in front of packet 40.
    std::vector<std::uint8_t> stream(packets.begin(), packets.begin() + 11 * 188);
    const std::uint8_t junk[] = {0x00, 0x47, 0x13, 0x47, 0xFF};
    stream.insert(stream.end(), std::begin(junk), std::end(junk));
    stream.insert(stream.end(), packets.begin() + 11 * 188, packets.begin() + 40 * 188);
    stream.insert(stream.end(), std::begin(junk), std::begin(junk) + 3);
    stream.insert(stream.end(), packets.begin() + 40 * 188, packets.end());
    const std::size_t pieces[] = {1, 187, 189, 500, 3, 1000, 376, 7};
    for (std::size_t pos = 0, i = 0; pos < stream.size(); ++i) {
        const std::size_t n = std::min(pieces[i % std::size(pieces)], stream.size() - pos);
        calls->QueueDvr(
            {stream.begin() + static_cast<long>(pos), stream.begin() + static_cast<long>(pos + n)});
        pos += n;
    }
    // Buffers of odd sizes too: 188 and 3 packets and a bit.
    std::vector<std::uint8_t> got = ReadAll(packets.size() / 2, 188);
    const std::vector<std::uint8_t> rest = ReadAll(packets.size() - got.size(), 3 * 188 + 100);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), packets.size());
    for (std::size_t i = 0; i < got.size(); i += 188)
        ASSERT_TRUE(std::equal(got.begin() + i, got.begin() + i + 188, packets.begin() + i))
            << "packet " << i / 188 << " is packet " << (got[i + 4] << 8 | got[i + 5]);
}

TEST_F(LinuxDvbFrontEndTest, OverflowIsCountedLoggedOncePerBurstAndRecovered) {
    vorn_test::CTempFolder folder("vorn-dvb");
    TheLog().Close();
    TheLog().Open(folder.File("log.txt").c_str());
    OpenAndStream();
    const std::vector<std::uint8_t> before = Packets(3), after = Packets(4, 100);
    calls->QueueDvr(before);
    calls->QueueDvr({after.begin(), after.begin() + 100});  // a part packet, cut by the overflow
    calls->QueueDvrError(EOVERFLOW);
    calls->QueueDvrError(EOVERFLOW);
    calls->QueueDvr(after);
    const std::vector<std::uint8_t> got = ReadAll(before.size() + after.size(), 188 * 10);
    TheLog().Close();
    std::vector<std::uint8_t> expected = before;
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(device->Overflows(), 2u);
    std::ifstream log(folder.File("log.txt"));
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    std::size_t lines = 0;
    for (std::size_t at = text.find("stream overflow"); at != std::string::npos;
         at = text.find("stream overflow", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

TEST_F(LinuxDvbFrontEndTest, StopWakesABlockedReadAtOnce) {
    OpenAndStream();
    device->SetReadWaitMs(20000);
    std::uint32_t got = 1;
    Clock::time_point returned;
    std::thread reader([&] {
        std::uint8_t buffer[188 * 8];
        got = device->ReadStream(buffer, sizeof buffer);
        returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point stop = Clock::now();
    device->StopStream();
    reader.join();
    EXPECT_EQ(got, 0u);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - stop).count(), 2000);
}

TEST_F(LinuxDvbFrontEndTest, UnplugShowsNoSignalAndTheDeviceComesBack) {
    OpenAndStream();
    calls->QueueDvr(Packets(2));
    EXPECT_EQ(ReadAll(2 * 188, 188 * 4).size(), 2u * 188);
    ASSERT_EQ(device->UpdateSignalStatus(), 1);

    calls->Unplug();
    std::uint8_t buffer[188 * 4];
    EXPECT_EQ(device->ReadStream(buffer, sizeof buffer), 0u);
    // Every node let go at once; the viewer still holds the device.
    EXPECT_EQ(calls->OpenCount(), 0);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_FALSE(device->NodesPresent());
    EXPECT_EQ(device->UpdateSignalStatus(), 0);
    EXPECT_FALSE(device->Status().locked);
    EXPECT_EQ(device->Status().level, 0);
    EXPECT_EQ(device->ReadStream(buffer, sizeof buffer), 0u);

    calls->Replug();
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    EXPECT_TRUE(device->NodesPresent());
    // Tuned as before, the filters set again.
    const auto tunings = calls->Tunings();
    ASSERT_EQ(tunings.size(), 2u);
    EXPECT_EQ(tunings[1], tunings[0]);
    EXPECT_EQ(calls->FilteredPids(), (std::vector<std::uint16_t>{0, 0x100, 0x101, 0x102}));
    calls->QueueDvr(Packets(3, 7));
    EXPECT_EQ(ReadAll(3 * 188, 188 * 4), Packets(3, 7));
    EXPECT_TRUE(device->Status().locked);
}

TEST_F(LinuxDvbFrontEndTest, LockLostAndRegainedWithoutRetuning) {
    calls->stats[DTV_STAT_SIGNAL_STRENGTH] = Stat(FE_SCALE_RELATIVE, 40000);
    OpenAndStream();
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    EXPECT_LE(device->Status().bitErrors, 600u);
    {
        std::lock_guard<std::mutex> lock(calls->Lock());
        calls->signalGone = true;
    }
    // Unlocked with a level: a failing picture ("Signal Too Weak"), the device still answers.
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    EXPECT_FALSE(device->Status().locked);
    EXPECT_GT(device->Status().level, 0);
    EXPECT_GT(device->Status().bitErrors, 600u);
    {
        std::lock_guard<std::mutex> lock(calls->Lock());
        calls->signalGone = false;
    }
    ASSERT_EQ(device->UpdateSignalStatus(), 1);
    EXPECT_TRUE(device->Status().locked);
    EXPECT_LE(device->Status().bitErrors, 600u);
    EXPECT_EQ(calls->Tunings().size(), 1u);
    calls->QueueDvr(Packets(2));
    EXPECT_EQ(ReadAll(2 * 188, 188 * 8), Packets(2));
}

TEST_F(LinuxDvbFrontEndTest, CallsFromSeveralThreadsAtOnce) {
    // The streaming thread reads, the status tick reads the signal, and the user interface
    // switches, changes the PID set, flushes, restarts, and the device goes and comes back.
    OpenAndStream();
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(188 * 20);
        while (!done) {
            const std::uint32_t n =
                device->ReadStream(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            for (std::uint32_t i = 0; i < n; i += 188) badReads += buffer[i] != 0x47;
            badReads += n % 188 != 0;
        }
    });
    std::thread status([&] {
        while (!done) {
            device->UpdateSignalStatus();
            (void)device->Status();
        }
    });
    for (int i = 0; i < 30; ++i) {
        calls->QueueDvr(Packets(7 + i));
        device->SetPidSet({static_cast<std::uint16_t>(0x100 + i), 0x101});
        device->Tune(474000 + 8000 * (i % 3), 21, 8);
        if (i % 5 == 0) calls->Unplug();
        if (i % 5 == 2) calls->Replug();
        if (i % 4 == 0) device->FlushStream();
        if (i % 6 == 0) {
            device->StopStream();
            device->StartStream();
        }
    }
    calls->Replug();
    done = true;
    reader.join();
    status.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(device->UpdateSignalStatus(), 1);
    device->Close();
    EXPECT_EQ(calls->OpenCount(), 0);
}

TEST_F(LinuxDvbFrontEndTest, UnplugDuringATuneAndReturnOnTheNextTune) {
    ASSERT_EQ(device->Open(), 1);
    calls->Unplug();
    EXPECT_EQ(device->Tune(474000, 21, 8), 0);
    EXPECT_EQ(calls->OpenCount(), 0);
    calls->Replug();
    EXPECT_EQ(device->Tune(482000, 22, 8), 1);
    EXPECT_EQ(calls->Tunings().back()[2], (Property{DTV_FREQUENCY, 482000000}));
}

TEST_F(LinuxDvbFrontEndTest, OpenProblemNamesWhyAndWhoHoldsTheFrontend) {
    vorn_test::CTempFolder proc("vorn-proc");
    // A process 4242 named "tvheadend" whose descriptor 7 is the frontend.
    std::filesystem::create_directories(proc.Dir() / "4242" / "fd");
    std::filesystem::create_symlink(dvb_test::FakeInfo().frontendPath, proc.Dir() / "4242/fd/7");
    std::ofstream(proc.Dir() / "4242" / "comm") << "tvheadend\n";
    device->SetProcRoot(proc.Path());
    const std::string fe = dvb_test::FakeInfo().frontendPath, dvr = dvb_test::FakeInfo().dvrPath;
    struct Case {
        std::string path;
        int error;
        DvbOpenProblem problem;
        std::string holder;
    };
    const std::vector<Case> cases = {
        {fe, EBUSY, DvbOpenProblem::Busy, "tvheadend"},
        {dvr, EBUSY, DvbOpenProblem::Busy, ""},  // the holder has no link to the dvr
        {fe, EACCES, DvbOpenProblem::PermissionDenied, ""},
        {fe, ENOENT, DvbOpenProblem::NoDevices, ""},
        {fe, EINVAL, DvbOpenProblem::Other, ""},
    };
    for (const Case& c : cases) {
        calls->openErrors = {{c.path, c.error}};
        EXPECT_EQ(device->Open(), 0) << c.error;
        std::string holder = "?";
        EXPECT_EQ(OpenProblemOf(*device, &holder), c.problem) << c.error;
        EXPECT_EQ(holder, c.holder) << c.error;
        EXPECT_EQ(calls->OpenCount(), 0);
    }
    calls->openErrors.clear();
    EXPECT_EQ(device->Open(), 1);
    EXPECT_EQ(device->OpenProblem(), DvbOpenProblem::None);
}

}  // namespace
