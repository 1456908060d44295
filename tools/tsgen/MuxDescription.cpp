/*
 * Supplies the building blocks of a multiplex description: descriptor bodies, streams, services
 * and events. The descriptor factories append their fields to a byte vector and hand it to Raw,
 * with text limits chosen so that the body still fits a one-byte length. The service factories
 * build on the stream factories, and those with media pass through ApplyCodec, which keeps codec,
 * stream type and descriptor in step. ScheduleSlots turns a repeating schedule into
 * present/following pairs. SectionWriter turns the results into tables, and lends its UtcTime to
 * the local time offset descriptor.
 */
#include "tools/tsgen/MuxDescription.h"

#include <algorithm>

#include "tools/tsgen/SectionWriter.h"
#include "tools/tsgen/TextEncoder.h"

namespace tsgen {
namespace {

// Writes exactly three bytes whatever the input, so the fields after it keep their offsets: a
// longer code is cut, a shorter one padded, "de" becoming 'd', 'e', ' '.
void PutLanguage(Bytes& out, const std::string& language) {
    for (int i = 0; i < 3; ++i)
        out.push_back(i < static_cast<int>(language.size()) ? static_cast<std::uint8_t>(language[i])
                                                            : ' ');
}

// A length byte and the text, cut between characters to at most `max` bytes.
void PutText(Bytes& out, const std::string& text, std::size_t max) {
    // The limit must not exceed 255, or the size would no longer fit the length byte pushed next.
    const std::string cut = CutText(text, max);
    out.push_back(static_cast<std::uint8_t>(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

// Packs the two lowest decimal digits into one byte, so 47 becomes 0x47. Hundreds are lost (130
// gives 0x30), and the value must not be negative.
std::uint8_t Bcd(int value) {
    return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

}  // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// With length left unset, PutDescriptors writes the body's size; a caller that wants a false
// length sets the field afterwards.
Descriptor Descriptor::Raw(std::uint8_t tag, Bytes body) {
    return Descriptor{tag, std::move(body), std::nullopt};
}

// Takes four bytes per language, so at most 63 entries fit what a length byte can state.
Descriptor Descriptor::Iso639(const std::vector<std::string>& languages) {
    Bytes body;
    for (const auto& language : languages) {
        PutLanguage(body, language);
        body.push_back(0x00);  // audio_type: undefined
    }
    return Raw(0x0A, std::move(body));
}

Descriptor Descriptor::Teletext(const std::string& language, std::uint8_t type,
                                std::uint8_t magazine, std::uint8_t page) {
    Bytes body;
    PutLanguage(body, language);
    // Five bits of type sit above three of magazine: type 1 with magazine 1 gives 0x09. Magazine 8
    // comes out as 0, which is how teletext codes it.
    body.push_back(static_cast<std::uint8_t>((type & 0x1F) << 3 | (magazine & 0x07)));
    body.push_back(page);
    return Raw(0x56, std::move(body));
}

Descriptor Descriptor::Subtitling(const std::string& language, std::uint8_t type,
                                  std::uint16_t composition_page, std::uint16_t ancillary_page) {
    Bytes body;
    PutLanguage(body, language);
    body.push_back(type);
    body.push_back(static_cast<std::uint8_t>(composition_page >> 8));
    body.push_back(static_cast<std::uint8_t>(composition_page));
    body.push_back(static_cast<std::uint8_t>(ancillary_page >> 8));
    body.push_back(static_cast<std::uint8_t>(ancillary_page));
    return Raw(0x59, std::move(body));
}

Descriptor Descriptor::Ac3() {
    return Raw(0x6A, Bytes{0x00});
}

Descriptor Descriptor::EnhancedAc3() {
    return Raw(0x7A, Bytes{0x00});
}

Descriptor Descriptor::Service(std::uint8_t service_type, const std::string& provider,
                               const std::string& name) {
    Bytes body{service_type};
    PutText(body, provider, 126);
    // Depends on what the provider took. With a full 126 bytes the body holds 128 here, which
    // leaves 126 for the name, and 128 + 1 + 126 = 255.
    PutText(body, name, 254 - body.size());  // the body stays within 255 bytes
    return Raw(0x48, std::move(body));
}

// 127 identifiers make 254 bytes, the most that the one-byte length can describe.
Descriptor Descriptor::CaIdentifier(const std::vector<std::uint16_t>& ca_system_ids) {
    Bytes body;
    for (std::uint16_t id : ca_system_ids) {
        body.push_back(static_cast<std::uint8_t>(id >> 8));
        body.push_back(static_cast<std::uint8_t>(id));
    }
    return Raw(0x53, std::move(body));
}

Descriptor Descriptor::ShortEvent(const std::string& language, const std::string& name,
                                  const std::string& text) {
    Bytes body;
    PutLanguage(body, language);
    const std::size_t nameMax = 250;
    PutText(body, name, nameMax);
    // The extra 1 is the text's own length byte. A name of 250 bytes brings the body to 254 and
    // leaves 0 for the text, whose length byte is still written, so the body ends at exactly 255.
    PutText(body, text, 255 - body.size() - 1);
    return Raw(0x4D, std::move(body));
}

Descriptor Descriptor::ExtendedEvent(std::uint8_t number, std::uint8_t last_number,
                                     const std::string& language, const std::string& text) {
    // Two four-bit numbers share the byte: the second of three descriptors (1 and 2) gives 0x12.
    // Values above 15 would wrap.
    Bytes body{static_cast<std::uint8_t>((number & 0x0F) << 4 | (last_number & 0x0F))};
    PutLanguage(body, language);
    body.push_back(0x00);  // length_of_items
    // Counters, language, items length and text length take six bytes, so 249 fill the body to
    // 255. EventDescriptors splits with the same number; a smaller limit here would cut the ends
    // off full pieces.
    PutText(body, text, 249);
    return Raw(0x4E, std::move(body));
}

Descriptor Descriptor::LocalTimeOffset(const std::string& country, std::uint8_t region,
                                       bool polarity_minus, int offset_minutes,
                                       std::int64_t time_of_change_utc, int next_offset_minutes) {
    Bytes body;
    PutLanguage(body, country);
    // Region takes the upper six bits, then comes a reserved bit set to 1, then the sign: region 0
    // with a positive offset gives 0x02.
    body.push_back(
        static_cast<std::uint8_t>((region & 0x3F) << 2 | 0x02 | (polarity_minus ? 1 : 0)));
    // Offsets go out as BCD hours and minutes, 90 as 0x01 0x30. The polarity bit above is the sign
    // of both this offset and the next one, so both must be passed as non-negative numbers.
    body.push_back(Bcd(offset_minutes / 60));
    body.push_back(Bcd(offset_minutes % 60));
    const Bytes change = SectionWriter::UtcTime(time_of_change_utc);
    body.insert(body.end(), change.begin(), change.end());
    body.push_back(Bcd(next_offset_minutes / 60));
    body.push_back(Bcd(next_offset_minutes % 60));
    return Raw(0x58, std::move(body));
}

bool IsVideoCodec(Codec codec) {
    return codec == Codec::Mpeg2Video || codec == Codec::H264 || codec == Codec::Hevc;
}

// AC-3 and E-AC-3 share the private PES type, so in the PMT only their descriptors tell them
// apart. The switch has no default, which lets a compiler warn when a new codec is not handled.
std::uint8_t StreamTypeOf(Codec codec) {
    switch (codec) {
        case Codec::Mpeg2Video:
            return kStreamMpeg2Video;
        case Codec::H264:
            return kStreamH264;
        case Codec::Hevc:
            return kStreamHevc;
        case Codec::Mp2:
            return kStreamMpeg1Audio;
        case Codec::AacAdts:
            return kStreamAacAdts;
        case Codec::AacLatm:
            return kStreamAacLatm;
        case Codec::Ac3:
        case Codec::Eac3:
            return kStreamPrivatePes;
    }
    return kStreamPrivatePes;
}

std::uint8_t DescriptorTagOf(Codec codec) {
    return codec == Codec::Ac3 ? 0x6A : codec == Codec::Eac3 ? 0x7A : 0;
}

namespace {
// One table serves both directions, so CodecName and ParseCodec stay inverse as long as no codec
// or name is listed twice.
const std::pair<Codec, const char*> kCodecNames[] = {
    {Codec::Mpeg2Video, "mpeg2"}, {Codec::H264, "h264"},   {Codec::Hevc, "hevc"},
    {Codec::Mp2, "mp2"},          {Codec::AacAdts, "aac"}, {Codec::AacLatm, "aac_latm"},
    {Codec::Ac3, "ac3"},          {Codec::Eac3, "eac3"},
};
}  // namespace

const char* CodecName(Codec codec) {
    for (const auto& [c, name] : kCodecNames)
        if (c == codec) return name;
    return "?";
}

// Compares the exact, case-sensitive name. On failure codec keeps its old value, so check the
// result before using it.
bool ParseCodec(const std::string& name, Codec& codec) {
    for (const auto& [c, n] : kCodecNames)
        if (name == n) {
            codec = c;
            return true;
        }
    return false;
}

namespace {
// Appends the descriptor without removing an earlier one, so calling it again to change a finished
// stream's codec would leave the old descriptor behind.
void ApplyCodec(StreamDesc& s, Codec codec) {
    s.codec = codec;
    s.stream_type = StreamTypeOf(codec);
    if (codec == Codec::Ac3) s.descriptors.push_back(Descriptor::Ac3());
    if (codec == Codec::Eac3) s.descriptors.push_back(Descriptor::EnhancedAc3());
}
}  // namespace

StreamDesc StreamDesc::Video(std::uint16_t pid, Codec codec) {
    StreamDesc s;
    s.pid = pid;
    s.media = Media::Video;
    ApplyCodec(s, codec);
    return s;
}

StreamDesc StreamDesc::Audio(std::uint16_t pid, const std::string& language, double tone_hz,
                             Codec codec) {
    StreamDesc s;
    s.pid = pid;
    s.media = Media::Audio;
    s.language = language;
    s.tone_hz = tone_hz;
    ApplyCodec(s, codec);
    return s;
}

// media stays None, so the stream is only announced. The language goes into the teletext
// descriptor; s.language stays empty, so Pmt adds no ISO 639 descriptor.
StreamDesc StreamDesc::Teletext(std::uint16_t pid, const std::string& language) {
    StreamDesc s;
    s.pid = pid;
    s.stream_type = kStreamPrivatePes;
    s.descriptors.push_back(Descriptor::Teletext(language));
    return s;
}

StreamDesc StreamDesc::Subtitling(std::uint16_t pid, const std::string& language) {
    StreamDesc s;
    s.pid = pid;
    s.stream_type = kStreamPrivatePes;
    s.descriptors.push_back(Descriptor::Subtitling(language));
    return s;
}

// Unlike Audio with Codec::Ac3, this leaves media at None, so the track is listed in the PMT
// without any sound behind it.
StreamDesc StreamDesc::Ac3(std::uint16_t pid, const std::string& language) {
    StreamDesc s;
    s.pid = pid;
    s.stream_type = kStreamPrivatePes;
    s.language = language;
    s.descriptors.push_back(Descriptor::Ac3());
    return s;
}

// running_status keeps its default of 4. For an event used as following the caller sets 1;
// ScheduleSlots does that itself for schedules.
EventDesc EventDesc::Make(std::uint16_t id, std::int64_t start_utc, int duration_s,
                          const std::string& name, const std::string& short_text,
                          const std::string& extended_text) {
    EventDesc e;
    e.event_id = id;
    e.start_utc = start_utc;
    e.duration_s = duration_s;
    e.name = name;
    e.short_text = short_text;
    e.extended_text = extended_text;
    return e;
}

ServiceDesc ServiceDesc::Tv(std::uint16_t service_id, const std::string& name,
                            std::uint16_t pmt_pid, std::uint16_t video_pid, std::uint16_t audio_pid,
                            const std::string& language) {
    ServiceDesc s;
    s.service_id = service_id;
    s.service_name = name;
    s.pmt_pid = pmt_pid;
    s.service_type = kServiceTv;
    // pcr_pid stays 0, so PcrPid settles on this video stream's PID.
    s.streams.push_back(StreamDesc::Video(video_pid));
    s.streams.push_back(StreamDesc::Audio(audio_pid, language));
    return s;
}

ServiceDesc ServiceDesc::Radio(std::uint16_t service_id, const std::string& name,
                               std::uint16_t pmt_pid, std::uint16_t audio_pid,
                               const std::string& language) {
    ServiceDesc s;
    s.service_id = service_id;
    s.service_name = name;
    s.pmt_pid = pmt_pid;
    s.service_type = kServiceRadio;
    s.streams.push_back(StreamDesc::Audio(audio_pid, language));
    return s;
}

std::int64_t ServiceDesc::ScheduleLength() const {
    std::int64_t length = 0;
    for (const EventDesc& e : schedule) length += e.duration_s;
    return length;
}

// Returns n + 1 pairs for n events. With A (3600 s) and B (1800 s) the cycle is 5400 s and the
// pairs are A/B, B/A+5400 and A+5400/B+5400.
std::vector<std::pair<EventDesc, EventDesc>> ServiceDesc::ScheduleSlots() const {
    std::vector<std::pair<EventDesc, EventDesc>> slots;
    const std::size_t n = schedule.size();
    if (n == 0) return slots;
    const std::int64_t cycle = ScheduleLength();
    // Event k of the endless schedule: the listed one, later by whole cycles.
    auto event = [&](std::size_t k, std::uint8_t runningStatus) {
        EventDesc e = schedule[k % n];
        // k / n counts the completed cycles: with two events, k = 3 is event 1 moved by one cycle.
        // A schedule of one event follows itself.
        e.start_utc += static_cast<std::int64_t>(k / n) * cycle;
        e.running_status = runningStatus;
        return e;
    };
    for (std::size_t k = 0; k <= n; ++k) slots.emplace_back(event(k, 4), event(k + 1, 1));
    return slots;
}

std::int64_t MuxDesc::ScheduleCycle() const {
    // The first service with a schedule speaks for all of them; the others are not compared with
    // it.
    for (const ServiceDesc& s : services)
        if (!s.schedule.empty()) return s.ScheduleLength();
    return 0;
}

}  // namespace tsgen
