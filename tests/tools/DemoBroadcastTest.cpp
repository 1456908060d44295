// The demo broadcast in the build tree: its broadcast file, its tables and its services playing
// with picture and tone through GStreamer's own elements.
#include <gtest/gtest.h>

#include <libdvbv5/desc_ca_identifier.h>
#include <libdvbv5/desc_service.h>
#include <libdvbv5/descriptors.h>
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/sdt.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

#include "GstPlay.h"
#include "TsTestUtil.h"
#include "si/SiText.h"
#include "tools/tsgen/DescriptionFile.h"

using namespace tsgen;
namespace fs = std::filesystem;

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

Ini ReadIni(const std::string& path) {
    Ini ini;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (const auto c = line.find(';'); c != std::string::npos) line.erase(c);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = line.substr(1, line.size() - 2);
            ini[section];
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq != std::string::npos) ini[section][line.substr(0, eq)] = line.substr(eq + 3);
    }
    return ini;
}

int PlanKhz(int ch, int bw) {
    if (ch >= 21 && ch <= 69) return (bw == 6 ? 473000 : 474000) + (ch - 21) * bw * 1000;
    if (ch >= 5 && ch <= 20) return ch * 7000 + 142500;
    return 0;
}

// Channel and offset of a frequency on the plan: offset 0, +-167 (UHF) or +-125 (VHF).
bool OnPlan(int khz, int bw, int* offset) {
    for (int ch = 5; ch <= 69; ++ch) {
        const int f = PlanKhz(ch, ch <= 20 ? 7 : bw);
        const int step = ch <= 20 ? 125 : 167;
        for (int off : {0, step, -step})
            if (f && khz == f + off) {
                *offset = off;
                return true;
            }
    }
    return false;
}

const BroadcastDesc& Description() {
    static BroadcastDesc b = [] {
        BroadcastDesc d;
        std::string text, error;
        EXPECT_TRUE(DescriptionFile::ReadFile(VORN_DEMO_JSON, text, error)) << error;
        EXPECT_TRUE(DescriptionFile::ParseBroadcast(text, 0, d, error)) << error;
        return d;
    }();
    return b;
}

std::string DemoPath(const std::string& file) {
    return std::string(VORN_DEMO_DIR) + "/" + file;
}

}  // namespace

TEST(DemoBroadcast, BroadcastFileDescribesModuleAndMultiplexesOnThePlan) {
    const Ini ini = ReadIni(DemoPath("broadcast.ini"));
    ASSERT_TRUE(ini.count("module"));
    EXPECT_EQ(ini.at("module").at("tuner"), "TDA8275");
    EXPECT_EQ(ini.at("module").at("descriptor"), "VORN DVB-T Module");
    EXPECT_EQ(ini.at("module").at("driver_version"), "2.0.8");
    int muxes = 0, offsetAbove = 0, vhf7 = 0, weak = 0;
    bool ch21 = false;
    for (const auto& [name, keys] : ini) {
        if (name.rfind("mux ", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++muxes;
        const int khz = std::stoi(keys.at("frequency_khz"));
        const int bw = std::stoi(keys.at("bandwidth_mhz"));
        int offset = 0;
        EXPECT_TRUE(OnPlan(khz, bw, &offset)) << khz;
        offsetAbove += offset == 167;
        vhf7 += khz < 300000 && bw == 7;
        ch21 = ch21 || (khz == 474000 && bw == 8);
        weak += std::stol(keys.at("bit_errors")) > 600 &&
                std::stoi(keys.at("signal_level")) < 100 && std::stoi(keys.at("quality")) < 10;
        const std::string file = DemoPath(keys.at("file"));
        ASSERT_TRUE(fs::exists(file));
        const auto size = fs::file_size(file);
        EXPECT_EQ(size % 188, 0u);
        const double seconds = static_cast<double>(size) * 8 / std::stod(keys.at("bitrate"));
        EXPECT_GE(seconds, 60.0);
        EXPECT_LT(seconds, 61.0);
    }
    EXPECT_EQ(muxes, 5);
    EXPECT_TRUE(ch21);
    EXPECT_EQ(offsetAbove, 1);
    EXPECT_EQ(vhf7, 1);
    EXPECT_EQ(weak, 1);
}

TEST(DemoBroadcast, TablesCarryTheDescribedServicesEventsAndTime) {
    struct stat st {};
    ASSERT_EQ(stat(DemoPath("broadcast.ini").c_str(), &st), 0);
    const std::int64_t generated = st.st_mtime;
    struct dvb_v5_fe_parms* parms = dvb_fe_dummy();
    int scrambledWithCa = 0, data = 0, threeLanguages = 0, scheduled = 0, endsSoon = 0,
        longText = 0, controlName = 0;
    std::set<std::string> selectorNames;  // as the viewer decodes them
    for (const auto& m : Description().multiplexes) {
        SCOPED_TRACE(m.name);
        const tstest::TsView ts(
            tstest::ReadFile(DemoPath(m.file), 6 << 20));  // the first seconds hold every table
        const auto sdtSections = tstest::Sections(ts, 0x11);
        ASSERT_FALSE(sdtSections.empty());
        struct dvb_table_sdt* sdt = nullptr;
        const auto& s = sdtSections.front().bytes;
        ASSERT_GT(dvb_table_sdt_init(parms, s.data(), static_cast<ssize_t>(s.size()), &sdt), 0);
        std::map<int, std::pair<int, int>> seen;  // service_id -> (type, free_CA)
        dvb_sdt_service_foreach(service, sdt) {
            int type = -1, caids = 0;
            for (struct dvb_desc* d = service->descriptor; d; d = d->next) {
                if (d->type == 0x48)
                    type = reinterpret_cast<struct dvb_desc_service*>(d)->service_type;
                if (d->type == 0x53)
                    caids = reinterpret_cast<struct dvb_desc_ca_identifier*>(d)->caid_count;
            }
            const int freeCa = service->free_CA_mode;
            seen[service->service_id] = {type, freeCa};
            scrambledWithCa += freeCa && caids > 0;
            data += type == 0x0C;
        }
        dvb_table_sdt_free(sdt);
        ASSERT_EQ(seen.size(), m.mux.services.size());
        for (const auto& sv : m.mux.services) {
            EXPECT_EQ(seen[sv.service_id].first, sv.service_type) << sv.service_name;
            EXPECT_EQ(seen[sv.service_id].second, sv.free_ca_mode ? 1 : 0) << sv.service_name;
            int languages = 0;
            for (const auto& stream : sv.streams)
                languages += stream.media == Media::Audio && !stream.language.empty();
            threeLanguages += languages == 3;
        }

        // Each service's schedule goes out as one EIT p/f version per slot; at the schedule's
        // origin (the time of generation) exactly one version's present event runs, and one
        // present event of the demo ends within the first minutes of playing.
        const std::int64_t origin =
            std::stoll(ReadIni(DemoPath("broadcast.ini")).at("mux " + m.name).at("si_time_origin"));
        std::map<std::uint16_t, std::set<int>> versions;
        std::map<std::uint16_t, int> covering;
        for (const auto& e : tstest::Sections(ts, 0x12)) {
            if (e.bytes[0] != 0x4E || e.bytes.size() < 30) continue;
            // Long texts over several extended event descriptors; a name with a character
            // table selector and a control code.
            const std::size_t loopEnd = std::min<std::size_t>(
                e.bytes.size() - 4, 26 + ((e.bytes[24] & 0x0F) << 8 | e.bytes[25]));
            int extended = 0;
            for (std::size_t d = 26; d + 2 <= loopEnd; d += 2 + e.bytes[d + 1]) {
                extended += e.bytes[d] == 0x4E;
                if (e.bytes[d] == 0x4D && d + 7 <= loopEnd && e.bytes[d + 6] == 0x05) {
                    const std::size_t n = e.bytes[d + 5];
                    if (d + 6 + n <= loopEnd)
                        selectorNames.insert(SiEventName(e.bytes.data() + d + 6, n));
                    for (std::size_t k = d + 7; k < std::min(loopEnd, d + 6 + n); ++k)
                        controlName += e.bytes[k] >= 0x80 && e.bytes[k] <= 0x9F;
                }
            }
            longText += extended >= 2;
            if (e.bytes[6] != 0) continue;
            const std::uint16_t service = static_cast<std::uint16_t>(e.bytes[3] << 8 | e.bytes[4]);
            const int version = (e.bytes[5] >> 1) & 0x1F;
            if (!versions[service].insert(version).second) continue;  // a repetition
            std::uint64_t start = 0;
            for (int i = 16; i < 21; ++i) start = start << 8 | e.bytes[i];
            const std::uint32_t duration = e.bytes[21] << 16 | e.bytes[22] << 8 | e.bytes[23];
            const std::int64_t begin = tstest::UtcFromMjdBcd(start);
            const std::int64_t end = begin + tstest::SecondsFromBcd24(duration);
            if (begin <= origin && origin < end) {
                ++covering[service];
                endsSoon += end - origin <= 300;
            }
        }
        for (const auto& sv : m.mux.services) {
            if (sv.schedule.empty()) continue;
            SCOPED_TRACE(sv.service_name);
            EXPECT_EQ(versions[sv.service_id].size(), sv.schedule.size() + 1);
            EXPECT_EQ(covering[sv.service_id], 1);
            ++scheduled;
        }
        EXPECT_EQ(ReadIni(DemoPath("broadcast.ini")).at("mux " + m.name).at("si_time_cycle"),
                  std::to_string(m.mux.ScheduleCycle()));
        // TOT near the time of generation, with a local time offset descriptor.
        const auto tot = tstest::Sections(ts, 0x14);
        ASSERT_FALSE(tot.empty());
        std::uint64_t utc = 0;
        for (int i = 3; i < 8; ++i) utc = utc << 8 | tot.front().bytes[i];
        EXPECT_LE(std::llabs(tstest::UtcFromMjdBcd(utc) - generated), 600);
        EXPECT_EQ(tot.front().bytes[10], 0x58);
    }
    dvb_fe_close(parms);
    EXPECT_EQ(scrambledWithCa, 1);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(threeLanguages, 1);
    EXPECT_EQ(scheduled, 10);
    EXPECT_GE(endsSoon, 1);
    EXPECT_GT(longText, 0);
    EXPECT_GT(controlName, 0);
    EXPECT_TRUE(selectorNames.count("Fu\u00DFball live")) << selectorNames.size();
    EXPECT_TRUE(selectorNames.count("Gr\u00FC\u00DFe aus dem S\u00FCden"));
}

namespace {

std::vector<double> AllTones() {
    std::vector<double> tones;
    for (const auto& m : Description().multiplexes)
        for (const auto& s : m.mux.services)
            for (const auto& st : s.streams)
                if (st.media == Media::Audio) tones.push_back(st.tone_hz);
    return tones;
}

int VideoPid(const ServiceDesc& s) {
    for (const auto& st : s.streams)
        if (st.media == Media::Video) return st.pid;
    return 0;
}

}  // namespace

// One case per multiplex, so ctest runs them side by side.
class DemoMultiplex : public ::testing::TestWithParam<int> {};

TEST_P(DemoMultiplex, EveryTvServicePlaysWithPictureAndItsTones) {
    const BroadcastMux& m = Description().multiplexes.at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(m.name);
    const std::vector<double> tones = AllTones();
    int tv = 0;
    for (const auto& s : m.mux.services) {
        if (s.service_type != kServiceTv) continue;
        SCOPED_TRACE(s.service_name);
        ++tv;
        bool first = true;
        for (const auto& st : s.streams) {
            if (st.media != Media::Audio) continue;
            SCOPED_TRACE(st.pid);
            // Picture and sound together on the first track, the further tracks by their sound.
            const tstest::PlayResult r =
                tstest::Play(DemoPath(m.file), s.service_id, first ? VideoPid(s) : 0, st.pid);
            ASSERT_TRUE(r.ok) << r.error;
            if (first) {
                EXPECT_GE(r.video_frames, 1490);  // 60 s at 25 fps
            }
            EXPECT_GE(r.audio.size(), 59u * 48000);
            double ratio = 0;
            EXPECT_EQ(tstest::StrongestTone(r.audio, tones, &ratio), st.tone_hz);
            EXPECT_GT(ratio, 10);
            first = false;
        }
    }
    EXPECT_GT(tv, 0);
}

INSTANTIATE_TEST_SUITE_P(All, DemoMultiplex, ::testing::Range(0, 5));

TEST(DemoBroadcast, TvServicesShowDistinctPictures) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pictures;
    for (const auto& m : Description().multiplexes)
        for (const auto& s : m.mux.services) {
            if (s.service_type != kServiceTv) continue;
            int audio = 0;
            for (const auto& st : s.streams)
                if (st.media == Media::Audio && !audio) audio = st.pid;
            const tstest::PlayResult r =
                tstest::Play(DemoPath(m.file), s.service_id, VideoPid(s), audio, 2);
            ASSERT_TRUE(r.ok) << s.service_name << ": " << r.error;
            pictures.emplace_back(s.service_name, r.picture);
        }
    EXPECT_EQ(pictures.size(), 8u);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t k = i + 1; k < pictures.size(); ++k) {
            const auto& a = pictures[i].second;
            const auto& b = pictures[k].second;
            ASSERT_EQ(a.size(), b.size());
            double d = 0;
            for (std::size_t n = 0; n < a.size(); ++n)
                d += std::abs(static_cast<int>(a[n]) - static_cast<int>(b[n]));
            EXPECT_GT(d / static_cast<double>(a.size()), 8)
                << pictures[i].first << " looks like " << pictures[k].first;
        }
}
