/*
 * Reads the tables of one multiplex straight from a packet source and fills the service list of
 * the current entry. ReadTable selects a PID, pushes packets through a section assembler and hands
 * completed sections to HandleSection, which passes new ones to the PAT, PMT or SDT parser. The
 * PAT parser calls back into ReadTable for the PMTs, so those reads nest inside the PAT read and
 * share its time-out and continuity members. The entry must be opened with BeginEntry first,
 * because services are looked up and added only there. The SDT comes last, since it is parsed only
 * when it begins with a service already known.
 */
#include "si/SiParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "si/SiLog.h"
#include "si/ByteReader.h"
#include "si/DescriptorWalker.h"
#include "si/SiIds.h"
#include "si/NetworkTextTables.h"
#include "si/SiText.h"
#include "si/StreamCodec.h"
#include "si/TsPacketSource.h"

namespace {

// Loaded into m_timeoutMs by ReadTables. The PMT reads made while the PAT is parsed are bounded by
// the PAT value as well, because ReadPmt only ever lowers the current time-out.
constexpr std::uint32_t kPatTimeoutMs = 11000;
constexpr std::uint32_t kSdtTimeoutMs = 21000;

// The status is the three-bit field ParseSdt stores, so 0 and 5 to 7 can occur too and get the
// question marks.
const char* RunningStatusText(int status) {
    switch (status) {
        case 1:
            return "not running";
        case 2:
            return "starts soon";
        case 3:
            return "pausing";
        case 4:
            return "running";
        default:
            return "???";
    }
}

// The log line's label of a stream, ten characters wide.
const char* VideoLabel(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return "H264      ";
        case VideoCodec::Hevc:
            return "HEVC      ";
        default:
            return "VIDEO     ";
    }
}
const char* AudioLabel(AudioCodec codec) {
    switch (codec) {
        case AudioCodec::Aac:
            return "AAC       ";
        case AudioCodec::HeAac:
            return "AAC LATM  ";
        case AudioCodec::Ac3:
            return "AC3       ";
        case AudioCodec::Eac3:
            return "EAC3      ";
        default:
            return "AUDIO     ";
    }
}

// Adds a track of `codec` with the language of its ISO 639 descriptor. The MPEG tracks stay in
// front of the others (in PMT order each): a full table gives way to an MPEG track by dropping
// its last track of another codec, so the MPEG tracks are the ones a table held before.
void AddAudioTrack(ServiceEntry& service, std::uint16_t pid, AudioCodec codec,
                   CByteReader descriptors) {
    // By default the track goes behind the last one. An MPEG track goes behind the last MPEG track
    // instead: with MPEG, AC-3, AC-3 in the table, k becomes 1 and both AC-3 tracks move up one
    // place.
    int k = service.audio_count;
    if (codec == AudioCodec::Mpeg) {
        k = 0;
        while (k < service.audio_count && service.audio_codecs[k] == AudioCodec::Mpeg) ++k;
    }
    // Reached by a non-MPEG track when the table is full, or by an MPEG track when all 32 places
    // hold MPEG tracks. The new track is then left out.
    if (k >= ServiceEntry::kMaxAudio) return;
    // The highest index written. In a full table this is 31, so the shift overwrites the last
    // track and never writes index 32.
    const int last = std::min(service.audio_count, ServiceEntry::kMaxAudio - 1);
    // Runs downwards so that each track is copied before its place is overwritten. The three
    // arrays are parallel and must move together.
    for (int i = last; i > k; --i) {
        service.audio_pids[i] = service.audio_pids[i - 1];
        service.audio_languages[i] = service.audio_languages[i - 1];
        service.audio_codecs[i] = service.audio_codecs[i - 1];
    }
    service.audio_pids[k] = pid;
    service.audio_codecs[k] = codec;
    // The place may still hold the language of the track that was shifted away. Without a language
    // descriptor it stays all zero.
    service.audio_languages[k] = {};
    WalkDescriptors(descriptors, [&](std::uint8_t tag, CByteReader body) {
        // A body must hold more than the three letters of the code, which also guarantees that the
        // three-byte read below succeeds. If several such descriptors are present, the last one
        // wins.
        if (tag != si_descriptor::kIso639Language || body.Size() <= 3) return;
        const std::uint8_t* language = body.Bytes(3);
        std::memcpy(service.audio_languages[k].data(), language, 3);
        service.audio_languages[k][3] = 0;
    });
    // In a full table an MPEG track has replaced the one that dropped off, so the count stays at
    // 32.
    if (service.audio_count < ServiceEntry::kMaxAudio) ++service.audio_count;
}

// Gives the %s conversions of the log line a valid string while a name has not been received.
const char* TextOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}

}  // namespace

CSiParser::CSiParser() = default;
CSiParser::~CSiParser() = default;

// The source is kept as a plain pointer and must outlive the reads that follow. Clearing the
// entries destroys what m_current points at, so it is reset as well; pointers returned by
// BeginEntry end here too.
void CSiParser::StartScan(ITsPacketSource* source) {
    m_source = source;
    m_entries.clear();
    m_current = nullptr;
}

// Entries are separate heap objects, so the returned pointer stays good when the list grows.
// Stopping the PMT clock gives the new multiplex a full PMT time budget.
TransportStreamEntry* CSiParser::BeginEntry(std::int32_t frequencyKHz, std::uint8_t channel,
                                            std::uint8_t bandwidthMHz) {
    auto entry = std::make_unique<TransportStreamEntry>();
    entry->frequency_khz = frequencyKHz;
    entry->channel_number = channel;
    entry->bandwidth_mhz = bandwidthMHz;
    m_entries.push_back(std::move(entry));
    m_current = m_entries.back().get();
    m_pmtClockRunning = false;
    return m_current;
}

// The entry is added before anything is read and stays in the list even if no table arrives.
void CSiParser::ScanFrequency(std::int32_t frequencyKHz, std::uint8_t channel,
                              std::uint8_t bandwidthMHz) {
    BeginEntry(frequencyKHz, channel, bandwidthMHz);
    ReadTables();
}

void CSiParser::ReadTables() {
    SetTimeout(kPatTimeoutMs);
    auto pat = std::make_unique<SectionContext>();
    // Without a complete PAT the SDT is not tried. When this returns true, the PMT reads have
    // already been made from within it.
    if (!ReadTable(si_pids::kPat, si_table::kPat, *pat, 0)) return;
    SetTimeout(kSdtTimeoutMs);
    auto sdt = std::make_unique<SectionContext>();
    // The result is not needed: without an SDT the services remain, just without names and types.
    ReadTable(si_pids::kSdt, si_table::kSdtActual, *sdt, 0);
}

// Null means no such service or no open entry; callers treat both alike.
ServiceEntry* CSiParser::FindService(std::uint16_t serviceId) const {
    return m_current ? m_current->FindService(serviceId) : nullptr;
}

ServiceEntry* CSiParser::AddService(std::uint16_t serviceId) {
    return m_current ? m_current->AddService(serviceId) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Direct reading

bool CSiParser::ReadTable(std::uint16_t pid, std::uint8_t tableId, SectionContext& ctx,
                          std::uint16_t serviceId) {
    // Returns true only when the whole table has been handled. A missing source, a stop request, a
    // time-out, an implausible length or a failed parse gives false, and sections handled before
    // that keep their effect.
    if (!m_source || StopRequested()) return false;
    std::uint8_t packet[CSectionAssembler::kPacketSize] = {};
    std::uint16_t pids[8];
    // Fills every slot of the filter with the same PID, so no slot is left with an undefined
    // value.
    std::fill(std::begin(pids), std::end(pids), pid);
    // The stream is stopped and flushed before the filter changes, so that packets queued for the
    // previous PID are not read as part of this table. Every return after the start below stops
    // the stream again.
    m_source->StopStream();
    m_source->FlushStream();
    m_source->SetPidFilter(pids);
    m_source->StartStream();

    CSectionAssembler assembler(pid);
    int count = 0;
    int next = 0;
    std::uint32_t totalRead = 0;
    // Holds the last answer of HandleSection: 1 table complete, 0 more sections needed, -1 another
    // table_id, -2 parse failed. Only 1 and -2 end the loop.
    int result = -1;
    const std::uint32_t start = m_source->NowMs();
    while (result != 1) {
        // One packet can complete several sections. They are handled one by one, and a new packet
        // is read only when all are used up, because the next push discards them.
        while (next >= count) {
            if (StopRequested()) {
                m_source->StopStream();
                return false;
            }
            // The unsigned difference stays right when the millisecond clock wraps: from
            // 0xFFFFFF00 to 0x00000100 it gives 512. Time is checked only when another packet is
            // needed, so a table completed by sections already at hand does not time out.
            if (m_source->NowMs() - start >= m_timeoutMs) {
                if (!m_quietTimeOut) SI_LOG("\n*** TIME OUT ON PID: 0x%X\n", pid);
                m_source->StopStream();
                return false;
            }
            // After an empty read the buffer holds zeros instead of the previous packet. Without
            // the 0x47 start byte the assembler ignores it, and no packet is counted twice.
            std::memset(packet, 0, sizeof packet);
            totalRead += m_source->ReadStream(packet, sizeof packet);
            // The counter lives in the parser and outlasts this call's assembler. A value left
            // from another PID does no lasting harm, since a packet with the start indicator loads
            // the counter afresh.
            assembler.SetContinuity(m_continuity);
            count = AssemblePacket(packet, assembler);
            m_continuity = assembler.Continuity();
            next = 0;
        }
        const auto section = assembler.Section(next++);
        // The 12-bit section_length: bytes 0xB0 0x1D give 0x01D, or 29. A section cannot be longer
        // than all bytes read so far, so a larger value ends the read.
        const std::uint32_t sectionLength = ((section[1] & 0x0F) << 8) | section[2];
        if (sectionLength > totalRead) {
            m_source->StopStream();
            return false;
        }
        // The largest section the assembler accepts is 4093 + 3 = 4096 bytes, exactly the size of
        // the buffer. The copy also lets the PAT parser keep reading its payload while nested PMT
        // reads run, as those use their own context and assembler.
        std::memcpy(ctx.buffer.data(), section.data(), section.size());
        ctx.bufferSize = static_cast<std::uint32_t>(section.size());
        ctx.expectedTableId = tableId;
        result = HandleSection(ctx, serviceId);
        if (result == -2) {
            m_source->StopStream();
            return false;
        }
    }
    m_source->StopStream();
    return true;
}

// The completed sections stay in the assembler; ReadTable fetches them by index up to the returned
// count.
int CSiParser::AssemblePacket(const std::uint8_t* packet, CSectionAssembler& assembler) {
    const int count = assembler.PushPacket(packet);
    for (int i = 0; i < count; ++i) {
        const auto s = assembler.Section(i);
        SI_LOG("Completed section 0x%x on PID: 0x%x len: %d\n", s[0], assembler.Pid(),
               ((s[1] & 0x0F) << 8) | s[2]);
    }
    return count;
}

int CSiParser::HandleSection(SectionContext& ctx, std::uint16_t serviceId) {
    const std::uint8_t* s = ctx.buffer.data();
    const std::size_t size = std::min<std::size_t>(ctx.bufferSize, ctx.buffer.size());
    // One PID can carry several tables, so a section with another table_id is passed over without
    // touching the bookkeeping.
    if (size < 1 || s[0] != ctx.expectedTableId) return -1;
    SectionHeader h;
    if (!ReadSectionHeader(s, size, h)) return ctx.table.Complete() ? 1 : 0;  // too short
    SI_LOG("Transport StreamID (0x%08X)\n", h.tableIdExtension);
    // For a PMT the extension is the programme number, so this confirms the number of the service
    // it belongs to.
    if (ServiceEntry* own = FindService(h.tableIdExtension))
        own->program_number = h.tableIdExtension;

    // A section already handled skips the parsing and only reports whether the table is complete.
    if (ctx.table.TrackSection(h) == CTableCollector::Track::New) {
        // The payload lies behind the 8-byte header and ends before the 4-byte CRC.
        const long declared = static_cast<long>(h.sectionLength) - 9;
        // The 9 bytes taken off above are the five header bytes counted by section_length and the
        // CRC. With section_length 29 the payload is 20 bytes. The signed type turns a
        // section_length below 9 into an empty payload instead of a huge one, and the bytes really
        // present cap the result.
        const std::size_t available = size - 8;
        const std::size_t length =
            declared <= 0 ? 0
                          : std::min<std::size_t>(static_cast<std::size_t>(declared), available);
        CByteReader payload(s + 8, length);
        bool ok = true;
        switch (h.tableId) {
            case si_table::kPat:
                ok = ParsePat(payload);
                break;
            case si_table::kPmt:
                SI_LOG("PMT 0x%04x for service 0x%04x\n", ctx.pid, h.tableIdExtension);
                ok = ParsePmt(payload, h.tableIdExtension);
                break;
            case si_table::kSdtActual: {
                // Only when the first service it names is known and has no odd type yet.
                CByteReader peek = payload;
                // Steps over the original network id and one reserved byte to the first
                // service_id. The reader is a copy, so the payload still starts at its beginning
                // for ParseSdt. A section passed over here still counts as handled.
                peek.Skip(3);
                const std::uint16_t first = peek.U16();
                const ServiceEntry* known = peek.Error() ? nullptr : FindService(first);
                if (known && known->service_type < 5) ok = ParseSdt(payload);
                break;
            }
            default:
                break;  // only counted
        }
        // Leaves before the completeness update, so a table whose payload was refused is not
        // reported as complete.
        if (!ok) return -2;
        ctx.table.UpdateComplete(h.lastSectionNumber);
    }
    (void)serviceId;
    return ctx.table.Complete() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Tables

std::uint32_t CSiParser::PmtTimeLeft() {
    if (!m_source) return kPmtBudgetMs;  // no clock; the read itself fails at once
    const std::uint32_t now = m_source->NowMs();
    // The clock starts with the first call for a multiplex, not with the entry, so time spent
    // waiting for the PAT is not charged to the PMTs.
    if (!m_pmtClockRunning) {
        m_pmtClockRunning = true;
        m_pmtStartMs = now;
    }
    const std::uint32_t spent = now - m_pmtStartMs;
    // The comparison comes first because the unsigned subtraction would wrap once the budget is
    // overspent.
    return spent >= kPmtBudgetMs ? 0 : kPmtBudgetMs - spent;
}

bool CSiParser::ReadPmt(ServiceEntry& service, std::uint32_t limitMs, bool quiet) {
    // The context is created before the read and stays after a failure. ParsePat takes its
    // presence as the sign that the PMT was already tried; a second try replaces it.
    service.pmt_context = std::make_unique<SectionContext>();
    SectionContext& pmt = *service.pmt_context;
    pmt.pid = service.pmt_pid;
    pmt.expectedTableId = si_table::kPmt;
    pmt.table.Restart(-1, -1);
    // This runs inside the PAT read, whose loop looks at m_timeoutMs again afterwards. The old
    // value must therefore be put back, whatever the result.
    const std::uint32_t own = m_timeoutMs;
    m_timeoutMs = std::min(own, limitMs);
    m_quietTimeOut = quiet;
    const bool read = ReadTable(service.pmt_pid, si_table::kPmt, pmt, 0);
    m_quietTimeOut = false;
    m_timeoutMs = own;
    return read;
}

bool CSiParser::ParsePat(CByteReader payload) {
    int added = 0;
    int unread = 0;  // PMTs left unread because the multiplex's PMT time was used up
    // First pass: every PMT gets a short try, so one programme whose PMT is missing cannot use
    // up the time of the programmes listed after it; the second pass gives the missing ones
    // what is left of the multiplex's PMT time.
    std::vector<ServiceEntry*> late;
    // Each entry takes four bytes, so a 20-byte payload lists five programmes. A rest of one to
    // three bytes is ignored.
    while (payload.Remaining() >= 4) {
        const std::uint16_t programNumber = payload.U16();
        // The PID is the low 13 bits; the mask removes the three reserved ones, so 0xE100 becomes
        // 0x0100.
        const std::uint16_t pmtPid = payload.U16() & 0x1FFF;
        if (programNumber == 0) continue;  // network PID
        ServiceEntry* service = FindService(programNumber);
        if (!service) {
            service = AddService(programNumber);
            if (!service) break;
            ++added;
        }
        // The PID is updated for a known service too, but a PMT that was already tried is not read
        // again from this pass.
        service->pmt_pid = pmtPid;
        if (!service->pmt_context && pmtPid != 0 && !StopRequested()) {
            const std::uint32_t left = PmtTimeLeft();
            if (left == 0) {
                ++unread;
                // Goes on instead of stopping, so that the remaining programmes still become
                // services, though without PMT data.
                continue;
            }
            // The smaller limit keeps a first try inside the budget, and its time-out is not
            // logged because a second try may follow. The list holds plain pointers, so services
            // must keep their address while later programmes are added.
            if (!ReadPmt(*service, std::min(left, kPmtFirstTryMs), true)) late.push_back(service);
        }
    }
    for (ServiceEntry* service : late) {
        if (StopRequested()) break;
        // Asked anew for each service: the first late one may use all that is left, and those
        // after it are then counted as unread.
        const std::uint32_t left = PmtTimeLeft();
        if (left == 0) {
            ++unread;
            continue;
        }
        ReadPmt(*service, left, false);  // a failed read is not retried
    }
    if (unread > 0) SI_LOG("(%d)PMTs not read: the multiplex's PMT time is used up\n", unread);
    SI_LOG("(%d)Services in PAT\n", added);
    return true;
}

bool CSiParser::ParsePmt(CByteReader payload, std::uint16_t programNumber) {
    ServiceEntry* service = FindService(programNumber);
    if (!service) return true;  // a PMT never creates a service
    const std::uint16_t pcr = payload.U16() & 0x1FFF;
    const std::uint16_t programInfoLength = payload.U16() & 0x0FFF;
    // A payload too short for these two fields changes nothing in the service.
    if (payload.Error()) return true;
    service->pcr_pid = pcr;
    payload.Skip(programInfoLength);  // programme descriptors are not read
    // Each stream takes five bytes plus its descriptors: with an esInfoLength of 6 the next one
    // starts 11 bytes further on.
    while (!payload.Error() && payload.Remaining() > 0) {
        const std::uint8_t streamType = payload.U8();
        const std::uint16_t pid = payload.U16() & 0x1FFF;
        const std::uint16_t esInfoLength = payload.U16() & 0x0FFF;
        // Takes the descriptors out as a reader of their own, so a descriptor walk cannot run into
        // the next stream. A length beyond the payload ends the loop, and the streams before it
        // are kept.
        CByteReader descriptors = payload.Sub(esInfoLength);
        if (payload.Error()) break;
        if (const auto video = VideoCodecOfStream(streamType)) {
            SI_LOG("  %s: PID 0x%04x\n", VideoLabel(*video), pid);
            // The first video stream wins; its PID and codec are stored together so that they
            // match. Later ones are only logged.
            if (service->video_pid == 0) {
                service->video_pid = pid;
                service->video_codec = *video;
            }
            continue;
        }
        if (si_stream::IsMpegAudio(streamType) || streamType == si_stream::kAacAdts ||
            streamType == si_stream::kAacLatm) {
            // The result is used without a check, so every stream type let in by the condition
            // above must be one AudioCodecOfStream knows without descriptor flags.
            const AudioCodec codec = *AudioCodecOfStream(streamType, false, false);
            SI_LOG("  %s: PID 0x%04x\n", AudioLabel(codec), pid);
            AddAudioTrack(*service, pid, codec, descriptors);
            continue;
        }
        // This type alone does not tell the content, so the descriptors decide, and the first
        // match in this order wins. A stream with both a teletext and an AC-3 descriptor counts as
        // teletext.
        if (streamType == si_stream::kPrivatePes) {
            if (FindDescriptor(descriptors, si_descriptor::kTeletext)) {
                SI_LOG("  TELETEXT  : PID 0x%04x\n", pid);
                service->teletext_pid = pid;
            } else if (FindDescriptor(descriptors, si_descriptor::kSubtitling)) {
                SI_LOG("  SUBTITLING: PID 0x%04x\n", pid);
                service->subtitling_pid = pid;
            } else if (FindDescriptor(descriptors, si_descriptor::kAc3)) {
                SI_LOG("  AC3       : PID 0x%04x\n", pid);
                // Keeps the first AC-3 PID, while every AC-3 stream is also offered as a track.
                // Teletext and subtitling PIDs behave the other way round: the last stream wins.
                if (service->ac3_pid == 0) service->ac3_pid = pid;
                AddAudioTrack(*service, pid, AudioCodec::Ac3, descriptors);
            } else if (FindDescriptor(descriptors, si_descriptor::kEnhancedAc3)) {
                SI_LOG("  EAC3      : PID 0x%04x\n", pid);
                AddAudioTrack(*service, pid, AudioCodec::Eac3, descriptors);
            } else {
                SI_LOG("  OTHER     : PID 0x%04x TYPE 0x%02x\n", pid, streamType);
            }
            continue;
        }
        SI_LOG("  OTHER     : PID 0x%04x TYPE 0x%02x\n", pid, streamType);
    }
    return true;
}

bool CSiParser::ParseSdt(CByteReader payload) {
    // The length bookkeeping of the service loop (and its log line) counts from
    // section_length - 11, two bytes short of the payload; every read itself stays inside the
    // payload.
    long remaining = static_cast<long>(payload.Size()) - 2;
    // The original network picks the table of names without a selector.
    m_nameTable = DefaultTableFor(m_textTables, payload.U16());
    payload.Skip(1);
    // A 28-byte payload with one service and 20 bytes of descriptors starts with 26 here. Taking
    // off 20 + 5 leaves 1, and the loop ends.
    while (remaining > 4 && !payload.Error()) {
        const std::uint16_t serviceId = payload.U16();
        payload.Skip(1);  // EIT flags
        const std::uint8_t b3 = payload.U8();
        const std::uint8_t b4 = payload.U8();
        if (payload.Error()) break;
        // The first byte carries the running status, the scrambling flag and the top four bits of
        // the length. Bytes 0x91 0x05 mean status 4, scrambled, and a length of 0x105, or 261.
        const int loopLength = ((b3 & 0x0F) << 8) | b4;
        if (remaining < loopLength || loopLength == 0) {
            SI_LOG(
                "section too short: service_id == 0x%02x, section_length == %i, "
                "descriptors_loop_len == %i\n",
                serviceId, static_cast<int>(remaining), loopLength);
            break;
        }
        CByteReader descriptors = payload.Sub(static_cast<std::size_t>(loopLength));
        if (payload.Error()) break;
        // The SDT may name a service the PAT did not list. It is added and keeps a PMT PID of 0.
        ServiceEntry* service = FindService(serviceId);
        if (!service) service = AddService(serviceId);
        if (!service) break;
        // Stored only after the whole entry proved to be present, and before the descriptors are
        // walked, because the service descriptor's log line prints both values.
        service->running_status = b3 >> 5;
        service->scrambled = ((b3 >> 4) & 1) != 0;
        WalkDescriptors(descriptors, [&](std::uint8_t tag, CByteReader body) {
            if (tag == si_descriptor::kService)
                HandleServiceDescriptor(*service, body);
            else if (tag == si_descriptor::kCaIdentifier)
                HandleCaIdentifier(*service, body);
        });
        // The 5 stands for the service_id, the flags byte and the two bytes with status and
        // length.
        remaining -= loopLength + 5;
    }
    return true;
}

// The body is a type byte, then provider and service name, each behind its length byte: 01 03 A B
// C 02 X Y gives type 1, "ABC" and "XY". Names are decoded with m_nameTable, which ParseSdt must
// have set for the network beforehand.
void CSiParser::HandleServiceDescriptor(ServiceEntry& service, CByteReader body) {
    const std::uint8_t type = body.U8();
    if (body.Error()) return;
    service.service_type = type;
    if (si_service::IsTv(type))
        SI_LOG("Service Type: 0x%02x TV\n", type);
    else if (si_service::IsRadio(type))
        SI_LOG("Service Type: 0x%02x Radio\n", type);
    else
        SI_LOG("Service Type: 0x%02x Other\n", type);
    const std::uint8_t providerLength = body.U8();
    const std::uint8_t* provider = body.Bytes(providerLength);
    // The error check covers a missing length byte as well as a text running past the descriptor;
    // either leaves the earlier name in place.
    if (!body.Error()) service.provider_name = SiName(provider, providerLength, m_nameTable);
    const std::uint8_t nameLength = body.U8();
    const std::uint8_t* name = body.Bytes(nameLength);
    if (!body.Error()) service.service_name = SiName(name, nameLength, m_nameTable);
    SI_LOG("0x%04x 0x%04x: pmt_pid 0x%04x %s -- %s (%s%s)\n", service.program_number,
           service.service_id, service.pmt_pid, TextOrNull(service.provider_name),
           TextOrNull(service.service_name), RunningStatusText(service.running_status),
           service.scrambled ? ", scrambled" : "");
}

void CSiParser::HandleCaIdentifier(ServiceEntry& service, CByteReader body) {
    std::size_t n = body.Size();
    // The array holds 32 bytes, which is 16 two-byte ids; further ones are cut off.
    if (n > 32) {
        SI_LOG("too many CA system ids\n");
        n = 32;
    }
    const std::uint8_t* ids = body.Bytes(n);
    if (!ids) return;
    // The ids are kept as raw bytes in broadcast order, high byte first. Bytes behind the copied
    // ones are not touched, so in a new service they stay 0xFF.
    std::memcpy(service.ca_system_ids.data(), ids, n);
    // Logs whole pairs only: with five bytes, two ids are printed and the odd last byte is left
    // out.
    for (std::size_t i = 0; i + 1 < n; i += 2)
        SI_LOG("  CA ID 0x%04x\n", static_cast<unsigned>(ids[i] << 8 | ids[i + 1]));
}
