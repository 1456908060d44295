// The demo broadcast in the build tree: its broadcast file, its tables and its services playing
// with picture and tone through GStreamer's own elements.
#include <gtest/gtest.h>

#include <libdvbv5/desc_ca_identifier.h>
#include <libdvbv5/desc_service.h>
#include <libdvbv5/descriptors.h>
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/sdt.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

// Sections map to their keys and values. A file that cannot be opened gives an empty map, because
// the first getline fails; callers then notice through count() or through at(), which throws. When
// a key is repeated in a section, the last value wins.
Ini ReadIni(const std::string& path) {
    Ini ini;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        // A semicolon starts a comment anywhere in the line, so no value can contain one.
        if (const auto c = line.find(';'); c != std::string::npos) line.erase(c);
        // Trimming comes after the comment is cut, so "a = 1 ; note" leaves "1" without the blank.
        // The cast keeps isspace defined for bytes from 0x80 up.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = line.substr(1, line.size() - 2);
            // Indexing alone creates the section, so a header without keys still counts as
            // present.
            ini[section];
            continue;
        }
        const auto eq = line.find(" = ");
        // The separator is exactly " = " and the first one splits: "a = b = c" gives key "a" and
        // value "b = c". Lines without it are dropped, and so is a key with an empty value, since
        // trimming has already removed the blank after its equals sign.
        if (eq != std::string::npos) ini[section][line.substr(0, eq)] = line.substr(eq + 3);
    }
    return ini;
}

// Centre frequency of a channel in kHz, or 0 when the plan has no such channel. In UHF, channel 21
// lies at 474000 with 8 MHz and at 473000 with 6 MHz, and each further channel adds one bandwidth.
int PlanKhz(int ch, int bw) {
    if (ch >= 21 && ch <= 69) return (bw == 6 ? 473000 : 474000) + (ch - 21) * bw * 1000;
    // The 7 MHz raster ignores bw: channel 5 gives 177500 and channel 12 gives 226500.
    if (ch >= 5 && ch <= 20) return ch * 7000 + 142500;
    return 0;
}

// Channel and offset of a frequency on the plan: offset 0, +-167 (UHF) or +-125 (VHF).
bool OnPlan(int khz, int bw, int* offset) {
    for (int ch = 5; ch <= 69; ++ch) {
        // Channels up to 20 are tried on the 7 MHz raster whatever bandwidth the caller names;
        // only the UHF ones use bw.
        const int f = PlanKhz(ch, ch <= 20 ? 7 : bw);
        const int step = ch <= 20 ? 125 : 167;
        // The exact centre is tried before the shifted ones. 474167 kHz with 8 MHz matches channel
        // 21 with offset 167.
        for (int off : {0, step, -step})
            if (f && khz == f + off) {
                *offset = off;
                return true;
            }
    }
    // *offset is left untouched here, so the caller has to initialise it.
    return false;
}

// Parsed once per process and kept until it ends, so references and pointers into it stay valid. A
// read or parse failure is reported only in the test that calls this first; later callers get
// whatever was filled in.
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
        // rfind with position 0 is a prefix test: only sections named "mux ..." are multiplexes.
        if (name.rfind("mux ", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++muxes;
        const int khz = std::stoi(keys.at("frequency_khz"));
        const int bw = std::stoi(keys.at("bandwidth_mhz"));
        int offset = 0;
        EXPECT_TRUE(OnPlan(khz, bw, &offset)) << khz;
        // Counts only the upward UHF shift; -167 and the VHF offsets of 125 do not add to it.
        offsetAbove += offset == 167;
        vhf7 += khz < 300000 && bw == 7;
        ch21 = ch21 || (khz == 474000 && bw == 8);
        // One multiplex has to be poor in all three readings at once; a single bad value does not
        // count.
        weak += std::stol(keys.at("bit_errors")) > 600 &&
                std::stoi(keys.at("signal_level")) < 100 && std::stoi(keys.at("quality")) < 10;
        const std::string file = DemoPath(keys.at("file"));
        ASSERT_TRUE(fs::exists(file));
        const auto size = fs::file_size(file);
        EXPECT_EQ(size % 188, 0u);
        // 60 s loops of MPEG-2, short ones of HD pictures.
        double loop = 0;
        // The section name ties the file to its description. Without a match loop stays 0 and the
        // check below fails.
        for (const auto& m : Description().multiplexes)
            if ("mux " + m.name == name) loop = m.mux.duration_s;
        EXPECT_TRUE(loop == 60 || loop == 6) << loop;
        // File size over bitrate gives the playing time, which may exceed the loop by less than a
        // second. At 10,000,000 bit/s a 6 s loop needs at least 7,500,000 bytes and fewer than
        // 8,750,000.
        const double seconds = static_cast<double>(size) * 8 / std::stod(keys.at("bitrate"));
        EXPECT_GE(seconds, loop);
        EXPECT_LT(seconds, loop + 1);
    }
    EXPECT_EQ(muxes, 7);
    EXPECT_TRUE(ch21);
    EXPECT_EQ(offsetAbove, 1);
    EXPECT_EQ(vhf7, 1);
    EXPECT_EQ(weak, 1);
}

TEST(DemoBroadcast, TablesCarryTheDescribedServicesEventsAndTime) {
    struct stat st {};
    ASSERT_EQ(stat(DemoPath("broadcast.ini").c_str(), &st), 0);
    // The broadcast file's modification time stands for the time of generation, so touching that
    // file by more than ten minutes makes the TOT check below fail.
    const std::int64_t generated = st.st_mtime;
    // libdvbv5 wants a frontend handle even to parse a table from memory; the dummy one needs no
    // device and is closed after the loop.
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
        // Filled from the air and compared with the description below. A type of -1 means the
        // service had no service descriptor.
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
            // Needs both the free_CA flag and at least one CA system id in the descriptor.
            scrambledWithCa += freeCa && caids > 0;
            data += type == 0x0C;
        }
        dvb_table_sdt_free(sdt);
        // Checked before the lookups below, because seen[] would quietly insert a {0, 0} entry for
        // a service that is absent.
        ASSERT_EQ(seen.size(), m.mux.services.size());
        for (const auto& sv : m.mux.services) {
            EXPECT_EQ(seen[sv.service_id].first, sv.service_type) << sv.service_name;
            EXPECT_EQ(seen[sv.service_id].second, sv.free_ca_mode ? 1 : 0) << sv.service_name;
            int languages = 0;
            for (const auto& stream : sv.streams)
                languages += stream.media == Media::Audio && !stream.language.empty();
            // Counts audio streams that carry a language, not distinct languages.
            threeLanguages += languages == 3;
        }

        // Each service's schedule goes out as one EIT p/f version per slot; at the schedule's
        // origin (the time of generation) exactly one version's present event runs, and one
        // present event of the demo ends within the first minutes of playing.
        const std::int64_t origin =
            std::stoll(ReadIni(DemoPath("broadcast.ini")).at("mux " + m.name).at("si_time_origin"));
        // Both maps are keyed by service_id and start afresh for each multiplex.
        std::map<std::uint16_t, std::set<int>> versions;
        std::map<std::uint16_t, int> covering;
        for (const auto& e : tstest::Sections(ts, 0x12)) {
            // Keeps present/following sections (table id 0x4E) that hold an event: 14 bytes of
            // header, 12 of event fields and 4 of CRC make 30. This also makes the fixed offsets
            // up to 25 readable.
            if (e.bytes[0] != 0x4E || e.bytes.size() < 30) continue;
            // Long texts over several extended event descriptors; a name with a character
            // table selector and a control code.
            const std::size_t loopEnd = std::min<std::size_t>(
                e.bytes.size() - 4, 26 + ((e.bytes[24] & 0x0F) << 8 | e.bytes[25]));
            int extended = 0;
            // Walks the first event's descriptors, each a tag, a length and that many bytes. The
            // end is 26 plus the 12-bit loop length, held back before the CRC: 0x01 and 0x2C in
            // bytes 24 and 25 mean 300, so it ends at 326.
            for (std::size_t d = 26; d + 2 <= loopEnd; d += 2 + e.bytes[d + 1]) {
                // Here 0x4E is the extended event descriptor's tag, unrelated to the equal table
                // id above.
                extended += e.bytes[d] == 0x4E;
                // In a short event descriptor the name's length is at d + 5 and its text starts at
                // d + 6, where a first byte of 0x05 selects the character table.
                if (e.bytes[d] == 0x4D && d + 7 <= loopEnd && e.bytes[d + 6] == 0x05) {
                    const std::size_t n = e.bytes[d + 5];
                    if (d + 6 + n <= loopEnd)
                        selectorNames.insert(SiEventName(e.bytes.data() + d + 6, n));
                    // Starts behind the selector and looks for the single-byte control codes.
                    for (std::size_t k = d + 7; k < std::min(loopEnd, d + 6 + n); ++k)
                        controlName += e.bytes[k] >= 0x80 && e.bytes[k] <= 0x9F;
                }
            }
            longText += extended >= 2;
            // Section 0 carries the present event and section 1 the following one. The text checks
            // above take both; the timing below takes only the present one.
            if (e.bytes[6] != 0) continue;
            const std::uint16_t service = static_cast<std::uint16_t>(e.bytes[3] << 8 | e.bytes[4]);
            // The version is the middle five bits of the byte: 0xC3 gives 1.
            const int version = (e.bytes[5] >> 1) & 0x1F;
            if (!versions[service].insert(version).second) continue;  // a repetition
            std::uint64_t start = 0;
            // Five bytes: a 16-bit Modified Julian Date, then hours, minutes and seconds in BCD.
            for (int i = 16; i < 21; ++i) start = start << 8 | e.bytes[i];
            const std::uint32_t duration = e.bytes[21] << 16 | e.bytes[22] << 8 | e.bytes[23];
            const std::int64_t begin = tstest::UtcFromMjdBcd(start);
            const std::int64_t end = begin + tstest::SecondsFromBcd24(duration);
            // The end is exclusive, so of two adjoining events only one can cover the origin.
            if (begin <= origin && origin < end) {
                ++covering[service];
                endsSoon += end - origin <= 300;
            }
        }
        for (const auto& sv : m.mux.services) {
            if (sv.schedule.empty()) continue;
            SCOPED_TRACE(sv.service_name);
            // A schedule of four events must show five versions. Versions have five bits, so the
            // set can never hold more than 32, and a schedule beyond 31 events could not pass.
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
        // The first descriptor's tag follows three header bytes, five of UTC and two of loop
        // length.
        EXPECT_EQ(tot.front().bytes[10], 0x58);
    }
    dvb_fe_close(parms);
    EXPECT_EQ(scrambledWithCa, 1);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(threeLanguages, 1);
    // These totals cover all multiplexes, so adding or removing demo services means adjusting
    // them.
    EXPECT_EQ(scheduled, 15);
    EXPECT_GE(endsSoon, 1);
    EXPECT_GT(longText, 0);
    EXPECT_GT(controlName, 0);
    EXPECT_TRUE(selectorNames.count("Fu\u00DFball live")) << selectorNames.size();
    EXPECT_TRUE(selectorNames.count("Gr\u00FC\u00DFe aus dem S\u00FCden"));
}

// The names of the HD multiplexes in their character tables, as an independent decoder
// (ffmpeg's) reads them, and the selectors their event names start with.
TEST(DemoBroadcast, HdMultiplexesCarryNamesInTheirCharacterTables) {
    // The expected bytes are std::string because some contain a zero byte; those are built with an
    // explicit length, or they would end at it.
    struct Want {
        const char* file;
        int service;
        const char* name;
        const char* provider;
        std::string nameStart;   // the name's bytes on air begin so
        std::string eventStart;  // and the first event name's
    } want[] = {
        {"ch27.ts", 0x0701, "Vorn Süd HD", "Vorn Rundfunk Österreich", "Vorn S\xC8u", "Gr\xC8u"},
        {"ch27.ts", 0x0702, "Vorn Ö Welle", "Vorn Rundfunk Österreich", "Vorn \xC8O",
         "Volksmusik f\xC8u"},
        {"ch40.ts", 0x0801, "Ворн Один HD", "Vorn Médias", "\x01\xB2\xDE", "\x01\xBD\xDE"},
        {"ch40.ts", 0x0802, "Vorn Ραδιόφωνο", "Vorn Médias", std::string("\x11\x00V", 3),
         std::string("\x10\x00\x07\xC5", 4)},
        {"ch40.ts", 0x0803, "Vorn Мир – Κόσμος", "Vorn Médias", "\x15Vorn \xD0\x9C", "\x15Welt"},
    };
    // One ffprobe run per file serves all of its rows.
    std::map<std::string, QJsonArray> programs;
    for (const char* file : {"ch27.ts", "ch40.ts"}) {
        std::string out;
        ASSERT_EQ(
            tstest::Run({"ffprobe", "-v", "error", "-show_programs", "-of", "json", DemoPath(file)},
                        &out),
            0);
        programs[file] = QJsonDocument::fromJson(QByteArray::fromStdString(out))
                             .object()
                             .value("programs")
                             .toArray();
    }
    for (const auto& w : want) {
        SCOPED_TRACE(w.name);
        bool found = false;
        for (const auto& v : programs[w.file]) {
            const QJsonObject p = v.toObject();
            // The program number in the transport stream equals the service_id.
            if (p.value("program_id").toInt() != w.service) continue;
            found = true;
            const QJsonObject tags = p.value("tags").toObject();
            EXPECT_EQ(tags.value("service_name").toString().toStdString(), w.name);
            EXPECT_EQ(tags.value("service_provider").toString().toStdString(), w.provider);
        }
        EXPECT_TRUE(found);
        // The part above checks what a decoder reads from the file; this part checks the raw bytes
        // in the description.
        for (const auto& m : Description().multiplexes) {
            if (m.file != w.file) continue;
            for (const auto& s : m.mux.services) {
                if (s.service_id != w.service) continue;
                // substr stops at the end of a shorter name, so that name simply compares unequal.
                EXPECT_EQ(s.service_name.substr(0, w.nameStart.size()), w.nameStart);
                ASSERT_FALSE(s.schedule.empty());
                EXPECT_EQ(s.schedule[0].name.substr(0, w.eventStart.size()), w.eventStart);
            }
        }
    }
}

namespace {

// Every audio tone of the whole demo is a candidate, so a track that plays another service's sound
// is recognised as the wrong tone.
std::vector<double> AllTones() {
    std::vector<double> tones;
    for (const auto& m : Description().multiplexes)
        for (const auto& s : m.mux.services)
            for (const auto& st : s.streams)
                if (st.media == Media::Audio) tones.push_back(st.tone_hz);
    return tones;
}

// Returns the first video stream, or null for a service without one. The pointer refers into the
// shared description.
const StreamDesc* VideoOf(const ServiceDesc& s) {
    for (const auto& st : s.streams)
        if (st.media == Media::Video) return &st;
    return nullptr;
}

// Pictures a second of a video stream: 50 for HEVC, else 25.
int FramesPerSecond(const StreamDesc& video) {
    // A frame rate given in the description takes precedence over the codec's default.
    return video.frame_rate > 0 ? video.frame_rate : video.codec == Codec::Hevc ? 50 : 25;
}

}  // namespace

// One case per multiplex, so ctest runs them side by side.
class DemoMultiplex : public ::testing::TestWithParam<int> {};

TEST_P(DemoMultiplex, EveryServicePlaysWithPictureAndItsTones) {
    // The test parameter is an index into the description; at() throws if it lies past the end.
    const BroadcastMux& m = Description().multiplexes.at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(m.name);
    const std::vector<double> tones = AllTones();
    const double loop = m.mux.duration_s;
    int tv = 0;
    for (const auto& s : m.mux.services) {
        SCOPED_TRACE(s.service_name);
        const StreamDesc* video = VideoOf(s);
        tv += video != nullptr;
        bool first = true;
        for (const auto& st : s.streams) {
            if (st.media != Media::Audio) continue;
            SCOPED_TRACE(st.pid);
            // Picture and sound together on the first track, the further tracks by their sound.
            const bool picture = first && video;
            const tstest::PlayResult r =
                tstest::Play(DemoPath(m.file), s.service_id, picture ? video->pid : 0, st.pid, 0,
                             video ? video->codec : Codec::Mpeg2Video, st.codec);
            ASSERT_TRUE(r.ok) << r.error;
            if (picture) {
                // Ten pictures may be missing: a 60 s loop at 25 a second needs 1490, a 6 s loop
                // at 50 needs 290.
                EXPECT_GE(r.video_frames, loop * FramesPerSecond(*video) - 10);
            }
            // One second of sound may be missing at 48000 samples a second, so a 60 s loop needs
            // 2,832,000.
            EXPECT_GE(static_cast<double>(r.audio.size()), (loop - 1) * 48000);
            double ratio = 0;
            EXPECT_EQ(tstest::StrongestTone(r.audio, tones, &ratio), st.tone_hz);
            EXPECT_GT(ratio, 10);
            // Cleared only after an audio track, so a video stream listed earlier does not use up
            // the turn with picture.
            first = false;
        }
    }
    EXPECT_GT(tv, 0);
}

// Range excludes its end, giving indexes 0 to 6. This must follow the number of multiplexes: a
// further one would not be played, and one fewer would make at() throw.
INSTANTIATE_TEST_SUITE_P(All, DemoMultiplex, ::testing::Range(0, 7));

TEST(DemoBroadcast, TvServicesShowDistinctPictures) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pictures;
    for (const auto& m : Description().multiplexes)
        for (const auto& s : m.mux.services) {
            const StreamDesc* video = VideoOf(s);
            if (!video) continue;
            const StreamDesc* audio = nullptr;
            for (const auto& st : s.streams)
                if (st.media == Media::Audio && !audio) audio = &st;
            ASSERT_NE(audio, nullptr);
            const tstest::PlayResult r = tstest::Play(DemoPath(m.file), s.service_id, video->pid,
                                                      audio->pid, 2, video->codec, audio->codec);
            ASSERT_TRUE(r.ok) << s.service_name << ": " << r.error;
            pictures.emplace_back(s.service_name, r.picture);
        }
    EXPECT_EQ(pictures.size(), 11u);
    // Each pair is compared once: 11 pictures make 55 pairs.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t k = i + 1; k < pictures.size(); ++k) {
            const auto& a = pictures[i].second;
            const auto& b = pictures[k].second;
            // The loop below indexes both pictures with the size of the first.
            ASSERT_EQ(a.size(), b.size());
            double d = 0;
            for (std::size_t n = 0; n < a.size(); ++n)
                d += std::abs(static_cast<int>(a[n]) - static_cast<int>(b[n]));
            // The mean difference per byte must exceed 8 of 255, so small coding noise does not
            // pass for a different picture.
            EXPECT_GT(d / static_cast<double>(a.size()), 8)
                << pictures[i].first << " looks like " << pictures[k].first;
        }
}
