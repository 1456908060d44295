/*
 * Serialises the multiplex description into PAT, PMT, SDT, EIT and TOT sections. A table method
 * lays down a header, appends its entries and descriptor loops, and calls Finish, which fills in
 * section_length and adds the CRC; only then does ApplyFaults damage the finished sections as the
 * description asks. That order matters, because the faults edit the length and CRC bytes already
 * in place. Along the way the offset of the first descriptor is kept with the section, so that a
 * descriptor fault can find its length byte. The repetition number passed in serves only to choose
 * which faults apply.
 */
#include "tools/tsgen/SectionWriter.h"

#include <algorithm>

#include "tools/tsgen/Crc32.h"
#include "tools/tsgen/TextEncoder.h"

namespace tsgen {
namespace {

void Put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint8_t Bcd(int value) {
    return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Long-section header up to last_section_number; section_length is set by Finish.
Bytes LongHeader(std::uint8_t table_id, std::uint16_t extension, std::uint8_t version, int number,
                 int last, bool private_bit) {
    // The second byte holds the syntax bit, the private bit and two reserved bits: 0xB0 for PAT
    // and PMT, 0xF0 for SDT and EIT. Its low nibble stays 0 until Finish puts the upper length
    // bits there.
    Bytes s{table_id, static_cast<std::uint8_t>(0x80 | (private_bit ? 0x40 : 0x00) | 0x30), 0x00};
    Put16(s, extension);
    // Two reserved bits, five of version and current_next_indicator set to 1: version 3 gives
    // 0xC7. Versions above 31 wrap.
    s.push_back(static_cast<std::uint8_t>(0xC0 | (version & 0x1F) << 1 | 0x01));
    s.push_back(static_cast<std::uint8_t>(number));
    s.push_back(static_cast<std::uint8_t>(last));
    return s;
}

// Appends descriptors; returns the offset of the first one (0: none written).
std::size_t PutDescriptors(Bytes& out, const std::vector<Descriptor>& descriptors) {
    // 0 can stand for "none" because the callers have already written a header, so a real offset
    // is never 0.
    std::size_t first = descriptors.empty() ? 0 : out.size();
    for (const auto& d : descriptors) {
        out.push_back(d.tag);
        // An explicit length is written as given, within a byte, while the whole body still
        // follows. This is how a descriptor gets to claim more or fewer bytes than it has.
        out.push_back(static_cast<std::uint8_t>(
            d.length ? std::clamp(*d.length, 0, 255)
                     : static_cast<int>(std::min<std::size_t>(d.body.size(), 255))));
        out.insert(out.end(), d.body.begin(), d.body.end());
    }
    return first;
}

// Counts the bytes PutDescriptors really appends, not the length bytes it writes. A descriptor
// with a false length therefore leaves the enclosing loop length correct.
std::size_t DescriptorBytes(const std::vector<Descriptor>& descriptors) {
    std::size_t n = 0;
    for (const auto& d : descriptors) n += 2 + d.body.size();
    return n;
}

// Fills two bytes the caller has reserved at `at`. The length gets 12 bits and high_bits the top
// four: 0x80 with length 0x123 gives 0x81 0x23.
void PutLoopLength(Bytes& out, std::size_t at, std::uint8_t high_bits, unsigned length) {
    out[at] = static_cast<std::uint8_t>(high_bits | ((length >> 8) & 0x0F));
    out[at + 1] = static_cast<std::uint8_t>(length);
}

std::vector<Descriptor> EventDescriptors(const EventDesc& e) {
    // An explicit list wins even when it is empty, which gives an event without descriptors; name,
    // texts and extra are then ignored.
    if (e.descriptors) return *e.descriptors;
    std::vector<Descriptor> out;
    if (!e.name.empty() || !e.short_text.empty())
        out.push_back(Descriptor::ShortEvent(e.language, e.name, e.short_text));
    if (!e.extended_text.empty()) {
        // Each descriptor's text stands alone: it repeats the selector and ends between
        // characters.
        const std::vector<std::string> pieces = SplitText(e.extended_text, 249);
        // The descriptor number has four bits, so at most 16 pieces go out and any text beyond
        // them is dropped. last_number is count - 1, computed after the cap so that it names a
        // descriptor that is really sent.
        const std::size_t count = std::min<std::size_t>(pieces.size(), 16);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(Descriptor::ExtendedEvent(static_cast<std::uint8_t>(i),
                                                    static_cast<std::uint8_t>(count - 1),
                                                    e.language, pieces[i]));
    }
    out.insert(out.end(), e.extra.begin(), e.extra.end());
    return out;
}

std::vector<Descriptor> SdtDescriptors(const ServiceDesc& s) {
    // Replaces everything, including the service descriptor, the CA identifiers and sdt_extra.
    if (s.sdt_descriptors) return *s.sdt_descriptors;
    std::vector<Descriptor> out;
    out.push_back(Descriptor::Service(s.service_type, s.provider_name, s.service_name));
    if (!s.ca_system_ids.empty()) out.push_back(Descriptor::CaIdentifier(s.ca_system_ids));
    out.insert(out.end(), s.sdt_extra.begin(), s.sdt_extra.end());
    return out;
}

// An explicit PID comes first, then the first video stream, then the first stream of any kind. The
// stream type is tested besides media so that a video stream listed without pictures counts too.
// With no streams the result is 0x1FFF, the value that means no PCR.
std::uint16_t PcrPid(const ServiceDesc& s) {
    if (s.pcr_pid) return s.pcr_pid;
    for (const auto& st : s.streams)
        if (st.media == Media::Video || st.stream_type == kStreamMpeg1Video ||
            st.stream_type == kStreamMpeg2Video || st.stream_type == kStreamH264 ||
            st.stream_type == kStreamHevc)
            return st.pid;
    return s.streams.empty() ? 0x1FFF : s.streams.front().pid;
}

}  // namespace

SectionWriter::SectionWriter(const MuxDesc& mux) : m_mux(mux) {}

std::uint16_t SectionWriter::Mjd(std::int64_t utc) {
    // Rounds down for times before 1970, where plain division would round towards zero: utc -1
    // gives day -1, not 0. 40587 is the Modified Julian Date of 1 January 1970.
    std::int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
    return static_cast<std::uint16_t>(days + 40587);
}

// Gives five bytes, a 16-bit date and three BCD bytes for hours, minutes and seconds. Time 0
// becomes 0x9E 0x8B 0x00 0x00 0x00.
Bytes SectionWriter::UtcTime(std::int64_t utc) {
    Bytes out;
    Put16(out, Mjd(utc));
    std::int64_t sod = utc % 86400;
    // The remainder of a negative time is negative; adding a day matches the date Mjd rounded
    // down. For utc -1 this gives 86399, or 23:59:59 on the day before.
    if (sod < 0) sod += 86400;
    out.push_back(Bcd(static_cast<int>(sod / 3600)));
    out.push_back(Bcd(static_cast<int>(sod / 60 % 60)));
    out.push_back(Bcd(static_cast<int>(sod % 60)));
    return out;
}

// 5400 seconds become 0x01 0x30 0x00. Negative durations count as 0, and hours stop at 99 because
// two digits hold no more.
Bytes SectionWriter::BcdDuration(int seconds) {
    seconds = std::max(seconds, 0);
    return Bytes{Bcd(std::min(seconds / 3600, 99)), Bcd(seconds / 60 % 60), Bcd(seconds % 60)};
}

// Call it once, when all content is in place, since it appends the CRC. section_length counts what
// follows the first three bytes, including the four CRC bytes still to come: a bare 8-byte long
// header gets 8 - 3 + 4 = 9.
void SectionWriter::Finish(Bytes& section) {
    const std::size_t length = section.size() - 3 + 4;
    section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | ((length >> 8) & 0x0F));
    section[2] = static_cast<std::uint8_t>(length);
    // The CRC covers the length bytes, so they must be set first.
    const std::uint32_t crc = Crc32Mpeg2(section.data(), section.size());
    section.push_back(static_cast<std::uint8_t>(crc >> 24));
    section.push_back(static_cast<std::uint8_t>(crc >> 16));
    section.push_back(static_cast<std::uint8_t>(crc >> 8));
    section.push_back(static_cast<std::uint8_t>(crc));
}

namespace {

void Recrc(Bytes& s) {
    // Three header bytes and a CRC make 7; anything shorter has no room for both.
    if (s.size() < 7) return;
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size() - 4);
    const std::size_t at = s.size() - 4;
    s[at] = static_cast<std::uint8_t>(crc >> 24);
    s[at + 1] = static_cast<std::uint8_t>(crc >> 16);
    s[at + 2] = static_cast<std::uint8_t>(crc >> 8);
    s[at + 3] = static_cast<std::uint8_t>(crc);
}

int SectionLength(const Bytes& s) {
    return (s[1] & 0x0F) << 8 | s[2];
}

void SetSectionLength(Bytes& s, int length) {
    length = std::clamp(length, 0, 0xFFF);
    s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | (length >> 8));
    s[2] = static_cast<std::uint8_t>(length);
}

}  // namespace

// Faults run in list order on the same sections, so they add up. Three kinds recompute the CRC, so
// a BadCrc takes effect only if it comes after them in the list.
void SectionWriter::ApplyFaults(Table table, std::uint16_t service_id, int repetition,
                                std::vector<Section>& sections) const {
    for (const auto& f : m_mux.section_faults) {
        // PAT, SDT and TOT pass service_id 0, so for these tables a fault that names a service
        // never matches.
        if (f.table != table || (f.service_id != 0 && f.service_id != service_id)) continue;
        // With first 2 and count 3, repetitions 2, 3 and 4 are hit; a negative count has no end.
        if (repetition < f.first || (f.count >= 0 && repetition >= f.first + f.count)) continue;
        for (auto& sec : sections) {
            Bytes& s = sec.bytes;
            switch (f.kind) {
                case SectionFault::Kind::BadCrc:
                    for (std::size_t i = s.size() - 4; i < s.size(); ++i)
                        s[i] = static_cast<std::uint8_t>(~s[i]);
                    break;
                case SectionFault::Kind::SectionLengthShort: {
                    const int amount = f.amount > 0 ? f.amount : 8;
                    // Never goes below 4, so the shortest result is a 3-byte header plus a CRC,
                    // which Recrc still accepts.
                    const int length = std::max(SectionLength(s) - amount, 4);
                    SetSectionLength(s, length);
                    // The new CRC overwrites the last four bytes that remain. With length 29 and
                    // amount 8, 32 bytes shrink to 24 and the content from 28 to 20, while the
                    // inner loop lengths keep their old values.
                    s.resize(3 + static_cast<std::size_t>(length));
                    Recrc(s);
                    break;
                }
                case SectionFault::Kind::SectionLengthLong: {
                    const int amount = f.amount > 0 ? f.amount : 16;
                    SetSectionLength(s, SectionLength(s) + amount);
                    // No bytes are added, so this CRC fits the bytes sent, not the longer span
                    // that section_length now claims.
                    Recrc(s);
                    break;
                }
                case SectionFault::Kind::DescriptorOverrun:
                    // Sections without descriptors are skipped, and so are those where an earlier
                    // SectionLengthShort cut the descriptor away.
                    if (sec.descriptor_at != 0 && sec.descriptor_at + 1 < s.size()) {
                        const int amount = f.amount > 0 ? f.amount : 10;
                        // Adds to the written length and stops at 255: a 5 becomes 15 by default.
                        // The body and the loop length around it stay as they are.
                        s[sec.descriptor_at + 1] = static_cast<std::uint8_t>(
                            std::min(s[sec.descriptor_at + 1] + amount, 255));
                        Recrc(s);
                    }
                    break;
                case SectionFault::Kind::PointerPastPacket:
                    // The section bytes stay untouched; only the pointer_field wish is recorded. A
                    // packet has 184 bytes after its 4-byte header, so any value from 184 up
                    // points past its end.
                    sec.pointer_override = std::clamp(f.amount > 0 ? f.amount : 200, 184, 255);
                    break;
            }
        }
    }
}

std::vector<Section> SectionWriter::Pat(int repetition) const {
    std::vector<const ServiceDesc*> listed;
    for (const auto& s : m_mux.services)
        if (s.in_pat) listed.push_back(&s);
    const std::size_t per = m_mux.pat_services_per_section > 0
                                ? static_cast<std::size_t>(m_mux.pat_services_per_section)
                                : std::max<std::size_t>(listed.size(), 1);
    // Rounds up: five services at two per section give (5 + 1) / 2 = 3 sections. At least one
    // section goes out, so a PAT without services is still sent.
    const int count = static_cast<int>(std::max<std::size_t>((listed.size() + per - 1) / per, 1));
    std::vector<Section> out;
    for (int n = 0; n < count; ++n) {
        Bytes s =
            LongHeader(0x00, m_mux.transport_stream_id, m_mux.pat_version, n, count - 1, false);
        s[1] &= static_cast<std::uint8_t>(~0x40);
        // The network entry comes on top of the per-section count and appears only in the first
        // section.
        if (n == 0 && m_mux.pat_network_pid) {
            Put16(s, 0);
            // 0xE000 sets the three reserved bits above the 13-bit PID.
            Put16(s, 0xE000u | m_mux.pat_network_pid);
        }
        for (std::size_t i = n * per; i < listed.size() && i < (n + 1) * per; ++i) {
            Put16(s, listed[i]->service_id);
            Put16(s, 0xE000u | listed[i]->pmt_pid);
        }
        Finish(s);
        out.push_back(Section{std::move(s)});
    }
    ApplyFaults(Table::Pat, 0, repetition, out);
    return out;
}

std::vector<Section> SectionWriter::Pmt(const ServiceDesc& service, int repetition) const {
    Bytes s = LongHeader(0x02, service.service_id, m_mux.pmt_version, 0, 0, false);
    Put16(s, 0xE000u | PcrPid(service));
    // 0xF000 sets the four reserved bits above the 12-bit program_info_length.
    Put16(s, 0xF000u | static_cast<unsigned>(DescriptorBytes(service.program_descriptors)));
    std::size_t first = PutDescriptors(s, service.program_descriptors);
    for (const auto& st : service.streams) {
        std::vector<Descriptor> ds;
        // The language descriptor goes into a fresh list ahead of the stream's own, so the
        // description itself is not changed and the length below counts it too.
        if (!st.language.empty()) ds.push_back(Descriptor::Iso639({st.language}));
        ds.insert(ds.end(), st.descriptors.begin(), st.descriptors.end());
        s.push_back(st.stream_type);
        Put16(s, 0xE000u | st.pid);
        Put16(s, 0xF000u | static_cast<unsigned>(DescriptorBytes(ds)));
        const std::size_t at = PutDescriptors(s, ds);
        // Only the first offset counts: program_info if it has descriptors, otherwise the first
        // stream that has any.
        if (first == 0) first = at;
    }
    Finish(s);
    std::vector<Section> out{Section{std::move(s), -1, first}};
    ApplyFaults(Table::Pmt, service.service_id, repetition, out);
    return out;
}

std::vector<Section> SectionWriter::Sdt(int repetition) const {
    std::vector<const ServiceDesc*> listed;
    for (const auto& s : m_mux.services)
        if (s.in_sdt) listed.push_back(&s);
    // Without a limit the whole list goes into one section; max keeps the divisor below from being
    // 0 when no service is listed.
    const std::size_t per = m_mux.sdt_services_per_section > 0
                                ? static_cast<std::size_t>(m_mux.sdt_services_per_section)
                                : std::max<std::size_t>(listed.size(), 1);
    const int count = static_cast<int>(std::max<std::size_t>((listed.size() + per - 1) / per, 1));
    std::vector<Section> out;
    for (int n = 0; n < count; ++n) {
        Bytes s =
            LongHeader(0x42, m_mux.transport_stream_id, m_mux.sdt_version, n, count - 1, true);
        Put16(s, m_mux.original_network_id);
        s.push_back(0xFF);
        std::size_t first = 0;
        for (std::size_t i = n * per; i < listed.size() && i < (n + 1) * per; ++i) {
            const ServiceDesc& sv = *listed[i];
            Put16(s, sv.service_id);
            // Six reserved bits, then the schedule and present/following flags: 0xFD for the
            // defaults. These are plain announcements from the description and are not checked
            // against the events it holds.
            s.push_back(static_cast<std::uint8_t>(0xFC | (sv.eit_schedule ? 2 : 0) |
                                                  (sv.eit_present_following ? 1 : 0)));
            const std::vector<Descriptor> ds = SdtDescriptors(sv);
            // The two bytes are reserved here and filled by PutLoopLength, which also puts the
            // running status and CA flag into their top four bits: status 4 without CA gives 0x80.
            const std::size_t at = s.size();
            s.push_back(0);
            s.push_back(0);
            // A given loop length changes only the stated number; the descriptors are still
            // written in full.
            const unsigned loop =
                sv.sdt_loop_length
                    ? static_cast<unsigned>(std::clamp(*sv.sdt_loop_length, 0, 0xFFF))
                    : static_cast<unsigned>(DescriptorBytes(ds));
            PutLoopLength(s, at,
                          static_cast<std::uint8_t>((sv.running_status & 0x07) << 5 |
                                                    (sv.free_ca_mode ? 0x10 : 0)),
                          loop);
            const std::size_t d = PutDescriptors(s, ds);
            if (first == 0) first = d;
        }
        Finish(s);
        out.push_back(Section{std::move(s), -1, first});
    }
    ApplyFaults(Table::Sdt, 0, repetition, out);
    return out;
}

// A schedule takes precedence, and present and following are then ignored. With neither, no
// sections are made and the fault pass has nothing to do.
std::vector<Section> SectionWriter::EitPf(const ServiceDesc& service, int repetition) const {
    std::vector<Section> out;
    if (!service.schedule.empty()) {
        // One table version per slot of the schedule.
        const auto slots = service.ScheduleSlots();
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const std::optional<EventDesc> present = slots[k].first, following = slots[k].second;
            // The version has five bits and wraps: eit_version 30 gives the slots 30, 31, 0 and so
            // on, so more than 32 slots reuse numbers.
            const auto version = static_cast<std::uint8_t>((m_mux.eit_version + k) & 0x1F);
            AppendEitPf(service.service_id, version, present, following, out);
        }
    } else if (service.present || service.following) {
        AppendEitPf(service.service_id, m_mux.eit_version, service.present, service.following, out);
    }
    // Runs once over the sections of all slots, so a matching fault hits every version in this
    // repetition.
    ApplyFaults(Table::Eit, service.service_id, repetition, out);
    return out;
}

void SectionWriter::AppendEitPf(std::uint16_t serviceId, std::uint8_t version,
                                const std::optional<EventDesc>& present,
                                const std::optional<EventDesc>& following,
                                std::vector<Section>& out) const {
    const std::optional<EventDesc>* events[2] = {&present, &following};
    // Both sections are written even if one event is unset, because each header names 1 as the
    // last section. The section of an unset event ends after last_table_id.
    for (int n = 0; n < 2; ++n) {
        Bytes s = LongHeader(0x4E, serviceId, version, n, 1, true);
        Put16(s, m_mux.transport_stream_id);
        Put16(s, m_mux.original_network_id);
        s.push_back(0x01);  // segment_last_section_number
        s.push_back(0x4E);  // last_table_id
        std::size_t first = 0;
        if (const auto& e = *events[n]) {
            Put16(s, e->event_id);
            const Bytes start = UtcTime(e->start_utc);
            s.insert(s.end(), start.begin(), start.end());
            const Bytes duration = BcdDuration(e->duration_s);
            s.insert(s.end(), duration.begin(), duration.end());
            const std::vector<Descriptor> ds = EventDescriptors(*e);
            const std::size_t at = s.size();
            s.push_back(0);
            s.push_back(0);
            const unsigned loop = e->loop_length
                                      ? static_cast<unsigned>(std::clamp(*e->loop_length, 0, 0xFFF))
                                      : static_cast<unsigned>(DescriptorBytes(ds));
            PutLoopLength(s, at,
                          static_cast<std::uint8_t>((e->running_status & 0x07) << 5 |
                                                    (e->free_ca_mode ? 0x10 : 0)),
                          loop);
            first = PutDescriptors(s, ds);
        }
        Finish(s);
        out.push_back(Section{std::move(s), -1, first});
    }
}

std::vector<Section> SectionWriter::Tot(std::int64_t utc, int repetition) const {
    const TotDesc& t = m_mux.tot;
    // A short header: the syntax bit is 0 and there are no version or section numbers. Finish
    // still suits it, as it keeps the upper nibble of the second byte and a TOT carries a CRC too.
    Bytes s{0x73, 0x70, 0x00};
    const Bytes time = UtcTime(utc);
    s.insert(s.end(), time.begin(), time.end());
    std::vector<Descriptor> ds;
    if (t.with_offset) {
        // The default follows the utc passed in, so it moves along with each call that has a later
        // time.
        const std::int64_t change =
            t.time_of_change_utc ? t.time_of_change_utc : utc + 365LL * 86400;
        ds.push_back(Descriptor::LocalTimeOffset(t.country, t.region, t.polarity_minus,
                                                 t.offset_minutes, change, t.next_offset_minutes));
    }
    ds.insert(ds.end(), t.extra.begin(), t.extra.end());
    const std::size_t at = s.size();
    s.push_back(0);
    s.push_back(0);
    const unsigned loop = t.loop_length
                              ? static_cast<unsigned>(std::clamp(*t.loop_length, 0, 0xFFF))
                              : static_cast<unsigned>(DescriptorBytes(ds));
    // Here the top four bits are reserved and all 1; unlike in SDT and EIT they hold no status.
    PutLoopLength(s, at, 0xF0, loop);
    const std::size_t first = PutDescriptors(s, ds);
    Finish(s);
    std::vector<Section> out{Section{std::move(s), -1, first}};
    ApplyFaults(Table::Tot, 0, repetition, out);
    return out;
}

}  // namespace tsgen
