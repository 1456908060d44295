#pragma once
// A broadcast for scan tests: multiplex files made by the stream generator (PSI/SI only),
// played by the emulated module without pacing, a device whose tuning pauses are skipped, and
// a channel store in a fresh folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/ChannelStore.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "si/SiParser.h"
#include "tests/channels/TempDir.h"
#include "tools/tsgen/TsGenerator.h"

namespace chtest {

// The example multiplex: two TV, one radio, one data and one scrambled TV service.
inline tsgen::MuxDesc ExampleMux(std::uint16_t tsid = 1) {
    tsgen::MuxDesc mux;
    mux.transport_stream_id = tsid;
    mux.media = false;
    mux.duration_s = 2;
    mux.start_utc = 1766070000;
    mux.packing = tsgen::Packing::Packed;
    mux.repetition.sdt_ms = 500;
    mux.services.push_back(tsgen::ServiceDesc::Tv(0x0101, "Vorn Eins", 0x100, 0x110, 0x120, "deu"));
    mux.services.push_back(tsgen::ServiceDesc::Tv(0x0102, "Vorn Zwei", 0x200, 0x210, 0x220, "eng"));
    mux.services.push_back(tsgen::ServiceDesc::Radio(0x0103, "Vorn Radio", 0x300, 0x320, "deu"));
    tsgen::ServiceDesc data;
    data.service_id = 0x0104;
    data.pmt_pid = 0x400;
    data.service_type = tsgen::kServiceData;
    data.service_name = "Vorn Daten";
    tsgen::StreamDesc other;
    other.pid = 0x410;
    other.stream_type = 0x05;
    data.streams.push_back(other);
    mux.services.push_back(data);
    auto pay = tsgen::ServiceDesc::Tv(0x0105, "Vorn Pay", 0x500, 0x510, 0x520, "deu");
    pay.free_ca_mode = true;
    pay.ca_system_ids = {0x1722};
    mux.services.push_back(pay);
    return mux;
}

// The example multiplex behind `missing` programmes whose PMTs are never sent (listed first).
inline tsgen::MuxDesc MuxWithoutPmts(int missing) {
    tsgen::MuxDesc mux = ExampleMux();
    for (int i = 0; i < missing; ++i) {
        const auto base = static_cast<std::uint16_t>(0x600 + 0x10 * i);
        auto s = tsgen::ServiceDesc::Tv(static_cast<std::uint16_t>(0x0200 + i), "Ohne PMT", base,
                                        static_cast<std::uint16_t>(base + 1),
                                        static_cast<std::uint16_t>(base + 2), "deu");
        s.has_pmt = false;
        mux.services.insert(mux.services.begin() + i, s);
    }
    return mux;
}

struct ScanRig {
    CTempDir dir;
    std::vector<EmuMux> muxes;
    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CDeviceIo> device;
    std::unique_ptr<CChannelStore> store;
    CSiParser parser;

    // Adds a multiplex centred on `frequencyKHz`.
    void AddMux(const tsgen::MuxDesc& desc, std::int32_t frequencyKHz, int bandwidthMHz = 8) {
        const std::string file = dir.File("mux" + std::to_string(muxes.size()) + ".ts");
        const tsgen::WriteResult r = tsgen::TsGenerator::Write(desc, file, dir.Path());
        ASSERT_TRUE(r.ok) << r.error;
        EmuMux m;
        m.name = "m" + std::to_string(muxes.size());
        m.frequencyKHz = frequencyKHz;
        m.bandwidthMHz = bandwidthMHz;
        m.file = file;
        muxes.push_back(m);
    }
    // Builds the module and device from the multiplexes added so far (again for a rescan).
    void Start() {
        EmuConfig config;
        config.muxes = muxes;
        module = std::make_shared<CEmulatedModule>(config);
        module->SetUnpaced(true);
        device = std::make_unique<CDeviceIo>(module);
        device->SetSleepFunction([](int) {});
        if (!store) store = std::make_unique<CChannelStore>(dir.File("channel.dat"));
    }
    const ChannelRecord* Find(std::uint16_t sid, int channel = -1) const {
        for (const auto& r : store->Combined())
            if (r->service_id == sid && (channel < 0 || r->channel_number == channel))
                return r.get();
        return nullptr;
    }
};

}  // namespace chtest
