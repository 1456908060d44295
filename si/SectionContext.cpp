/*
 * Decodes the 8-byte header of a long section and records which section numbers of the current
 * table instance have arrived.
 */
#include "si/SectionContext.h"

bool ReadSectionHeader(const std::uint8_t* s, std::size_t size, SectionHeader& h) {
    if (!s || size < 8) return false;
    h.tableId = s[0];
    h.sectionLength = ((s[1] & 0x0F) << 8) | s[2];
    h.tableIdExtension = static_cast<std::uint16_t>(s[3] << 8 | s[4]);
    h.version = (s[5] >> 1) & 0x1F;
    h.sectionNumber = s[6];
    h.lastSectionNumber = s[7];
    return true;
}

SectionTrack TrackSection(SectionContext& ctx, const SectionHeader& h) {
    // A new version or extension starts another table instance, so the old marks must not count
    // for it.
    if (h.version != ctx.currentVersion || h.tableIdExtension != ctx.currentExtension) {
        ctx.currentVersion = h.version;
        ctx.currentExtension = h.tableIdExtension;
        ctx.received.fill(0);
        ctx.complete = false;
    }
    if (ctx.Has(h.sectionNumber)) return SectionTrack::Repeated;
    ctx.Mark(h.sectionNumber);
    return SectionTrack::New;
}

bool UpdateComplete(SectionContext& ctx, int lastSectionNumber) {
    // With sections 0 and 2 marked and last number 2, n stops at 1: incomplete.
    int n = 0;
    while (n <= lastSectionNumber && ctx.Has(n)) ++n;
    if (n > lastSectionNumber) ctx.complete = true;
    return ctx.complete;
}
