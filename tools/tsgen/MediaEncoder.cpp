/*
 * Turns each service with audio or video streams into coded PES packets by running ffmpeg as a
 * child process and taking its transport stream apart. Encode plans one job per service,
 * FfmpegArgs builds the command from synthetic sources, and Spawn and WaitOk run the jobs in
 * batches. Demux cuts the output into PES packets, whose timestamps Encode moves to the caller's
 * start time before filing them under the description's PIDs. Order links the steps: the n-th
 * media stream of a service is ffmpeg's output stream n, on PID kFirstPid + n, so FfmpegArgs and
 * Encode must skip the same streams.
 */
#include "tools/tsgen/MediaEncoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace tsgen {
namespace {

namespace fs = std::filesystem;

// FfmpegArgs passes this to the muxer and Demux subtracts it to get the stream index, so both must
// use the same value.
constexpr std::uint16_t kFirstPid = 0x100;  // ffmpeg -mpegts_start_pid

// The path goes unquoted into a filter graph, where characters such as ':', ',' and '\'' are
// syntax. An empty path is refused too.
bool SafeForFilter(const std::string& path) {
    return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' ||
               c == '-';
    });
}

// The caption drawn into the picture: the service's own caption (UTF-8) without control
// characters, else the printable ASCII of its name (broadcast bytes may be in any table).
std::string CleanCaption(const ServiceDesc& s) {
    std::string out;
    const bool own = !s.caption.empty();
    for (char c : own ? s.caption : s.service_name) {
        const auto u = static_cast<unsigned char>(c);
        // A service name of the bytes 05 43 61 66 E9 becomes "Caf": 05 is a control byte and E9
        // has no known table here. In an own caption bytes from 0x80 up stay, as they are parts of
        // UTF-8 sequences.
        if ((u >= 0x20 && u < 0x7F) || (own && u >= 0x80)) out.push_back(c);
    }
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

// The picture format of a video stream: the stream's own values, else the codec's default.
struct VideoFormat {
    int width = 720, height = 576, rate = 25;
    bool interlaced = true;
};

// Each value falls back on its own, and zero or less counts as unset. HEVC with nothing set gives
// 1920x1080, progressive, 50 pictures a second; H.264 with just a width of 1280 keeps the height
// of 1080.
VideoFormat FormatOf(const MuxDesc& mux, const StreamDesc& st) {
    VideoFormat f;
    const bool hd = st.codec == Codec::H264 || st.codec == Codec::Hevc;
    f.width = st.width > 0 ? st.width : hd ? 1920 : 720;
    f.height = st.height > 0 ? st.height : hd ? 1080 : 576;
    f.interlaced = st.interlaced.value_or(st.codec == Codec::Hevc ? false : mux.interlaced);
    f.rate = st.frame_rate > 0 ? st.frame_rate : st.codec == Codec::Hevc ? 50 : 25;
    return f;
}

// Builds the lavfi graph as one string: the test picture, the optional caption, then the weaving.
// The caption is drawn before the weaving, so it lands on whole pictures and not on fields.
std::string VideoSource(const MuxDesc& mux, const ServiceDesc& s, const StreamDesc& st,
                        const std::string& captionFile, bool drawtext) {
    std::ostringstream src;
    const VideoFormat f = FormatOf(mux, st);
    // Interlaced H.264 gets two pictures per frame woven into its fields, so the fields show
    // two instants as a camera's do; MPEG-2 keeps its frames coded as fields.
    const bool weave = f.interlaced && st.codec == Codec::H264;
    const std::string picture = s.picture.empty() ? "smptebars" : s.picture;
    // The first option of a filter follows '=' and later ones ':', so a picture that brings its
    // own options is continued with ':'. When weaving, the source runs at double rate (50 for 25
    // frames) because tinterlace makes one frame of two pictures.
    src << picture << (picture.find('=') == std::string::npos ? "=" : ":") << "size=" << f.width
        << "x" << f.height << ":rate=" << (weave ? 2 * f.rate : f.rate)
        << ":duration=" << mux.duration_s;
    if (drawtext && !captionFile.empty()) {
        const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        // With expansion=none a '%' in the caption is drawn as it stands instead of starting a
        // drawtext expansion.
        src << ",drawtext=expansion=none:textfile=" << captionFile;
        if (fs::exists(font)) src << ":fontfile=" << font;
        // 64 pixels at 576 lines, smaller where a long caption would run off the picture
        // (a bold letter is about 0.62 of the size wide).
        std::size_t letters = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes (binary 10xxxxxx) are passed
        // over, so a two-byte letter counts once.
        for (unsigned char c : CleanCaption(s)) letters += (c & 0xC0) != 0x80;
        // At 720x576, 10 letters allow 116 and the height limit of 64 wins; 30 letters allow 720 /
        // 18.6, so the size is 38. At 1080 lines the limit is 120. Counting at least one letter
        // avoids dividing by zero for an empty caption.
        const int size = std::min<int>(
            64 * f.height / 576,
            static_cast<int>(f.width /
                             (0.62 * static_cast<double>(std::max<std::size_t>(letters, 1)))));
        src << ":fontsize=" << size
            << ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=" << size * 12 / 64
            << ":x=(w-text_w)/2:y=(h-text_h)/2";
    }
    if (weave) src << ",tinterlace=mode=interleave_top,setfield=tff";
    return src.str();
}

// ffmpeg's options for output stream `n` (its index in the output) coded as `st` says.
void CodecArgs(const MuxDesc& mux, const StreamDesc& st, int n, std::vector<std::string>& a) {
    // The suffix ties an option to one output stream, as in "-b:0", so streams of one service can
    // have different codecs and rates.
    const std::string k = ":" + std::to_string(n);
    auto opt = [&](const char* name, const std::string& value) {
        a.push_back(std::string("-") + name + k);
        a.push_back(value);
    };
    if (st.media == Media::Video) {
        const VideoFormat f = FormatOf(mux, st);
        const int kbps = st.kbps > 0 ? st.kbps : mux.video_kbps;
        // In frames: 12 for MPEG-2, otherwise one second's worth. Each GOP start is a point where
        // a decoder can join.
        const std::string gop = std::to_string(st.codec == Codec::Mpeg2Video ? 12 : f.rate);
        opt("b", std::to_string(kbps) + "k");
        opt("pix_fmt", "yuv420p");
        opt("aspect", "16:9");
        if (st.codec == Codec::Mpeg2Video) {
            opt("c", "mpeg2video");
            opt("maxrate", std::to_string(kbps * 13 / 10) + "k");
            opt("bufsize", "1835k");
            opt("g", gop);
            opt("bf", "2");
            // A threshold that no scene change reaches keeps the GOPs at their fixed length;
            // ffmpeg's MPEG-2 encoder refuses closed GOPs with a lower one.
            opt("sc_threshold", "1000000000");
            opt("flags", f.interlaced ? "+cgop+ilme+ildct" : "+cgop");
            if (f.interlaced) opt("top", "1");
        } else if (st.codec == Codec::H264) {
            // Fast and small: the fastest preset, one-second closed GOPs without scene cuts,
            // a rate cap so every picture fits the multiplex's delivery window.
            opt("c", "libx264");
            opt("preset", "ultrafast");
            opt("maxrate", std::to_string(kbps * 13 / 10) + "k");
            opt("bufsize", std::to_string(kbps) + "k");
            opt("g", gop);
            // The same value as the longest distance, so key pictures come at a constant interval.
            opt("keyint_min", gop);
            opt("sc_threshold", "0");
            opt("threads", "2");
            if (f.interlaced) {
                opt("flags", "+ilme+ildct");
                opt("top", "1");
            }
        } else {
            // One thread without x265's pool: the pool pins its threads to every processor of
            // the machine, past the processors the generator was given (taskset, CI limits).
            opt("c", "libx265");
            opt("preset", "ultrafast");
            // x265 reads these settings as one colon-separated list, with rates in plain kbit/s
            // and no "k": 4000 kbit/s gives a maxrate of 5200 and a buffer of 4000.
            opt("x265-params", "keyint=" + gop + ":min-keyint=" + gop +
                                   ":scenecut=0:open-gop=0:pools=none:frame-threads=1"
                                   ":vbv-maxrate=" +
                                   std::to_string(kbps * 13 / 10) +
                                   ":vbv-bufsize=" + std::to_string(kbps) + ":log-level=error");
        }
        return;
    }
    const int kbps = st.kbps > 0 ? st.kbps : mux.audio_kbps;
    const char* encoder = "mp2";
    switch (st.codec) {
        // Both AAC forms use the same encoder; the LATM packing is asked of the muxer in
        // FfmpegArgs.
        case Codec::AacAdts:
        case Codec::AacLatm:
            encoder = "aac";
            break;
        case Codec::Ac3:
            encoder = "ac3";
            break;
        case Codec::Eac3:
            encoder = "eac3";
            break;
        default:
            break;
    }
    opt("c", encoder);
    opt("b", std::to_string(kbps) + "k");
    opt("ar", "48000");
    opt("ac", "2");
}

// Needs tones to be indexed like s.streams, with video and other streams counted, since the tone
// of stream k is read from tones[k]. Each media stream gets an input of its own.
std::vector<std::string> FfmpegArgs(const MuxDesc& mux, const ServiceDesc& s,
                                    const std::vector<double>& tones,
                                    const std::string& captionFile, bool drawtext,
                                    const std::string& output) {
    // "-y" lets a second attempt overwrite the first one's output without a question, and the
    // "error" level keeps the log short enough to quote in a message.
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    std::vector<const StreamDesc*> coded;
    bool latm = false;
    for (std::size_t k = 0; k < s.streams.size(); ++k) {
        const StreamDesc& st = s.streams[k];
        if (st.media == Media::Video) {
            a.insert(a.end(),
                     {"-f", "lavfi", "-i", VideoSource(mux, s, st, captionFile, drawtext)});
        } else if (st.media == Media::Audio) {
            std::ostringstream src;
            src << "sine=frequency=" << tones[k]
                << ":sample_rate=48000:duration=" << mux.duration_s;
            a.insert(a.end(), {"-f", "lavfi", "-i", src.str()});
            latm = latm || st.codec == Codec::AacLatm;
        } else {
            // A skipped stream takes no input and no output index, so coded, not s.streams, gives
            // the numbers used below.
            continue;
        }
        coded.push_back(&st);
    }
    // Without explicit maps ffmpeg would pick one stream per type and drop a second audio track.
    // The map order also fixes the output indices and so the PIDs.
    for (std::size_t n = 0; n < coded.size(); ++n)
        a.insert(a.end(), {"-map", std::to_string(n) + ":0"});
    for (std::size_t n = 0; n < coded.size(); ++n)
        CodecArgs(mux, *coded[n], static_cast<int>(n), a);
    a.insert(a.end(), {"-f", "mpegts", "-mpegts_start_pid", std::to_string(kFirstPid)});
    if (latm) a.insert(a.end(), {"-mpegts_flags", "+latm"});
    a.push_back(output);
    return a;
}

// Starts args[0], looked up in PATH, and returns at once with the child's pid, or -1 if it could
// not be started. The argv pointers point into args, which outlives the call.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const auto& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must come after the open of descriptor 1, so that stderr joins stdout in the log file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns its error instead of setting errno, and pid is not dependable after a
    // failure, so it is set back to -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Expects a real pid: -1 would make waitpid take any child. A signal during the wait just repeats
// it, and a child ended by a signal counts as failed.
bool WaitOk(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the last 2000 bytes, since the message that ended the run is normally at the end.
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return text;
}

// Joins the 33 bits spread over five bytes as 3, 8, 7, 8 and 7 bits, dropping the marker bits.
// With low bytes 05 BF 21 after two bytes without timestamp bits: 65536 + 24448 + 16 = 90000, one
// second.
std::int64_t ReadTimestamp(const std::uint8_t* p) {
    return (static_cast<std::int64_t>(p[0] >> 1 & 0x07) << 30) |
           (static_cast<std::int64_t>(p[1]) << 22) | (static_cast<std::int64_t>(p[2] >> 1) << 15) |
           (static_cast<std::int64_t>(p[3]) << 7) | (p[4] >> 1);
}

// The reverse of ReadTimestamp. The upper four bits of p[0] are kept because they say whether the
// field is a PTS or DTS; the marker bits are set to 1. Values wrap at 33 bits.
void WriteTimestamp(std::uint8_t* p, std::int64_t ts) {
    ts &= 0x1FFFFFFFFll;
    p[0] = static_cast<std::uint8_t>((p[0] & 0xF0) | ((ts >> 29) & 0x0E) | 0x01);
    p[1] = static_cast<std::uint8_t>(ts >> 22);
    p[2] = static_cast<std::uint8_t>(((ts >> 14) & 0xFE) | 0x01);
    p[3] = static_cast<std::uint8_t>(ts >> 7);
    p[4] = static_cast<std::uint8_t>(((ts << 1) & 0xFE) | 0x01);
}

struct RawPes {
    Bytes bytes;
    // In 90 kHz ticks; -1 means the packet carries no such timestamp.
    std::int64_t pts = -1, dts = -1;
};

// Splits ffmpeg's transport stream into the PES packets of each of its elementary PIDs.
bool Demux(const std::string& path, int streams, std::vector<std::vector<RawPes>>& out,
           std::string& error) {
    // A file that cannot be opened reads as empty and gives empty lists, not an error; Encode then
    // stops for want of timestamps.
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.assign(static_cast<std::size_t>(streams), {});
    std::vector<Bytes> cur(static_cast<std::size_t>(streams));
    auto finish = [&](int k) {
        Bytes& b = cur[static_cast<std::size_t>(k)];
        // Drops an empty buffer and bytes gathered before the first packet start, which lack the
        // 00 00 01 prefix. Nine bytes is the fixed header, so later code may read bytes 7 and 8
        // unchecked.
        if (b.size() >= 9 && b[0] == 0 && b[1] == 0 && b[2] == 1) {
            RawPes pes;
            // 2 means PTS alone, 3 means PTS and DTS. Each takes five bytes, hence the sizes 9 + 5
            // = 14 and 14 + 5 = 19.
            const int flags = b[7] >> 6;
            if (flags & 2 && b.size() >= 14) pes.pts = ReadTimestamp(&b[9]);
            if (flags == 3 && b.size() >= 19) pes.dts = ReadTimestamp(&b[14]);
            pes.bytes = std::move(b);
            out[static_cast<std::size_t>(k)].push_back(std::move(pes));
        }
        b.clear();
    };
    for (std::size_t at = 0; at + 188 <= data.size(); at += 188) {
        const std::uint8_t* p = &data[at];
        if (p[0] != 0x47) {
            error = "ffmpeg output is not packet-aligned";
            return false;
        }
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        const int k = pid - kFirstPid;
        // Passes over the tables and other PIDs that ffmpeg writes beside the media. PID 0x101
        // gives k = 1, the second media stream.
        if (k < 0 || k >= streams) continue;
        const int afc = p[3] >> 4 & 3;
        int off = 4;
        // The adaptation field is a length byte plus that many bytes: a length of 7 puts the
        // payload at 4 + 1 + 7 = 12, leaving 176 bytes.
        if (afc & 2) off += 1 + p[4];
        if (!(afc & 1) || off >= 188) continue;
        // The payload unit start flag marks the first bytes of a new PES packet, so the one
        // gathered so far is complete and must be stored before these are added.
        if (p[1] & 0x40) finish(k);
        cur[static_cast<std::size_t>(k)].insert(cur[static_cast<std::size_t>(k)].end(), p + off,
                                                p + 188);
    }
    // The last packet of each stream has no successor to close it.
    for (int k = 0; k < streams; ++k) finish(k);
    return true;
}

// A picture a decoder can start at: MPEG-2 with a sequence header, an H.264 IDR picture, an
// HEVC IRAP picture (IDR, CRA, BLA).
bool IsRandomAccess(Codec codec, const Bytes& pes) {
    if (pes.size() < 9) return false;
    // Byte 8 holds the length of the optional header, so 10 puts the picture data at 19. If that
    // lies past the end, the loop does not run and the answer is false.
    const std::size_t start = 9 + pes[8];
    const std::size_t end =
        codec == Codec::Mpeg2Video ? std::min(pes.size(), start + 64) : pes.size();
    for (std::size_t i = start; i + 4 <= end; ++i) {
        if (pes[i] != 0 || pes[i + 1] != 0 || pes[i + 2] != 1) continue;
        const std::uint8_t b = pes[i + 3];
        if (codec == Codec::Mpeg2Video && b == 0xB3) return true;
        if (codec == Codec::H264 && (b & 0x1F) == 5) return true;
        // The HEVC unit type sits in bits 1 to 6: a byte of 0x26 gives 19, an IDR picture. H.264
        // above uses the low five bits, so 0x65 gives 5.
        if (codec == Codec::Hevc && ((b >> 1) & 0x3F) >= 16 && ((b >> 1) & 0x3F) <= 21) return true;
    }
    return false;
}

struct Job {
    // Index into mux.services, and so into tones; it can differ from the job's own position
    // because services without media get no job.
    std::size_t service;
    std::string output, log, caption;
    std::vector<std::uint16_t> pids;  // per media stream, in ffmpeg output order
    std::vector<Codec> codecs;
    pid_t pid = -1;
};

}  // namespace

// Appends to out, which may already hold packets of earlier services when a later one fails and
// false is returned. Without any media streams it succeeds and adds nothing.
bool MediaEncoder::Encode(const MuxDesc& mux, const std::vector<std::vector<double>>& tones,
                          const std::string& work_dir, const Timing& timing,
                          std::map<std::uint16_t, std::vector<Pes>>& out, std::string& error) {
    std::error_code ec;
    fs::create_directories(work_dir, ec);
    static std::atomic<unsigned> runs{0};
    // The process id and a counter keep file names apart when several processes or threads share
    // work_dir.
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(runs++);
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < mux.services.size(); ++i) {
        const ServiceDesc& s = mux.services[i];
        Job job;
        job.service = i;
        for (const auto& st : s.streams) {
            if (st.media == Media::None) continue;
            job.pids.push_back(st.pid);
            job.codecs.push_back(st.codec);
        }
        if (job.pids.empty()) continue;
        const std::string base =
            (fs::path(work_dir) / ("media-" + tag + "-" + std::to_string(i))).string();
        job.output = base + ".ts";
        job.log = base + ".log";
        job.caption = base + ".txt";
        // The temporary stream is closed at the end of this statement, so the caption is on disk
        // before ffmpeg reads it.
        std::ofstream(job.caption) << CleanCaption(s);
        jobs.push_back(std::move(job));
    }

    const bool drawtextOk = true;
    // hardware_concurrency may return 0, which would keep the batch loop from advancing.
    const std::size_t parallel = std::max(1u, std::thread::hardware_concurrency());
    bool ok = true;
    // Runs the jobs in batches, each fully waited for before the next starts: 10 jobs on 8
    // processors run as 8, then 2. Returns the failed ones.
    auto run = [&](bool drawtext, std::vector<Job*> todo) {
        std::vector<Job*> failed;
        for (std::size_t first = 0; first < todo.size(); first += parallel) {
            const std::size_t last = std::min(todo.size(), first + parallel);
            for (std::size_t j = first; j < last; ++j) {
                Job& job = *todo[j];
                const ServiceDesc& s = mux.services[job.service];
                const std::string caption = SafeForFilter(job.caption) ? job.caption : "";
                job.pid = Spawn(
                    FfmpegArgs(mux, s, tones[job.service], caption, drawtext, job.output), job.log);
            }
            for (std::size_t j = first; j < last; ++j) {
                Job& job = *todo[j];
                if (job.pid < 0 || !WaitOk(job.pid)) failed.push_back(&job);
            }
        }
        return failed;
    };
    std::vector<Job*> all;
    // The pointers stay valid because jobs no longer grows from here on.
    for (auto& j : jobs) all.push_back(&j);
    std::vector<Job*> failed = run(drawtextOk, all);
    if (!failed.empty())
        failed = run(false, failed);  // an ffmpeg built without the drawtext filter
    // A negative pid means the process never started, so there is no log to quote. Otherwise the
    // first failed service is reported with the end of its log.
    if (!failed.empty() && failed.front()->pid < 0) {
        error = "cannot run ffmpeg (is it installed?)";
        ok = false;
    } else if (!failed.empty()) {
        error = "ffmpeg failed for service " +
                std::to_string(mux.services[failed.front()->service].service_id) + ": " +
                ReadText(failed.front()->log);
        ok = false;
    }

    for (auto& job : jobs) {
        if (!ok) break;
        std::vector<std::vector<RawPes>> raw;
        if (!Demux(job.output, static_cast<int>(job.pids.size()), raw, error)) {
            ok = false;
            break;
        }
        // The earliest time over the service's streams, shared by them so that their offsets
        // survive. Video from 126000 and audio from 129600, with first_dts_ticks at 90000, become
        // 90000 and 93600, still 40 ms apart.
        std::int64_t base = -1;
        for (const auto& stream : raw)
            for (const auto& pes : stream) {
                const std::int64_t t = pes.dts >= 0 ? pes.dts : pes.pts;
                if (t >= 0 && (base < 0 || t < base)) base = t;
            }
        if (base < 0) {
            error = "ffmpeg wrote no timestamps";
            ok = false;
            break;
        }
        for (std::size_t k = 0; k < raw.size(); ++k) {
            auto& list = out[job.pids[k]];
            for (auto& r : raw[k]) {
                Pes pes;
                pes.bytes = std::move(r.bytes);
                const int flags = pes.bytes[7] >> 6;
                std::int64_t dts = timing.first_dts_ticks;
                // A PTS of 0 or more proves that Demux found at least 14 bytes, so the field at
                // offset 9 exists; the same holds for the DTS at 14 below.
                if (r.pts >= 0 && (flags & 2))
                    WriteTimestamp(&pes.bytes[9], r.pts - base + timing.first_dts_ticks);
                if (r.dts >= 0 && flags == 3)
                    WriteTimestamp(&pes.bytes[14], r.dts - base + timing.first_dts_ticks);
                const std::int64_t d = r.dts >= 0 ? r.dts : r.pts;
                // Without a timestamp the packet takes the time of the one before it in the list,
                // or the start time if it is the first.
                if (d >= 0)
                    dts = d - base + timing.first_dts_ticks;
                else if (!list.empty())
                    dts = static_cast<std::int64_t>(
                              std::llround((list.back().dts_s - timing.first_dts_s) * 90000)) +
                          timing.first_dts_ticks;
                // Counted from first_dts_s in seconds, so it does not wrap as the 33-bit field in
                // the packet does.
                pes.dts_s = timing.first_dts_s +
                            static_cast<double>(dts - timing.first_dts_ticks) / 90000.0;
                pes.random_access =
                    IsVideoCodec(job.codecs[k]) && IsRandomAccess(job.codecs[k], pes.bytes);
                list.push_back(std::move(pes));
            }
        }
    }
    for (auto& job : jobs) {
        fs::remove(job.output, ec);
        fs::remove(job.caption, ec);
        // After a failure the logs stay in work_dir for a closer look; outputs and captions go
        // either way.
        if (ok) fs::remove(job.log, ec);
    }
    return ok;
}

}  // namespace tsgen
