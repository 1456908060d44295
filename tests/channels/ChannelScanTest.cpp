// Band and one-channel scans through the real scan thread, on the emulated module playing
// generated multiplexes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <thread>
#include <iterator>

#include "base/LogFile.h"
#include "channels/ChannelDelivery.h"
#include "channels/ChannelScan.h"
#include "channels/ScanListener.h"
#include "channels/ScanProcedures.h"
#include "tests/channels/ScanRig.h"

using namespace chtest;

namespace {

// Records what the scan thread posts; optionally cancels when the first channel is tried or
// when the first locked frequency has been read.
struct Listener : IScanListener {
    enum class Cancel { Never, OnFirstChannel, OnFirstRecords };
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> channels;
    std::vector<int> records;
    int finished = -1;
    Cancel cancel = Cancel::Never;
    CChannelScan* scan = nullptr;  // set by the dialog hook
    void OnScanRange(int low, int high) override {
        std::lock_guard<std::mutex> l(m);
        ranges.emplace_back(low, high);
    }
    void OnScanChannel(int channel) override {
        std::lock_guard<std::mutex> l(m);
        channels.push_back(channel);
        if (cancel == Cancel::OnFirstChannel) scan->RequestStop();
        changed.notify_all();
    }
    void OnScanRecords(int now) override {
        std::lock_guard<std::mutex> l(m);
        records.push_back(now);
        if (cancel == Cancel::OnFirstRecords) scan->RequestStop();
    }
    void OnScanFinished(int now) override {
        std::lock_guard<std::mutex> l(m);
        finished = now;
        changed.notify_all();
    }
};

ScanHooks HooksWith(Listener& listener, std::vector<std::string>* shown = nullptr) {
    ScanHooks hooks;
    hooks.runProgress = [&listener](CChannelScan& scan) {
        listener.scan = &scan;
        scan.SetListener(&listener);
        scan.Start();
    };
    return hooks;
}

struct Messages {
    std::vector<std::string> texts;
    Messages() {
        SetMessagePresenter([this](const std::string& t) {
            texts.push_back(t);
            return 1;
        });
    }
    ~Messages() { SetMessagePresenter(nullptr); }
};

}  // namespace

TEST(ChannelScan, PlanFrequencies) {
    EXPECT_EQ(PlanFrequency(21, 8), 474000);
    EXPECT_EQ(PlanFrequency(69, 8), 858000);
    EXPECT_EQ(PlanFrequency(69, 7), 810000);
    EXPECT_EQ(PlanFrequency(21, 6), 473000);
    EXPECT_EQ(PlanFrequency(5, 8), 177500);
    EXPECT_EQ(PlanFrequency(13, 7), 233500);
    EXPECT_EQ(PlanFrequency(3, 8), 0);
    EXPECT_EQ(PlanFrequency(70, 8), 0);
}

// The band scan's tuning attempts, digit by digit: UHF 21..69 on the plan of the chosen
// bandwidth with 167 kHz either side (whatever the bandwidth), then VHF 5..13 at 7 MHz with
// 125 kHz either side; below, on, above the plan, in that order.
TEST(ChannelScan, BandScanTuningOrderAndOffsets) {
    struct Attempt {
        std::int32_t f, ch, bw;
        bool operator==(const Attempt&) const = default;
    };
    struct Case {
        int bandwidthMHz;
        bool offset;
        std::vector<Attempt> uhfFirst;  // the attempts of channel 21
        std::vector<Attempt> uhfLast;   // ... of channel 69
        std::vector<Attempt> vhfFirst;  // ... of channel 5
        std::vector<Attempt> vhfLast;   // ... of channel 13
    };
    const Case cases[] = {
        {8,
         true,
         {{473833, 21, 8}, {474000, 21, 8}, {474167, 21, 8}},
         {{857833, 69, 8}, {858000, 69, 8}, {858167, 69, 8}},
         {{177375, 5, 7}, {177500, 5, 7}, {177625, 5, 7}},
         {{233375, 13, 7}, {233500, 13, 7}, {233625, 13, 7}}},
        {7,
         true,
         {{473833, 21, 7}, {474000, 21, 7}, {474167, 21, 7}},
         {{809833, 69, 7}, {810000, 69, 7}, {810167, 69, 7}},
         {{177375, 5, 7}, {177500, 5, 7}, {177625, 5, 7}},
         {{233375, 13, 7}, {233500, 13, 7}, {233625, 13, 7}}},
        {6, false, {{473000, 21, 6}}, {{761000, 69, 6}}, {{177500, 5, 7}}, {{233500, 13, 7}}},
        // A bandwidth the band plan does not know scans at 8 MHz.
        {5, false, {{474000, 21, 8}}, {{858000, 69, 8}}, {{177500, 5, 7}}, {{233500, 13, 7}}},
    };
    for (const Case& c : cases) {
        ScanRig rig;
        rig.Start();
        std::vector<Attempt> attempts;
        Listener listener;
        ScanHooks hooks = HooksWith(listener);
        hooks.tune = [&](std::int32_t f, std::int32_t ch, std::int32_t bw) {
            attempts.push_back({f, ch, bw});
            return 0;
        };
        ScanSettings settings;
        settings.bandwidthMHz = c.bandwidthMHz;
        settings.offset = c.offset;
        RunBandScan(*rig.device, *rig.store, rig.parser, settings, hooks);
        const std::size_t per = c.offset ? 3 : 1;
        ASSERT_EQ(attempts.size(), (49u + 9u) * per) << c.bandwidthMHz;
        auto slice = [&](std::size_t channelIndex) {
            return std::vector<Attempt>(
                attempts.begin() + static_cast<long>(channelIndex * per),
                attempts.begin() + static_cast<long>((channelIndex + 1) * per));
        };
        EXPECT_TRUE(slice(0) == c.uhfFirst) << c.bandwidthMHz;
        EXPECT_TRUE(slice(48) == c.uhfLast) << c.bandwidthMHz;
        EXPECT_TRUE(slice(49) == c.vhfFirst) << c.bandwidthMHz;
        EXPECT_TRUE(slice(57) == c.vhfLast) << c.bandwidthMHz;
        EXPECT_TRUE(listener.records.empty());
        EXPECT_EQ(listener.finished, 0);
    }
}

// The example multiplex yields exactly its two free TV services and its radio service; the
// same multiplex on a second channel gives records of its own; the list is saved and split.
TEST(ChannelScan, BandScanFindsTheExampleMultiplexOnTwoChannels) {
    ScanRig rig;
    rig.AddMux(ExampleMux(), PlanFrequency(21, 8));
    rig.AddMux(ExampleMux(), PlanFrequency(30, 8));
    rig.Start();
    Listener listener;
    ScanSettings settings;
    EXPECT_EQ(RunBandScan(*rig.device, *rig.store, rig.parser, settings, HooksWith(listener)),
              ScanOutcome::Scanned);

    ASSERT_EQ(rig.store->Combined().size(), 6u);
    for (int ch : {21, 30}) {
        const ChannelRecord* tv = rig.Find(0x0101, ch);
        ASSERT_NE(tv, nullptr) << ch;
        EXPECT_EQ(tv->frequency_khz, static_cast<std::uint32_t>(PlanFrequency(ch, 8)));
        EXPECT_EQ(tv->bandwidth_mhz, 8);
        EXPECT_EQ(tv->service_type, 1);
        EXPECT_EQ(tv->ServiceName(), "Vorn Eins");
        EXPECT_EQ(tv->ProviderName(), "Vorn");
        EXPECT_EQ(tv->pmt_pid, 0x100);
        EXPECT_EQ(tv->video_pid, 0x110);
        EXPECT_EQ(tv->audio_pid, 0x120);
        EXPECT_EQ(tv->pcr_pid, 0x110);
        EXPECT_EQ(tv->audio_count, 1);
        EXPECT_EQ(tv->AudioLanguage(0), "deu");
        const ChannelRecord* radio = rig.Find(0x0103, ch);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->service_type, 2);
        EXPECT_EQ(radio->audio_pid, 0x320);
        EXPECT_NE(rig.Find(0x0102, ch), nullptr);
        EXPECT_EQ(rig.Find(0x0104, ch), nullptr);  // data
        EXPECT_EQ(rig.Find(0x0105, ch), nullptr);  // scrambled
    }
    EXPECT_EQ(rig.store->TvList().size(), 4u);
    EXPECT_EQ(rig.store->RadioList().size(), 2u);
    std::ifstream saved(rig.dir.File("channel.dat"), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(saved),
                                  std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.size(), 7u + 6 * 740);

    // Progress: both ranges, every channel, a count after each locked frequency, the end.
    EXPECT_EQ(listener.ranges, (std::vector<std::pair<int, int>>{{21, 70}, {5, 14}}));
    EXPECT_EQ(listener.channels.size(), 49u + 9u);
    EXPECT_EQ(listener.records, (std::vector<int>{3, 6}));
    EXPECT_EQ(listener.finished, 6);
}

// A second scan of a changed multiplex updates the records in place: new name, re-sorted,
// old audio table.
TEST(ChannelScan, RescanUpdatesInPlaceAndKeepsTheAudioTable) {
    ScanRig rig;
    rig.AddMux(ExampleMux(), PlanFrequency(21, 8));
    rig.Start();
    Listener first;
    RunBandScan(*rig.device, *rig.store, rig.parser, {}, HooksWith(first));
    ASSERT_EQ(rig.store->Combined().size(), 3u);
    EXPECT_EQ(rig.store->Combined()[0]->ServiceName(), "Vorn Eins");

    tsgen::MuxDesc changed = ExampleMux();
    changed.services[0].service_name = "Zett Eins";
    changed.services[0].streams.push_back(tsgen::StreamDesc::Audio(0x121, "eng"));
    rig.muxes.clear();
    rig.AddMux(changed, PlanFrequency(21, 8));
    rig.Start();
    Listener second;
    RunBandScan(*rig.device, *rig.store, rig.parser, {}, HooksWith(second));
    ASSERT_EQ(rig.store->Combined().size(), 3u);
    const ChannelRecord* tv = rig.Find(0x0101);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->ServiceName(), "Zett Eins");
    EXPECT_EQ(tv->audio_count, 1);
    EXPECT_EQ(tv->audio_pids[1], 0);
    // Re-sorted: the TV view (name order) now ends with it.
    EXPECT_EQ(rig.store->TvList().back(), tv);
    EXPECT_EQ(second.finished, 3);
    EXPECT_EQ(second.records, (std::vector<int>{3}));
}

// 167 kHz above the plan: found only with the offset flag, stored at f + 167; a 7 MHz band
// scan steps by 7 MHz from 474000 and scans VHF at 7 MHz.
TEST(ChannelScan, OffsetFlagAndSevenMegahertzSpacing) {
    ScanRig rig;
    rig.AddMux(ExampleMux(), PlanFrequency(25, 8) + 167);
    rig.Start();
    Listener plain;
    RunBandScan(*rig.device, *rig.store, rig.parser, {}, HooksWith(plain));
    EXPECT_TRUE(rig.store->Combined().empty());
    Listener withOffset;
    ScanSettings offset;
    offset.offset = true;
    RunBandScan(*rig.device, *rig.store, rig.parser, offset, HooksWith(withOffset));
    ASSERT_EQ(rig.store->Combined().size(), 3u);
    EXPECT_EQ(rig.Find(0x0101)->frequency_khz,
              static_cast<std::uint32_t>(PlanFrequency(25, 8) + 167));
    EXPECT_EQ(rig.Find(0x0101)->channel_number, 25);

    ScanRig seven;
    seven.AddMux(ExampleMux(), 474000 + (22 - 21) * 7000, 7);
    seven.AddMux(ExampleMux(2), PlanFrequency(5, 7), 7);
    seven.Start();
    Listener l7;
    ScanSettings bw7;
    bw7.bandwidthMHz = 7;
    RunBandScan(*seven.device, *seven.store, seven.parser, bw7, HooksWith(l7));
    ASSERT_EQ(seven.store->Combined().size(), 6u);
    EXPECT_EQ(seven.Find(0x0101, 22)->frequency_khz, 481000u);
    EXPECT_EQ(seven.Find(0x0101, 22)->bandwidth_mhz, 7);
    EXPECT_EQ(seven.Find(0x0101, 5)->frequency_khz, 177500u);
    EXPECT_EQ(seven.Find(0x0101, 5)->bandwidth_mhz, 7);
}

// Cancel during the UHF pass: no further channel is tried, VHF is not scanned, and what was
// found is kept and saved. A cancel while a channel is being tried ends it before its tables.
TEST(ChannelScan, CancelEndsTheScanAndKeepsWhatWasFound) {
    struct Case {
        Listener::Cancel cancel;
        std::size_t kept;
        std::vector<int> records;
    };
    for (const Case& c : {Case{Listener::Cancel::OnFirstRecords, 3, {3}},
                          Case{Listener::Cancel::OnFirstChannel, 0, {}}}) {
        ScanRig rig;
        rig.AddMux(ExampleMux(), PlanFrequency(21, 8));
        rig.AddMux(ExampleMux(), PlanFrequency(40, 8));
        rig.AddMux(ExampleMux(), PlanFrequency(6, 7), 7);
        rig.Start();
        Listener listener;
        listener.cancel = c.cancel;
        RunBandScan(*rig.device, *rig.store, rig.parser, {}, HooksWith(listener));
        ASSERT_EQ(rig.store->Combined().size(), c.kept);
        EXPECT_EQ(rig.Find(0x0101, 21) != nullptr, c.kept > 0);
        EXPECT_EQ(listener.channels, (std::vector<int>{21}));
        EXPECT_EQ(listener.records, c.records);
        EXPECT_EQ(listener.finished, static_cast<int>(c.kept));
        CChannelStore reloaded(rig.dir.File("channel.dat"));
        ASSERT_TRUE(reloaded.Load());
        EXPECT_EQ(reloaded.Combined().size(), c.kept);
    }
}

// A cancel while the scan thread waits in the PMT time-outs of a multiplex whose PAT lists
// programmes without PMTs ends the scan at once, on the real clock: the wait is not sat out,
// the SDT is not read and no further channel is tried.
TEST(ChannelScan, CancelDuringPmtTimeOutsEndsTheScanAtOnce) {
    ScanRig rig;
    rig.AddMux(MuxWithoutPmts(5), PlanFrequency(21, 8));
    rig.AddMux(ExampleMux(2), PlanFrequency(30, 8));
    rig.Start();
    Listener listener;
    std::chrono::steady_clock::duration cancelToEnd{};
    ScanHooks hooks;
    hooks.runProgress = [&](CChannelScan& scan) {
        listener.scan = &scan;
        scan.SetListener(&listener);
        scan.Start();
        std::unique_lock<std::mutex> l(listener.m);
        ASSERT_TRUE(listener.changed.wait_for(l, std::chrono::seconds(20),
                                              [&] { return !listener.channels.empty(); }));
        l.unlock();
        // Tuning is instant here and the PAT comes at once: the thread now waits for the first
        // missing PMT, for seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto cancelled = std::chrono::steady_clock::now();
        scan.RequestStop();
        l.lock();
        // Generous: the read loop looks at the stop flag before every packet read.
        EXPECT_TRUE(listener.changed.wait_for(l, std::chrono::seconds(2),
                                              [&] { return listener.finished >= 0; }));
        cancelToEnd = std::chrono::steady_clock::now() - cancelled;
    };
    RunBandScan(*rig.device, *rig.store, rig.parser, {}, hooks);
    std::printf("cancel to end of scan: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(cancelToEnd).count()));
    EXPECT_EQ(listener.channels, (std::vector<int>{21}));
    ASSERT_NE(rig.parser.Current(), nullptr);
    EXPECT_EQ(rig.parser.Current()->services.size(), 10u);  // the PAT was read
    const ServiceEntry* first = rig.parser.FindService(0x0101);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->service_type, 0);  // no SDT read
    EXPECT_EQ(rig.Find(0x0101, 30), nullptr);
}

// Channel 3 has no plan frequency: with the offset box it tunes -167, 0 and 167 kHz, none of
// which the tuner can be set to. Its synthesiser meanwhile holds what the module's open sequence
// programmed (666 MHz on the TDA8275), and a multiplex there must not count as channel 3's.
TEST(ChannelScan, AChannelOutsideTheBandsLocksNowhereAndAddsNothing) {
    ScanRig rig;
    rig.AddMux(ExampleMux(), 666000);
    rig.Start();
    Messages messages;
    ScanSettings settings;
    settings.channelText = "3";
    for (const bool offset : {true, false}) {
        SCOPED_TRACE(offset ? "with the offset" : "without the offset");
        settings.offset = offset;
        EXPECT_EQ(RunOneChannelScan(*rig.device, *rig.store, rig.parser, settings, {}),
                  ScanOutcome::NoSignal);
        EXPECT_EQ(messages.texts.back(), "No Signal");
        EXPECT_TRUE(rig.store->Combined().empty());
        EXPECT_FALSE(rig.module->Locked());
    }
    // The multiplex is found where it is.
    settings.channelText = "45";
    EXPECT_EQ(RunOneChannelScan(*rig.device, *rig.store, rig.parser, settings, {}),
              ScanOutcome::Scanned);
    EXPECT_FALSE(rig.store->Combined().empty());
}

TEST(ChannelScan, OneChannelScanAndItsMessages) {
    ScanRig rig;
    rig.AddMux(ExampleMux(), PlanFrequency(33, 8) - 167);
    rig.Start();
    Messages messages;
    std::vector<std::pair<std::int32_t, int>> shown;
    bool scanning = false;
    int scanningChanges = 0;
    ScanHooks hooks;
    hooks.showTuning = [&](std::int32_t f, int ch) { shown.emplace_back(f, ch); };
    hooks.setScanning = [&](bool on) {
        scanning = on;
        ++scanningChanges;
    };

    ScanSettings settings;
    settings.channelText = "3";  // no plan frequency: tunes to 0, nothing locks
    EXPECT_EQ(RunOneChannelScan(*rig.device, *rig.store, rig.parser, settings, hooks),
              ScanOutcome::NoSignal);
    EXPECT_EQ(shown.back(), (std::pair<std::int32_t, int>{0, 3}));
    settings.channelText = "70";  // invalid: no tuning at all
    EXPECT_EQ(RunOneChannelScan(*rig.device, *rig.store, rig.parser, settings, hooks),
              ScanOutcome::NoSignal);
    EXPECT_EQ(shown.size(), 1u);
    settings.channelText = "33";  // 167 kHz below the plan: needs the offset box
    EXPECT_EQ(RunOneChannelScan(*rig.device, *rig.store, rig.parser, settings, hooks),
              ScanOutcome::NoSignal);
    EXPECT_EQ(messages.texts, (std::vector<std::string>(3, "No Signal")));
    EXPECT_TRUE(rig.store->Combined().empty());

    settings.offset = true;
    EXPECT_EQ(RunOneChannelScan(*rig.device, *rig.store, rig.parser, settings, hooks),
              ScanOutcome::Scanned);
    ASSERT_EQ(rig.store->Combined().size(), 3u);
    EXPECT_EQ(rig.Find(0x0101)->frequency_khz,
              static_cast<std::uint32_t>(PlanFrequency(33, 8) - 167));
    EXPECT_EQ(rig.Find(0x0101)->channel_number, 33);
    EXPECT_FALSE(scanning);
    EXPECT_EQ(scanningChanges, 8);

    rig.module->SetPresent(false);
    EXPECT_EQ(RunBandScan(*rig.device, *rig.store, rig.parser, {}, hooks), ScanOutcome::NoModule);
    EXPECT_EQ(messages.texts.back(),
              "Stecken Sie bitte zuerst Ihr Modul in den PCMCIA Schacht!\n\nPut please first your "
              "module into the "
              "PCMCIA slot!.");
    EXPECT_FALSE(scanning);
}

namespace {

// A front end receiving DVB-T and DVB-T2 over the emulated module: it locks only on the
// (frequency, system, PLP) its table names and then tunes the module to the multiplex that
// stands for that PLP; every request is kept.
class CT2FrontEnd : public IFrontEnd {
public:
    struct Lock {
        std::int32_t frequencyKHz;
        DeliverySystem system;
        int streamId;
        std::int32_t muxKHz;  // the module's multiplex serving it
    };
    CT2FrontEnd(CDeviceIo& inner, bool t2) : m_inner(inner), m_t2(t2) {}
    std::vector<TuneRequest> tunes;
    void Add(const Lock& lock) { m_locks.push_back(lock); }

    int Open() override { return m_inner.Open(); }
    void Close() override { m_inner.Close(); }
    bool IsOpen() const override { return m_inner.IsOpen(); }
    bool Supports(DeliverySystem s) const override {
        return s == DeliverySystem::DvbT || (m_t2 && s == DeliverySystem::DvbT2);
    }
    using IFrontEnd::Tune;
    int Tune(const TuneRequest& r) override {
        tunes.push_back(r);
        for (const Lock& l : m_locks)
            if (l.frequencyKHz == r.frequencyKHz && l.system == r.system &&
                l.streamId == r.streamId)
                return m_inner.Tune(l.muxKHz, r.channel, r.bandwidthMHz);
        return 0;
    }
    int UpdateSignalStatus() override { return m_inner.UpdateSignalStatus(); }
    FrontEndStatus Status() const override { return m_inner.Status(); }
    int ReadStatusFlag(int* flag) override { return m_inner.ReadStatusFlag(flag); }
    int SetPidFilter(std::uint16_t* pids) override { return m_inner.SetPidFilter(pids); }
    int StartStream() override { return m_inner.StartStream(); }
    int StopStream() override { return m_inner.StopStream(); }
    int FlushStream() override { return m_inner.FlushStream(); }
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override {
        return m_inner.ReadStream(buffer, size);
    }

private:
    CDeviceIo& m_inner;
    bool m_t2;
    std::vector<Lock> m_locks;
};

std::string Show(const TuneRequest& r) {
    return std::to_string(r.frequencyKHz) + "/" + std::to_string(r.channel) + "/" +
           std::to_string(r.bandwidthMHz) + (r.system == DeliverySystem::DvbT2 ? "/T2" : "/T") +
           "/" + std::to_string(r.streamId);
}
std::vector<std::string> Shown(const std::vector<TuneRequest>& tunes) {
    std::vector<std::string> out;
    for (const TuneRequest& r : tunes) out.push_back(Show(r));
    return out;
}

// One TV service; with `plps`, a NIT whose T2 delivery descriptors name each PLP of T2 system
// 1 as transport stream 1 + PLP.
tsgen::MuxDesc T2Mux(std::uint16_t tsid, std::uint16_t sid, const std::vector<std::uint8_t>& plps) {
    tsgen::MuxDesc mux;
    mux.transport_stream_id = tsid;
    mux.media = false;
    mux.duration_s = 2;
    mux.start_utc = 1766070000;
    mux.packing = tsgen::Packing::Packed;
    mux.repetition.sdt_ms = 500;
    mux.services.push_back(
        tsgen::ServiceDesc::Tv(sid, "T2 " + std::to_string(sid), 0x100, 0x110, 0x120, "deu"));
    if (!plps.empty()) {
        tsgen::Bytes loop;
        for (const std::uint8_t plp : plps) {
            const std::uint16_t ts = static_cast<std::uint16_t>(1 + plp);
            const tsgen::Bytes entry{static_cast<std::uint8_t>(ts >> 8),
                                     static_cast<std::uint8_t>(ts),
                                     0x21,
                                     0x01,
                                     0xF0,
                                     0x06,
                                     0x7F,
                                     0x04,
                                     0x04,
                                     plp,
                                     0x00,
                                     0x01};
            loop.insert(loop.end(), entry.begin(), entry.end());
        }
        tsgen::Bytes nit{0x40,
                         0xF0,
                         0x00,
                         0x21,
                         0x01,
                         0xC1,
                         0x00,
                         0x00,
                         0xF0,
                         0x00,
                         static_cast<std::uint8_t>(0xF0 | loop.size() >> 8),
                         static_cast<std::uint8_t>(loop.size())};
        nit.insert(nit.end(), loop.begin(), loop.end());
        tsgen::ExtraTable table;
        table.pid = 0x10;
        table.interval_ms = 200;
        table.sections.push_back(nit);
        mux.extra_tables.push_back(table);
    }
    return mux;
}

}  // namespace

// On each channel DVB-T first, then DVB-T2 at PLP 0 where the front end receives it; a T2 lock
// reads the NIT and tunes the other PLPs it names. The records keep the system and PLP.
TEST(ChannelScan, BandScanTriesDvbTThenDvbT2AndEveryPlpTheNitNames) {
    ScanRig rig;
    rig.AddMux(T2Mux(1, 0x0201, {0, 2}), 600000);  // PLP 0 of channel 21
    rig.AddMux(T2Mux(3, 0x0301, {}), 610000);      // PLP 2 of channel 21
    rig.AddMux(ExampleMux(), PlanFrequency(22, 8));
    rig.Start();
    CT2FrontEnd fe(*rig.device, true);
    fe.Add({474000, DeliverySystem::DvbT2, 0, 600000});
    fe.Add({474000, DeliverySystem::DvbT2, 2, 610000});
    fe.Add({482000, DeliverySystem::DvbT, -1, 482000});
    Listener listener;
    EXPECT_EQ(RunBandScan(fe, *rig.store, rig.parser, {}, HooksWith(listener)),
              ScanOutcome::Scanned);

    std::vector<std::string> expected = {"474000/21/8/T/-1", "474000/21/8/T2/0", "474000/21/8/T2/2",
                                         "482000/22/8/T/-1"};
    for (int ch = 23; ch <= 69; ++ch) {
        const std::int32_t f = PlanFrequency(ch, 8);
        expected.push_back(std::to_string(f) + "/" + std::to_string(ch) + "/8/T/-1");
        expected.push_back(std::to_string(f) + "/" + std::to_string(ch) + "/8/T2/0");
    }
    for (int ch = 5; ch <= 13; ++ch) {
        const std::int32_t f = PlanFrequency(ch, 7);
        expected.push_back(std::to_string(f) + "/" + std::to_string(ch) + "/7/T/-1");
        expected.push_back(std::to_string(f) + "/" + std::to_string(ch) + "/7/T2/0");
    }
    EXPECT_EQ(Shown(fe.tunes), expected);

    const ChannelRecord* plp0 = rig.Find(0x0201);
    const ChannelRecord* plp2 = rig.Find(0x0301);
    const ChannelRecord* t = rig.Find(0x0101);
    ASSERT_TRUE(plp0 && plp2 && t);
    EXPECT_EQ(Show(vorn_delivery::Request(*plp0)), "474000/21/8/T2/0");
    EXPECT_EQ(Show(vorn_delivery::Request(*plp2)), "474000/21/8/T2/2");
    EXPECT_EQ(Show(vorn_delivery::Request(*t)), "482000/22/8/T/-1");
    EXPECT_EQ(plp2->reserved1[0], 1);
    EXPECT_EQ(plp2->reserved1[1], 2);
    // The progress is the module's: the two ranges and every channel once.
    EXPECT_EQ(listener.ranges, (std::vector<std::pair<int, int>>{{21, 70}, {5, 14}}));
    EXPECT_EQ(listener.channels.size(), 49u + 9u);
}

// An empty channel costs one tune per delivery system (times the offsets); a front end of
// DVB-T only (the module) is tuned exactly as before.
TEST(ChannelScan, OneChannelScanOfAnEmptyChannelTunesEachSystemOnce) {
    struct Case {
        bool t2;
        bool offset;
        std::vector<std::string> tunes;
    };
    const Case cases[] = {
        {false, false, {"474000/21/8/T/-1"}},
        {true, false, {"474000/21/8/T/-1", "474000/21/8/T2/0"}},
        {true,
         true,
         {"473833/21/8/T/-1", "474000/21/8/T/-1", "474167/21/8/T/-1", "473833/21/8/T2/0",
          "474000/21/8/T2/0", "474167/21/8/T2/0"}},
    };
    for (const Case& c : cases) {
        ScanRig rig;
        rig.Start();
        CT2FrontEnd fe(*rig.device, c.t2);
        Messages messages;
        ScanSettings settings;
        settings.channelText = "21";
        settings.offset = c.offset;
        EXPECT_EQ(RunOneChannelScan(fe, *rig.store, rig.parser, settings, {}),
                  ScanOutcome::NoSignal);
        EXPECT_EQ(Shown(fe.tunes), c.tunes) << c.t2 << c.offset;
    }
}

// A one-channel scan that locks on DVB-T2 reads the other PLPs as well.
TEST(ChannelScan, OneChannelScanLockingOnDvbT2ReadsEveryPlp) {
    ScanRig rig;
    rig.AddMux(T2Mux(1, 0x0201, {0, 2}), 600000);
    rig.AddMux(T2Mux(3, 0x0301, {}), 610000);
    rig.Start();
    CT2FrontEnd fe(*rig.device, true);
    fe.Add({474000, DeliverySystem::DvbT2, 0, 600000});
    fe.Add({474000, DeliverySystem::DvbT2, 2, 610000});
    ScanSettings settings;
    settings.channelText = "21";
    EXPECT_EQ(RunOneChannelScan(fe, *rig.store, rig.parser, settings, {}), ScanOutcome::Scanned);
    EXPECT_EQ(Shown(fe.tunes), (std::vector<std::string>{"474000/21/8/T/-1", "474000/21/8/T2/0",
                                                         "474000/21/8/T2/2"}));
    ASSERT_TRUE(rig.Find(0x0201) && rig.Find(0x0301));
    EXPECT_EQ(Show(vorn_delivery::Request(*rig.Find(0x0301))), "474000/21/8/T2/2");
}
