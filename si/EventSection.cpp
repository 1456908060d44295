/*
 * Takes a delivered section through three nested steps: ParseEventSection reads the header and
 * picks the branch, ParseEvent fills one entry of a service's record, and WalkEventDescriptors
 * hands the descriptors to the text and offset readers. Each step gets a reader cut down to its
 * own part, so an inner length cannot reach past what the outer step was given. The clock's local
 * offset is shared: descriptors of an event and of a time table both write to it. Nothing here
 * locks, so callers must serialise work on the same record and clock.
 */
#include "si/EventSection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "si/DescriptorWalker.h"
#include "si/SiIds.h"
#include "si/SiLog.h"
#include "si/NetworkTextTables.h"
#include "si/SiText.h"

namespace {

constexpr std::size_t kCrcSize = 4;

// A name that runs past the descriptor leaves the entry unchanged; a text that does so leaves the
// name already stored.
void ShortEvent(CByteReader body, EventEntry& entry, DvbTable table) {
    body.Skip(3);  // ISO 639 language
    const std::uint8_t nameLength = body.U8();
    if (body.Error() || nameLength == 0) return;
    const std::uint8_t* name = body.Bytes(nameLength);
    if (!name) return;
    entry.event_name = SiEventName(name, nameLength, table);
    const std::uint8_t textLength = body.U8();
    if (body.Error() || textLength == 0) return;
    if (const std::uint8_t* text = body.Bytes(textLength))
        entry.short_description = SiEventText(text, textLength, table);
}

// The texts of the extended event descriptors of one event, in their order. A long text is
// cut into descriptors by bytes, so a character of a multi-byte table may run on into the next
// one: texts under the same selector are joined before they are decoded.
class CExtendedText {
public:
    void Add(CByteReader body) {
        body.Skip(1 + 3);      // descriptor numbers, ISO 639 language
        body.Skip(body.U8());  // the item loop
        const std::uint8_t textLength = body.U8();
        if (body.Error() || textLength == 0) return;
        const std::uint8_t* text = body.Bytes(textLength);
        if (!text) return;
        // The selector is split off so that a joined run holds it once. Texts of 200 and 50 bytes
        // under the same 3-byte selector become one run of 3 + 197 + 47 = 247 bytes.
        const std::size_t selector = DvbSelectorLength(text, textLength);
        const std::string head(reinterpret_cast<const char*>(text), selector);
        // Only the latest run is compared, so a return to an earlier selector opens a new run and
        // the texts keep their order. Texts without a selector have an empty head and join each
        // other.
        if (m_runs.empty() || m_runs.back().selector != head) m_runs.push_back({head, head});
        m_runs.back().bytes.append(reinterpret_cast<const char*>(text) + selector,
                                   textLength - selector);
    }
    // Appends the decoded texts to the entry's extended text (made when there is none).
    void Into(EventEntry& entry, DvbTable table) const {
        // Without a run the entry is left alone, so no empty extended text is created.
        if (m_runs.empty()) return;
        std::string& out =
            entry.extended_text ? *entry.extended_text : entry.extended_text.emplace();
        for (const Run& run : m_runs)
            out += SiEventText(reinterpret_cast<const std::uint8_t*>(run.bytes.data()),
                               run.bytes.size(), table);
    }

private:
    // The selector is kept apart for the comparison in Add; its copy at the head of the bytes
    // tells the decoder which table to use.
    struct Run {
        std::string selector;
        std::string bytes;  // the selector, then the texts
    };
    std::vector<Run> m_runs;
};

// All three bytes are read before the offset is written, so a truncated descriptor leaves the
// previous offset whole. Bit 0 of the first byte is the polarity: 0x01, 0x01, 0x30 means subtract
// 1 hour 30 minutes.
void LocalTimeOffsetDescriptor(CByteReader body, LocalOffset& offset) {
    // Only the first entry; its time of change and next offset are not used.
    body.Skip(3);  // country_code
    const std::uint8_t regionAndPolarity = body.U8();
    const std::uint8_t hours = body.U8();
    const std::uint8_t minutes = body.U8();
    if (body.Error()) return;
    offset.subtract = (regionAndPolarity & 0x01) != 0;
    offset.hours = static_cast<std::uint8_t>(BcdValue(hours));
    offset.minutes = static_cast<std::uint8_t>(BcdValue(minutes));
    offset.received = true;
}

}  // namespace

void WalkEventDescriptors(CByteReader loop, EventEntry* entry, LocalOffset& offset,
                          DvbTable table) {
    CExtendedText extended;
    // A NULL descriptor ends the loop; contents beyond the loop are not read.
    const int stoppedAt =
        WalkDescriptorsUntil(loop, [&](std::uint8_t tag, CByteReader body, bool whole) {
            if (tag == 0x00) {
                SI_LOG("skip NULL descriptor\n");
                return true;
            }
            // True stops the walk here, while the false below goes on to the next descriptor.
            // Texts collected before a stop are still decoded.
            if (!whole) return true;
            switch (tag) {
                case si_descriptor::kShortEvent:
                    if (entry) ShortEvent(body, *entry, table);
                    break;
                case si_descriptor::kExtendedEvent:
                    if (entry) extended.Add(body);
                    break;
                case si_descriptor::kLocalTimeOffset:
                    LocalTimeOffsetDescriptor(body, offset);
                    break;
                default:
                    SI_LOG("skip descriptor 0x%02x\n", tag);
                    break;
            }
            return false;
        });
    // An 8-bit step of 0 would never move on.
    if (stoppedAt >= 0) SI_LOG("descriptor_tag == 0x%02x, len is 0\n", stoppedAt);
    if (entry) extended.Into(*entry, table);
}

void ParseEvent(CByteReader events, int length, ServiceEventInfo& info, LocalOffset& offset,
                const CNetworkTextTables* tables) {
    // Six bytes of table fields stand before the first event, so a length up to 6 has no room for
    // one and the record stays untouched.
    if (length <= 6) return;
    // The present entry's decoded flag picks the target, not section_number, so the order in which
    // sections arrive matters.
    EventEntry& entry = info.present.decoded ? info.following : info.present;
    events.Skip(2);  // transport_stream_id
    const std::uint16_t originalNetworkId = events.U16();
    events.Skip(2);  // segment_last_section_number, last_table_id
    const std::uint16_t eventId = events.U16();
    const std::uint8_t* start = events.Bytes(5);
    const std::uint8_t* duration = events.Bytes(3);
    const std::uint16_t loopField = events.U16();
    // One check covers all the reads above. It must come before start and duration are used, which
    // may be null after a failed read, and before the entry is changed.
    if (events.Error()) return;

    entry.event_id = eventId;
    entry.start = DecodeUtcTime(start);
    entry.duration.hours = static_cast<std::uint8_t>(BcdValue(duration[0]));
    entry.duration.minutes = static_cast<std::uint8_t>(BcdValue(duration[1]));
    entry.duration.seconds = static_cast<std::uint8_t>(BcdValue(duration[2]));
    entry.has_time = 1;

    // The entry now describes another event (or the same one again): its texts are built
    // anew, so a repeated section never doubles the extended text.
    entry.ClearTexts();
    // The upper four bits are running_status and free_CA_mode.
    const int loopLength = loopField & 0x0FFF;
    // On this return the new id and times stay in the entry, its texts are cleared and decoded is
    // not set.
    if (length < loopLength || loopLength == 0) {
        SI_LOG("section too short:  section_length == %i, descriptors_loop_len == %i\n", length,
               loopLength);
        return;
    }
    // The length still counts the 18 bytes read above and the CRC, so the remaining bytes are the
    // tighter bound. With section_length 60, length is 55 and 33 bytes remain: a declared loop of
    // 40 is cut to 33.
    CByteReader loop =
        events.Sub(std::min<std::size_t>(static_cast<std::size_t>(loopLength), events.Remaining()));
    WalkEventDescriptors(loop, &entry, offset, DefaultTableFor(tables, originalNetworkId));
    entry.decoded = 1;
}

EventSectionKind ParseEventSection(const std::uint8_t* section, std::uint32_t size,
                                   ServiceEventInfo* info, BroadcastClock& clock,
                                   const CNetworkTextTables* tables) {
    SI_LOG("\n*** Parse Event Info ***\n");
    SI_LOG("Packet Length: %d bytes.\n", static_cast<int>(size));
    CByteReader header(section, size);
    const std::uint8_t tableId = header.U8();
    // Holds the syntax bit and the 12-bit length: 0xF03C gives syntax 1 and section_length 60.
    const std::uint16_t flags = header.U16();
    if (header.Error()) return EventSectionKind::Other;
    const int syntax = flags >> 15;
    const int sectionLength = flags & 0x0FFF;
    SI_LOG("Table ID: 0x%.2x\n", tableId);
    SI_LOG("Section Syntax Indicator: 0x%x\n", syntax);
    SI_LOG("Private Indicator: 0x%x\n", (flags >> 14) & 1);
    SI_LOG("Reserved: 0x%x\n", (flags >> 12) & 3);
    SI_LOG("Section Length: %d\n", sectionLength);

    // The section's fields end before its CRC_32 and never beyond the delivered bytes.
    const std::size_t declaredEnd = 3 + std::max<std::size_t>(sectionLength, kCrcSize) - kCrcSize;
    // Neither operand of the minimum is below 3, since the header was read and declaredEnd starts
    // at 3, so the subtraction cannot wrap. A section_length under 4 gives an empty reader.
    CByteReader fields(section + 3, std::min<std::size_t>(size, declaredEnd) - 3);

    if (syntax == 1) {
        const std::uint16_t extension = fields.U16();
        const std::uint8_t versionByte = fields.U8();
        const std::uint8_t sectionNumber = fields.U8();
        const std::uint8_t lastSectionNumber = fields.U8();
        if (fields.Error()) return EventSectionKind::Other;
        SI_LOG("Long section fields ...\n");
        SI_LOG("TID Extension      : 0x%04x\n", extension);
        SI_LOG("Reserved           : 0x%x\n", versionByte >> 6);
        SI_LOG("Version            : %d\n", (versionByte >> 1) & 0x1F);
        SI_LOG("Current/Next       : 0x%x\n", versionByte & 1);
        SI_LOG("Section Number     : %d\n", sectionNumber);
        SI_LOG("Last Section Number: %d\n", lastSectionNumber);
        if (tableId != si_table::kEventPresentFollowing || !info) return EventSectionKind::Other;
        // Clearing comes before ParseEvent, so a section 0 too short to hold an event still
        // removes the old texts.
        if (sectionNumber == 0) {
            info->present.ClearTexts();
            info->following.ClearTexts();
        }
        ParseEvent(fields, sectionLength - 5, *info, clock.offset, tables);
        return EventSectionKind::Event;
    }

    if (tableId != si_table::kTimeOffset) return EventSectionKind::Other;
    const std::uint8_t* utc = fields.Bytes(5);
    const std::uint16_t loopField = fields.U16();
    // Checked before the clock is touched: a truncated table keeps the previous time and offset.
    if (fields.Error()) return EventSectionKind::Other;
    clock.broadcastTime = DecodeUtcTime(utc);
    const std::size_t loopLength = loopField & 0x0FFF;
    WalkEventDescriptors(fields.Sub(std::min(loopLength, fields.Remaining())), nullptr,
                         clock.offset);
    return EventSectionKind::Time;
}
