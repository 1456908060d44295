#pragma once
// MuxDescription: everything the test-stream generator needs to write one multiplex.
// Plain aggregates with broadcaster-like defaults, so a test fills in only what it cares about:
//
//   tsgen::MuxDesc mux;
//   auto& s = mux.services.emplace_back(tsgen::ServiceDesc::Tv(0x0101, "Vorn Eins", 0x100, 0x110,
//   0x120)); s.present = tsgen::EventDesc::Make(1, now - 300, 3600, "News");
//   tsgen::TsGenerator::Write(mux, "/tmp/x.ts", &error);
//
// Texts that go on air (names, event texts) are byte strings as broadcast: they may carry
// character-table selectors and control codes (use std::string with explicit bytes, e.g.
// std::string("\x10\x00\x05Name", 6)).
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace tsgen {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text);

// One descriptor: tag, body, and the length byte actually written (default: the body size).
// A length larger than the body makes the descriptor claim bytes beyond its loop.
struct Descriptor {
    std::uint8_t tag = 0;
    Bytes body;
    std::optional<int> length;  // written length byte (0..255); default body.size()

    static Descriptor Raw(std::uint8_t tag, Bytes body);
    // 0x0A: one entry per language (3 letters), audio_type 0.
    static Descriptor Iso639(const std::vector<std::string>& languages);
    // 0x56: one teletext entry (language, type 1 = initial page, magazine, page).
    static Descriptor Teletext(const std::string& language = "deu", std::uint8_t type = 1,
                               std::uint8_t magazine = 1, std::uint8_t page = 0x00);
    // 0x59: one subtitling entry.
    static Descriptor Subtitling(const std::string& language = "deu", std::uint8_t type = 0x10,
                                 std::uint16_t composition_page = 1,
                                 std::uint16_t ancillary_page = 1);
    // 0x6A: AC-3 descriptor without optional fields.
    static Descriptor Ac3();
    // 0x7A: enhanced AC-3 descriptor without optional fields.
    static Descriptor EnhancedAc3();
    // 0x48: service descriptor.
    static Descriptor Service(std::uint8_t service_type, const std::string& provider,
                              const std::string& name);
    // 0x53: CA identifier, two bytes per CA_system_id, most significant first.
    static Descriptor CaIdentifier(const std::vector<std::uint16_t>& ca_system_ids);
    // 0x4D: short event descriptor.
    static Descriptor ShortEvent(const std::string& language, const std::string& name,
                                 const std::string& text);
    // 0x4E: extended event descriptor carrying text only (no items).
    static Descriptor ExtendedEvent(std::uint8_t number, std::uint8_t last_number,
                                    const std::string& language, const std::string& text);
    // 0x58: local time offset, one entry. offset_minutes >= 0 with polarity; times are UTC
    // seconds since 1970.
    static Descriptor LocalTimeOffset(const std::string& country, std::uint8_t region,
                                      bool polarity_minus, int offset_minutes,
                                      std::int64_t time_of_change_utc, int next_offset_minutes);
};

// Stream types used most.
enum : std::uint8_t {
    kStreamMpeg1Video = 0x01,
    kStreamMpeg2Video = 0x02,
    kStreamMpeg1Audio = 0x03,
    kStreamMpeg2Audio = 0x04,
    kStreamPrivatePes = 0x06,
    kStreamAacAdts = 0x0F,
    kStreamAacLatm = 0x11,
    kStreamH264 = 0x1B,
    kStreamHevc = 0x24,
};

// Service types.
enum : std::uint8_t {
    kServiceTv = 0x01,
    kServiceRadio = 0x02,
    kServiceAdvancedRadio = 0x0A,  // advanced codec digital radio sound (AAC)
    kServiceData = 0x0C,
    kServiceMpeg2Hd = 0x11,
    kServiceH264Sd = 0x16,
    kServiceH264Hd = 0x19,
    kServiceHevc = 0x1F,
};

// What an elementary stream carries in the generated file.
enum class Media {
    None,   // listed in the PMT only; no packets
    Video,  // pictures from ffmpeg: the service's picture (ServiceDesc::picture/caption)
    Audio,  // sound from ffmpeg: a sine tone of tone_hz
};

// How ffmpeg codes a stream with media. The stream type and descriptors of the PMT follow the
// codec (StreamDesc::Video/Audio); the picture format defaults per codec (see StreamDesc).
enum class Codec {
    Mpeg2Video,  // mpeg2video: 720x576, 25 fps, interlaced as MuxDesc::interlaced (0x02)
    H264,        // libx264: 1920x1080, 25 fps, interlaced as MuxDesc::interlaced (0x1B)
    Hevc,        // libx265: 1920x1080, 50 fps progressive (0x24)
    Mp2,         // MPEG-1 Layer II (0x03)
    AacAdts,     // AAC-LC in ADTS frames (0x0F)
    AacLatm,     // AAC-LC in LATM/LOAS frames (0x11); a service's AAC tracks share one framing
    Ac3,         // AC-3 (0x06 + AC-3 descriptor 0x6A)
    Eac3,        // E-AC-3 (0x06 + enhanced AC-3 descriptor 0x7A)
};

bool IsVideoCodec(Codec codec);
// The PMT stream type of a codec, and the descriptor it needs after the language (tag 0: none).
std::uint8_t StreamTypeOf(Codec codec);
std::uint8_t DescriptorTagOf(Codec codec);
// Short lower-case name as in description files ("mpeg2", "h264", "hevc", "mp2", "aac",
// "aac_latm", "ac3", "eac3"); ParseCodec is its inverse.
const char* CodecName(Codec codec);
bool ParseCodec(const std::string& name, Codec& codec);

struct StreamDesc {
    std::uint16_t pid = 0;
    std::uint8_t stream_type = kStreamMpeg2Video;
    Media media = Media::None;
    Codec codec = Codec::Mpeg2Video;  // with media: how ffmpeg codes it
    double tone_hz = 0;               // Audio: the tone; 0 = the generator's default for this track
    std::string language;             // when set: an ISO 639 descriptor is written first in ES_info
    std::vector<Descriptor> descriptors;  // further ES_info descriptors, in order
    int kbps = 0;                         // 0: MuxDesc::video_kbps or audio_kbps
    // Video: picture size, frames per second and scan; 0 / unset: the codec's default.
    int width = 0, height = 0, frame_rate = 0;
    std::optional<bool> interlaced;

    // Video and audio streams with media; the stream type and descriptor follow the codec.
    static StreamDesc Video(std::uint16_t pid, Codec codec = Codec::Mpeg2Video);
    static StreamDesc Audio(std::uint16_t pid, const std::string& language = "", double tone_hz = 0,
                            Codec codec = Codec::Mp2);
    static StreamDesc Teletext(std::uint16_t pid, const std::string& language = "deu");
    static StreamDesc Subtitling(std::uint16_t pid, const std::string& language = "deu");
    static StreamDesc Ac3(std::uint16_t pid, const std::string& language = "");
};

struct EventDesc {
    std::uint16_t event_id = 1;
    std::int64_t start_utc = 0;  // seconds since 1970
    int duration_s = 3600;
    std::uint8_t running_status = 4;  // EIT running_status (4 running; following: 1)
    bool free_ca_mode = false;
    std::string language = "deu";
    std::string name;               // short event: event name bytes
    std::string short_text;         // short event: text bytes
    std::string extended_text;      // split over as many extended descriptors as needed (0 = none)
    std::vector<Descriptor> extra;  // further descriptors after the generated ones
    // When set: exactly these descriptors, none generated.
    std::optional<std::vector<Descriptor>> descriptors;
    // When set: descriptors_loop_length as written (the bytes stay as built).
    std::optional<int> loop_length;

    static EventDesc Make(std::uint16_t id, std::int64_t start_utc, int duration_s,
                          const std::string& name, const std::string& short_text = "",
                          const std::string& extended_text = "");
};

struct ServiceDesc {
    std::uint16_t service_id = 1;
    std::uint16_t pmt_pid = 0x100;
    std::uint16_t pcr_pid = 0;  // 0: the first video PID, else the first stream's PID
    std::uint8_t service_type = kServiceTv;
    std::string provider_name = "Vorn";
    std::string service_name;
    bool free_ca_mode = false;
    std::uint8_t running_status = 4;
    std::vector<std::uint16_t> ca_system_ids;  // non-empty: a CA identifier descriptor in the SDT
    std::vector<StreamDesc> streams;
    std::vector<Descriptor> program_descriptors;             // PMT program_info
    std::vector<Descriptor> sdt_extra;                       // SDT descriptors after service/CA
    std::optional<std::vector<Descriptor>> sdt_descriptors;  // replaces all generated ones
    std::optional<int> sdt_loop_length;                      // descriptors_loop_length as written
    bool eit_schedule = false;
    bool eit_present_following = true;  // the SDT flag; EIT p/f is sent when present is set
    bool in_pat = true;
    bool in_sdt = true;
    bool has_pmt = true;
    std::optional<EventDesc> present;
    std::optional<EventDesc> following;
    // A programme schedule instead of present/following: events back to back (each one's
    // start_utc is the previous one's end), repeating with the schedule's length. The EIT
    // p/f goes out as one table version per slot: slot k has event k as present and event
    // k + 1 as following, and a last slot repeats slot 0 one schedule length later, so a
    // player that picks the version covering its time finds one throughout the cycle.
    std::vector<EventDesc> schedule;
    // Sum of the schedule's durations (0 without a schedule).
    std::int64_t ScheduleLength() const;
    // The present/following pairs of the schedule's slots (none without a schedule).
    std::vector<std::pair<EventDesc, EventDesc>> ScheduleSlots() const;
    // Picture: an ffmpeg lavfi source ("smptebars", "testsrc", "pal75bars", "color=c=navy",
    // "testsrc2", "rgbtestsrc") and a caption drawn in (empty: the service name, cleaned).
    std::string picture = "smptebars";
    std::string caption;

    static ServiceDesc Tv(std::uint16_t service_id, const std::string& name, std::uint16_t pmt_pid,
                          std::uint16_t video_pid, std::uint16_t audio_pid,
                          const std::string& language = "deu");
    static ServiceDesc Radio(std::uint16_t service_id, const std::string& name,
                             std::uint16_t pmt_pid, std::uint16_t audio_pid,
                             const std::string& language = "deu");
};

struct TotDesc {
    bool enabled = true;
    // Local time offset descriptor; no descriptor when !with_offset.
    bool with_offset = true;
    std::string country = "DEU";
    std::uint8_t region = 0;
    bool polarity_minus = false;
    int offset_minutes = 60;
    std::int64_t time_of_change_utc = 0;  // 0: one year after the start time
    int next_offset_minutes = 120;
    std::vector<Descriptor> extra;
    std::optional<int> loop_length;  // descriptors_loop_length as written
};

// A table of the test's own making, sent as given on its PID at its interval (NIT, other-TS
// tables, odd table_ids, a second PAT version, ...).
struct ExtraTable {
    std::uint16_t pid = 0x10;
    int interval_ms = 1000;
    int first_ms = 0;             // first sending, from the start of the stream
    std::vector<Bytes> sections;  // each complete from table_id on
    // true: section_length and CRC_32 are set by the generator (give each section without
    // its CRC; its section_length bytes are overwritten).
    bool finish = true;
};

enum class Table { Pat, Pmt, Sdt, Eit, Tot };

// A fault in the sections of one table.
struct SectionFault {
    enum class Kind {
        BadCrc,              // CRC_32 wrong (inverted)
        SectionLengthShort,  // section cut: section_length smaller by amount (default 8), the
                             // section ends there with a valid CRC; inner loops run past its end
        SectionLengthLong,   // section_length larger by amount (default 16) than the bytes sent
        DescriptorOverrun,   // first descriptor of the first descriptor loop: length byte larger
                             // by amount (default 10) so it claims bytes beyond its loop; CRC valid
        PointerPastPacket,   // the packet starting the section has pointer_field = amount
                             // (default 200, always >= 184)
    };
    Kind kind = Kind::BadCrc;
    Table table = Table::Pat;
    std::uint16_t service_id = 0;  // PMT/EIT: only this service's sections (0 = all)
    int amount = 0;                // 0: the default of the kind
    int first = 0;                 // first repetition affected (0 = the first sent)
    int count = -1;                // repetitions affected (-1 = all from first on)
};

// A continuity-counter gap: on the `at`-th packet of pid carrying payload (0-based) the counter
// jumps by 1 + skip; with every > 0 again every `every` packets after that.
struct CcGap {
    std::uint16_t pid = 0;
    int at = 10;
    int every = 0;
    int skip = 1;
};

enum class Packing {
    Packed,        // sections of one PID follow each other: several per packet, spanning packets
    OnePerPacket,  // every section starts a new packet; the rest of its last packet is stuffed
};

struct Repetition {
    int pat_ms = 100;
    int pmt_ms = 100;
    int sdt_ms = 2000;
    int eit_ms = 2000;
    int tot_ms = 5000;
    int pcr_ms = 30;
};

struct MuxDesc {
    std::uint16_t transport_stream_id = 1;
    std::uint16_t original_network_id = 0x2101;
    std::uint8_t pat_version = 0, pmt_version = 0, sdt_version = 0, eit_version = 0;
    std::vector<ServiceDesc> services;
    // The length every service's schedule repeats with (0: no service has one). The
    // description requires one length for all scheduled services of a multiplex.
    std::int64_t ScheduleCycle() const;
    int pat_services_per_section = 0;   // > 0: the PAT is split into sections of this many entries
    int sdt_services_per_section = 0;   // > 0: the SDT likewise
    std::uint16_t pat_network_pid = 0;  // non-zero: a program_number 0 entry with this PID first
    TotDesc tot;
    bool pat = true, sdt = true, eit = true;  // tables sent at all (PMT: ServiceDesc::has_pmt)
    // Time the stream starts at (UTC seconds since 1970): the TOT counts from it.
    // 0: now, when written.
    std::int64_t start_utc = 0;
    double duration_s = 10;  // length of the file (media loops are this long)
    std::int64_t bitrate =
        0;              // bit/s; 0: chosen from the content (media: sum + 30 %; else 1 Mbit/s)
    bool media = true;  // false: no ffmpeg; ES PIDs carry nothing (PSI/SI, PCR, nulls only)
    int video_kbps = 1800;
    int audio_kbps = 128;
    bool interlaced = true;  // video coded as interlaced (top field first)
    Packing packing = Packing::Packed;
    Packing pat_pmt_packing = Packing::OnePerPacket;  // PAT and PMT: one per packet by default
    Repetition repetition;
    // Mark the first packet of each PES and PCR PID with the discontinuity indicator, so the loop
    // point of a looped file is a signalled discontinuity. Table PIDs never carry an adaptation
    // field (simple section readers take the payload at byte 4), and their sections start the
    // file at a payload unit start, which resynchronises any reader.
    bool mark_loop_discontinuity = true;
    std::vector<ExtraTable> extra_tables;  // packed like the SI tables (MuxDesc::packing)
    // Faults.
    std::vector<SectionFault> section_faults;
    std::vector<CcGap> cc_gaps;
    int leading_garbage_bytes = 0;  // bytes (never 0x47) before the first packet
    bool stuffing_only = false;     // the file holds null packets only
};

}  // namespace tsgen
