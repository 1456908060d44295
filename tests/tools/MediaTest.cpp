// Pictures and tones made through ffmpeg: ffprobe sees the services and streams, GStreamer
// decodes each service with its own picture and each audio track with its own tone, also
// across the loop point; and the vorn-tsgen command.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "GstPlay.h"
#include "TsTestUtil.h"
#include "tools/tsgen/TsGenerator.h"

using namespace tsgen;

namespace {

// The tests below repeat these ids, PIDs, names and tones as literals, so a change here has to be
// made there too. The tones within the file differ, so that a track decoded from the wrong PID
// shows up as the wrong frequency.
MuxDesc SmallMux() {
    MuxDesc m;
    m.duration_s = 3;
    m.start_utc = 1766070000;
    auto one = ServiceDesc::Tv(0x0101, "Vorn Eins", 0x100, 0x110, 0x111, "deu");
    one.picture = "smptebars";
    one.streams[1].tone_hz = 500;
    auto two = ServiceDesc::Tv(0x0102, "Vorn Zwei", 0x101, 0x120, 0x121, "deu");
    two.picture = "color=c=navy";
    // None of this service's streams uses this PID, and the ffprobe test still expects just its
    // four streams.
    two.pcr_pid = 0x12F;
    two.streams[1].tone_hz = 700;
    two.streams.push_back(StreamDesc::Audio(0x122, "eng", 900));
    two.streams.push_back(StreamDesc::Teletext(0x123));
    auto radio = ServiceDesc::Radio(0x0103, "Vorn Radio", 0x102, 0x131, "fra");  // default tone
    m.services = {one, two, radio};
    return m;
}

// Generates the file once for the whole suite, because each test only reads it.
// LoopedFileDecodesAcrossTheLoopPoint adds its own file beside it in the same folder.
class MediaStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(tstest::MakeTempDir());
        path = new std::string(*dir + "/small.ts");
        result = TsGenerator::Write(SmallMux(), *path);
    }
    static void TearDownTestSuite() {
        delete dir;
        delete path;
    }
    // A fatal failure here skips the test body, so a failed generation shows the generator's own
    // error in each test instead of later decoding errors.
    void SetUp() override { ASSERT_TRUE(result.ok) << result.error; }
    static std::string* dir;
    static std::string* path;
    static WriteResult result;
};
std::string* MediaStreams::dir = nullptr;
std::string* MediaStreams::path = nullptr;
WriteResult MediaStreams::result;

// Mean absolute difference per byte, from 0 to 255: {10, 200} against {30, 100} gives (20 + 100) /
// 2 = 60. Empty or unequal pictures give 0, which fails a check for a minimum distance.
double Distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return d / static_cast<double>(a.size());
}

}  // namespace

TEST_F(MediaStreams, FfprobeSeesServicesAndStreams) {
    std::string out;
    ASSERT_EQ(tstest::Run({"ffprobe", "-v", "error", "-show_programs", "-of", "json", *path}, &out),
              0);
    const QJsonArray programs = QJsonDocument::fromJson(QByteArray::fromStdString(out))
                                    .object()
                                    .value("programs")
                                    .toArray();
    // Fatal, because the loop below indexes three programs. They are compared by position, so
    // ffprobe has to list them in the order of SmallMux.
    ASSERT_EQ(programs.size(), 3);
    struct Want {
        int id;
        const char* name;
        std::vector<std::pair<int, const char*>> streams;  // pid, codec
    } want[] = {
        {0x0101, "Vorn Eins", {{0x110, "mpeg2video"}, {0x111, "mp2"}}},
        {0x0102,
         "Vorn Zwei",
         {{0x120, "mpeg2video"}, {0x121, "mp2"}, {0x122, "mp2"}, {0x123, "dvb_teletext"}}},
        {0x0103, "Vorn Radio", {{0x131, "mp2"}}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].name);
        const QJsonObject p = programs[i].toObject();
        EXPECT_EQ(p.value("program_id").toInt(), want[i].id);
        EXPECT_EQ(p.value("tags").toObject().value("service_name").toString().toStdString(),
                  want[i].name);
        const QJsonArray streams = p.value("streams").toArray();
        // Also fatal, since k indexes both lists; the streams have to come in the expected order
        // as well.
        ASSERT_EQ(streams.size(), static_cast<int>(want[i].streams.size()));
        for (int k = 0; k < streams.size(); ++k) {
            const QJsonObject s = streams[k].toObject();
            // ffprobe gives the PID as hexadecimal text, so 0x110 is compared as the string
            // "0x110".
            EXPECT_EQ(s.value("id").toString().toStdString(),
                      QString::asprintf("0x%x", want[i].streams[k].first).toStdString());
            EXPECT_EQ(s.value("codec_name").toString().toStdString(), want[i].streams[k].second);
            if (s.value("codec_name").toString() == "mpeg2video") {
                EXPECT_EQ(s.value("width").toInt(), 720);
                EXPECT_EQ(s.value("height").toInt(), 576);
                EXPECT_EQ(s.value("r_frame_rate").toString(), "25/1");
                // "tt" means that the top field is both coded and shown first.
                EXPECT_EQ(s.value("field_order").toString(), "tt");
            } else if (s.value("codec_name").toString() == "mp2") {
                EXPECT_EQ(s.value("sample_rate").toString(), "48000");
            }
        }
    }
}

TEST_F(MediaStreams, EachServiceHasItsPictureAndEachTrackItsTone) {
    struct Track {
        int program, video, audio;
        double hz;
    } tracks[] = {{0x0101, 0x110, 0x111, 500},
                  {0x0102, 0x120, 0x121, 700},
                  {0x0102, 0x120, 0x122, 900},
                  {0x0103, 0, 0x131, TsGenerator::DefaultToneHz(0)}};
    // StrongestTone returns one of these values unchanged, so the exact comparison with t.hz works
    // only if each expected tone is in the list.
    const std::vector<double> candidates = {400, 500, 600, 700, 800, 900, 1000};
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.audio);
        const tstest::PlayResult r = tstest::Play(*path, t.program, t.video, t.audio);
        ASSERT_TRUE(r.ok) << r.error;
        if (t.video) {
            EXPECT_GE(r.video_frames, 74);  // 3 s at 25 fps
            pictures.push_back(r.picture);
        }
        // Two of the three seconds are enough for StrongestTone's full window, which ends at
        // sample 24000 + 48000 = 72000.
        EXPECT_GT(r.audio.size(), 48000u * 2);
        double ratio = 0;
        EXPECT_EQ(tstest::StrongestTone(r.audio, candidates, &ratio), t.hz);
        // A track with two tones mixed at similar strength would pass the check for the strongest
        // but fail this one.
        EXPECT_GT(ratio, 10);
    }
    EXPECT_GT(Distance(pictures[0], pictures[1]), 20);  // bars against navy
}

// Plays three copies of the file end to end, so timestamps and counters start again at each of the
// two joins and the decoders have to carry on.
TEST_F(MediaStreams, LoopedFileDecodesAcrossTheLoopPoint) {
    const tstest::Bytes once = tstest::ReadFile(*path);
    const std::string looped = *dir + "/looped.ts";
    {
        // The enclosing block closes the stream, and so flushes it, before Play opens the file.
        std::ofstream out(looped, std::ios::binary);
        for (int i = 0; i < 3; ++i)
            out.write(reinterpret_cast<const char*>(once.data()),
                      static_cast<std::streamsize>(once.size()));
    }
    const tstest::PlayResult r = tstest::Play(looped, 0x0101, 0x110, 0x111);
    ASSERT_TRUE(r.ok) << r.error;
    // 3 x 75 = 225 pictures less 6: on average two may be lost per copy.
    EXPECT_GE(r.video_frames, 3 * 75 - 6);
    // 3 copies x 3 s x 48000 = 432000 samples, of which 97 % is 419040; about 0.27 s of sound may
    // be missing.
    EXPECT_GE(r.audio.size(), static_cast<std::size_t>(3 * 3 * 48000 * 0.97));
}

namespace {

// Services as broadcast today, three seconds: HEVC 1080p50 with AAC in LATM and E-AC-3, H.264
// 1080i with AC-3 and AAC, an AAC radio.
MuxDesc HdMux() {
    MuxDesc m;
    m.duration_s = 3;
    m.start_utc = 1766070000;
    m.bitrate = 8000000;
    ServiceDesc hevc;
    hevc.service_id = 0x0601;
    hevc.pmt_pid = 0x100;
    hevc.service_type = kServiceHevc;
    hevc.service_name = "Vorn HEVC";
    hevc.picture = "testsrc2";
    hevc.streams = {StreamDesc::Video(0x110, Codec::Hevc),
                    StreamDesc::Audio(0x111, "deu", 500, Codec::AacLatm),
                    StreamDesc::Audio(0x112, "eng", 700, Codec::Eac3)};
    hevc.streams[0].kbps = 2500;
    // Starts as a copy, so a field set on hevc above and not overwritten below also applies to
    // this service.
    ServiceDesc h264 = hevc;
    h264.service_id = 0x0602;
    h264.pmt_pid = 0x101;
    h264.service_type = kServiceH264Hd;
    h264.service_name = "Vorn H264";
    h264.picture = "smptehdbars";
    h264.streams = {StreamDesc::Video(0x120, Codec::H264),
                    StreamDesc::Audio(0x121, "eng", 900, Codec::Ac3),
                    StreamDesc::Audio(0x122, "deu", 1100, Codec::AacAdts)};
    h264.streams[0].kbps = 2500;
    ServiceDesc radio = ServiceDesc::Radio(0x0603, "Vorn AAC", 0x102, 0x131, "ell");
    radio.service_type = kServiceAdvancedRadio;
    // Replaces the stream made by Radio, keeping its PID and language but changing the codec and
    // tone.
    radio.streams[0] = StreamDesc::Audio(0x131, "ell", 1300, Codec::AacAdts);
    m.services = {hevc, h264, radio};
    return m;
}

// Works like MediaStreams, with one generated file for the suite. The folder's path is not kept,
// since no test here writes beside the file.
class HdStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path = new std::string(tstest::MakeTempDir() + "/hd.ts");
        result = TsGenerator::Write(HdMux(), *path);
    }
    static void TearDownTestSuite() { delete path; }
    void SetUp() override { ASSERT_TRUE(result.ok) << result.error; }
    static std::string* path;
    static WriteResult result;
};
std::string* HdStreams::path = nullptr;
WriteResult HdStreams::result;

}  // namespace

TEST_F(HdStreams, FfprobeSeesEachCodecSizeRateAndScan) {
    std::string out;
    ASSERT_EQ(tstest::Run({"ffprobe", "-v", "error", "-show_streams", "-of", "json", *path}, &out),
              0);
    const QJsonArray streams =
        QJsonDocument::fromJson(QByteArray::fromStdString(out)).object().value("streams").toArray();
    // Keyed by PID text, so the order in which ffprobe lists the streams does not matter here.
    std::map<std::string, QJsonObject> byPid;
    for (const auto& v : streams)
        byPid[v.toObject().value("id").toString().toStdString()] = v.toObject();
    struct Want {
        const char* pid;
        const char* codec;
    } want[] = {{"0x110", "hevc"}, {"0x111", "aac_latm"}, {"0x112", "eac3"}, {"0x120", "h264"},
                {"0x121", "ac3"},  {"0x122", "aac"},      {"0x131", "aac"}};
    // Two video and five audio streams. This has to precede the lookups below, because operator[]
    // adds an empty entry for a missing PID.
    ASSERT_EQ(byPid.size(), 7u);
    for (const auto& w : want) {
        SCOPED_TRACE(w.pid);
        const QJsonObject& s = byPid[w.pid];
        EXPECT_EQ(s.value("codec_name").toString().toStdString(), w.codec);
        if (s.value("codec_type").toString() == "audio") {
            EXPECT_EQ(s.value("sample_rate").toString(), "48000");
            EXPECT_EQ(s.value("channels").toInt(), 2);
        } else {
            EXPECT_EQ(s.value("width").toInt(), 1920);
            EXPECT_EQ(s.value("height").toInt(), 1080);
        }
    }
    EXPECT_EQ(byPid["0x110"].value("r_frame_rate").toString(), "50/1");
    // Interlaced 1080i counts whole frames: 25 a second, each made of two fields.
    EXPECT_EQ(byPid["0x120"].value("r_frame_rate").toString(), "25/1");
    EXPECT_EQ(byPid["0x120"].value("field_order").toString(), "tt");
    EXPECT_NE(byPid["0x110"].value("field_order").toString(), "tt");
}

TEST_F(HdStreams, EachServiceDecodesWithItsFormatAndEachTrackItsTone) {
    struct Track {
        int program, video;
        Codec videoCodec;
        int audio;
        Codec audioCodec;
        double hz;
    } tracks[] = {
        {0x0601, 0x110, Codec::Hevc, 0x111, Codec::AacLatm, 500},
        {0x0601, 0, Codec::Hevc, 0x112, Codec::Eac3, 700},
        {0x0602, 0x120, Codec::H264, 0x121, Codec::Ac3, 900},
        {0x0602, 0, Codec::H264, 0x122, Codec::AacAdts, 1100},
        {0x0603, 0, Codec::H264, 0x131, Codec::AacAdts, 1300},
    };
    const std::vector<double> candidates = {300, 500, 700, 900, 1100, 1300, 1500};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.audio);
        const tstest::PlayResult r =
            tstest::Play(*path, t.program, t.video, t.audio, 0, t.videoCodec, t.audioCodec);
        ASSERT_TRUE(r.ok) << r.error;
        if (t.videoCodec == Codec::Hevc && t.video) {
            // 148 of 150 pictures are enough; the interlaced service below needs 73 of 75.
            EXPECT_GE(r.video_frames, 3 * 50 - 2);
            EXPECT_EQ(r.fps_num, 50);
            EXPECT_EQ(r.interlace_mode, "progressive");
        } else if (t.video) {
            EXPECT_GE(r.video_frames, 3 * 25 - 2);
            EXPECT_EQ(r.fps_num, 25);
            EXPECT_EQ(r.interlace_mode, "interleaved");
            EXPECT_EQ(r.field_order, "top-field-first");
        }
        if (t.video) {
            // Size, rate and scan come from the caps ahead of the scaler, so they describe the
            // decoder's output and not the small RGB picture.
            EXPECT_EQ(r.width, 1920);
            EXPECT_EQ(r.height, 1080);
        }
        EXPECT_GT(r.audio.size(), 48000u * 2);
        double ratio = 0;
        EXPECT_EQ(tstest::StrongestTone(r.audio, candidates, &ratio), t.hz);
        EXPECT_GT(ratio, 10);
    }
}

// Seeks and stream buffers start at key pictures: one closed group of pictures a second, each
// first packet of an IDR (H.264) or IRAP (HEVC) picture marked random access.
TEST_F(HdStreams, KeyPicturesEverySecondAreMarkedRandomAccess) {
    // Walks the packets that start a PES packet on each video PID and compares two independent
    // signs of a key picture: the flag in the adaptation field and the NAL unit types in the
    // payload.
    const tstest::TsView ts(tstest::ReadFile(*path));
    for (const std::uint16_t pid : {0x110, 0x120}) {
        SCOPED_TRACE(pid);
        int marked = 0, keys = 0, firstVideo = -1, firstMarked = -1;
        for (std::size_t i = 0; i < ts.Count(); ++i) {
            const std::uint8_t* p = ts.Packet(i);
            if (tstest::Pid(p) != pid || !tstest::Pusi(p)) continue;
            if (firstVideo < 0) firstVideo = static_cast<int>(i);
            // Bit 2 of the control field says that an adaptation field is present, and p[4] is its
            // length. The flags byte p[5] exists only if that length is above zero; 0x40 in it is
            // the random access indicator.
            const bool rai = (tstest::Afc(p) & 2) && p[4] > 0 && (p[5] & 0x40);
            if (rai && firstMarked < 0) firstMarked = static_cast<int>(i);
            marked += rai;
            // The parameter sets that open a key picture (H.264 SPS, HEVC VPS) or the key
            // picture itself, read here apart from the generator.
            const int off = tstest::PayloadOffset(p);
            bool key = false;
            // The elementary stream begins after the 9 fixed bytes of the PES header and the extra
            // bytes counted in its ninth. With 10 extra bytes for two timestamps it starts at off
            // + 19. The bound keeps the reads inside this 188-byte packet.
            for (int k = off + 9 + p[off + 8]; k + 4 < 188; ++k) {
                if (p[k] || p[k + 1] || p[k + 2] != 1) continue;
                // The NAL header follows the start code 00 00 01. HEVC holds the type in six bits
                // above the lowest, so 0x40 gives 32 (VPS); H.264 uses the low five bits, so 0x67
                // gives 7 (SPS) and 0x65 gives 5 (IDR).
                const int type = pid == 0x110 ? (p[k + 3] >> 1) & 0x3F : p[k + 3] & 0x1F;
                key = key || (pid == 0x110 ? (type >= 16 && type <= 21) || type == 32
                                           : type == 5 || type == 7);
            }
            keys += key;
            // Checks both directions: a key picture without the flag fails, and so does a flag on
            // any other picture.
            EXPECT_EQ(rai, key) << "packet " << i;
        }
        EXPECT_EQ(marked, 3);
        EXPECT_EQ(keys, 3);
        // The first picture in the file has to be a key picture, so decoding can begin right at
        // the start.
        EXPECT_EQ(firstMarked, firstVideo);
    }
}

TEST(Command, WritesAMultiplexAndABroadcastAndRejectsUnknownKeys) {
    const std::string dir = tstest::MakeTempDir();
    const std::string mux = dir + "/mux.json";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the command reads it.
    std::ofstream(mux) << R"({"duration_s": 2, "media": false, "services": [
        {"service_id": 1, "pmt_pid": "0x100", "service_name": "A",
         "streams": [{"pid": "0x110", "type": "video"}, {"pid": "0x111", "type": "audio"}]}]})";
    std::string out;
    ASSERT_EQ(tstest::Run({VORN_TSGEN_BIN, mux, dir + "/mux.ts"}, &out), 0);
    const tstest::Bytes ts = tstest::ReadFile(dir + "/mux.ts");
    // A packet is 188 x 8 = 1504 bits, and without a bitrate in the JSON the expected rate is 1
    // Mbit/s. Two seconds give 2000000 / 1504 = 1329.8, rounded up to 1330 packets or 250040
    // bytes.
    EXPECT_EQ(ts.size(), static_cast<std::size_t>(std::ceil(2 * 1e6 / 1504)) * 188);

    const std::string bad = dir + "/bad.json";
    // The misspelt key is deliberate: the command has to exit with 1 and leave no output file, not
    // ignore the key.
    std::ofstream(bad) << R"({"duration_s": 2, "servics": []})";
    EXPECT_EQ(tstest::Run({VORN_TSGEN_BIN, bad, dir + "/bad.ts"}, &out), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.ts"));

    const std::string broadcast = dir + "/broadcast.json";
    std::ofstream(broadcast)
        << R"({"module": {"tuner": "TDA8274", "descriptor": "X", "driver_version": "1.0"},
        "multiplexes": [
          {"name": "a", "frequency_khz": 474000, "bandwidth_mhz": 8, "file": "a.ts", "mux": {"duration_s": 1, "media": false}},
          {"name": "b", "frequency_khz": 177500, "bandwidth_mhz": 7, "file": "b.ts", "signal_level": 30, "quality": 3,
           "bit_errors": 900, "mux": {"duration_s": 1, "media": false, "bitrate": 500000}}]})";
    ASSERT_EQ(tstest::Run({VORN_TSGEN_BIN, "--broadcast", broadcast, dir + "/out"}, &out), 0);
    std::ifstream ini(dir + "/out/broadcast.ini");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[module]\ntuner = TDA8274\ndescriptor = X\ndriver_version = 1.0\n"),
              std::string::npos);
    // One search over the whole section fixes the order of its lines as well as their values. The
    // bitrate comes from the nested mux object, the other values from the multiplex entry itself.
    EXPECT_NE(
        text.find(
            "[mux b]\nfrequency_khz = 177500\nbandwidth_mhz = 7\nfile = b.ts\nbitrate = 500000\n"
            "signal_level = 30\nquality = 3\nbit_errors = 900\n"),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/a.ts"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/b.ts"));
}

// Reuses SmallMux with only the bit rate lowered, so the rate is what makes generation fail. The
// error is matched by a fragment, leaving the rest of its wording free to change.
TEST(MediaBitRate, TooLowABitRateIsReportedNotWritten) {
    MuxDesc m = SmallMux();
    m.bitrate = 1000000;  // two pictures at 1.8 Mbit/s cannot fit
    Bytes data;
    const WriteResult r = TsGenerator::Generate(m, data, tstest::MakeTempDir());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("too low"), std::string::npos) << r.error;
}
