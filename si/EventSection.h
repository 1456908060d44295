#pragma once
// Decoding of the sections that event and time requests deliver: the present/following event
// table (table_id 0x4E, long sections) and the time offset table (0x73, a short section).
// Every field is read through a bounds-checked reader: a length that runs past the loop or
// the delivered bytes is never read beyond them.
#include <cstdint>

#include "si/BroadcastTime.h"
#include "si/ByteReader.h"
#include "si/DvbText.h"
#include "si/ServiceEventInfo.h"

class CNetworkTextTables;

// The broadcast's clock as the tables announce it: the UTC time of the last time offset table
// and the local offset applied to every event time shown.
struct BroadcastClock {
    BroadcastTime broadcastTime;
    LocalOffset offset;
};

enum class EventSectionKind {
    Other,  // only logged
    Event,  // an event table section, decoded into the record
    Time,   // a time offset table, decoded into the clock
};

// Logs the section's header fields and decodes it: an event section (table_id 0x4E) into
// `info` (section 0 first clears both entries' texts), a time offset section into `clock`.
// `info` may be null (time requests). `tables` gives the table of texts without a selector by
// the section's original network (null: ISO/IEC 6937).
EventSectionKind ParseEventSection(const std::uint8_t* section, std::uint32_t size,
                                   ServiceEventInfo* info, BroadcastClock& clock,
                                   const CNetworkTextTables* tables = nullptr);

// The first event of an event section into the present entry (when that is not decoded yet)
// or else the following entry. `events` reads the bytes behind the 8-byte header, `length`
// is section_length - 5 as the header declares it.
void ParseEvent(CByteReader events, int length, ServiceEventInfo& info, LocalOffset& offset,
                const CNetworkTextTables* tables = nullptr);

// Short and extended event descriptors into `entry` (when given), the local time offset
// descriptor into `offset`; other descriptors are stepped over. Texts without a selector are
// read in `table`.
void WalkEventDescriptors(CByteReader loop, EventEntry* entry, LocalOffset& offset,
                          DvbTable table = DvbTable::Iso6937);
